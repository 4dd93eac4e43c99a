// net::ByteQueue: a first-in-first-out byte buffer for a socket's incoming and outgoing
// bytes. Bytes are appended at the back and consumed from the front by moving an offset,
// so cutting a frame or sending part of the queue never moves what is left; the consumed
// front is reclaimed only once it is at least as large as what is still held, so every
// byte is moved at most once on average. An empty queue that grew past SHRINK_ABOVE gives
// its storage back.
//
// Owned by one thread at a time (a socket context's network-thread side).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace net {

class ByteQueue {
public:
    static constexpr std::size_t SHRINK_ABOVE = 1 << 20;

    ByteQueue() = default;
    ByteQueue(ByteQueue&&) noexcept = default;
    ByteQueue& operator=(ByteQueue&&) noexcept = default;
    ByteQueue(const ByteQueue&) = delete;
    ByteQueue& operator=(const ByteQueue&) = delete;

    std::size_t Size() const { return m_end - m_begin; }
    bool Empty() const { return m_end == m_begin; }
    // The held bytes (Size() of them); valid until the next change.
    const std::uint8_t* Data() const { return m_storage.get() + m_begin; }

    void Append(const std::uint8_t* data, std::size_t size);
    // Room for `size` more bytes at the back: write into it, then Commit what was written.
    std::uint8_t* Reserve(std::size_t size);
    void Commit(std::size_t size) { m_end += size; }
    // Drops the first `size` bytes (at most Size()).
    void Consume(std::size_t size);
    // Drops everything and gives the storage back.
    void Clear();

    std::size_t Capacity() const { return m_capacity; }
    // Bytes moved inside the storage so far (reclaiming the front and growing): what keeps
    // the cost of a long stream linear, for tests to check.
    std::uint64_t BytesMoved() const { return m_moved; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::size_t m_capacity = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_moved = 0;
};

}  // namespace net
