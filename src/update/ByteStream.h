// ByteStream: a growable in-memory byte stream with a read/write position.
//
// The two streams of a UG_MemorySteam message record are of this type: the socket layer
// writes a message's bytes into one and reads a received frame's payload out of one. A
// stream made over given bytes may be read-only. A plain value, used by one thread at a
// time (moving it hands it to another).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace update {

class ByteStream {
public:
    // An empty, writable stream.
    ByteStream() = default;
    // A stream over `bytes`, positioned at 0; `writable` false refuses writes.
    explicit ByteStream(std::vector<std::uint8_t> bytes, bool writable = true)
        : m_bytes(std::move(bytes)), m_writable(writable) {}

    std::int64_t Length() const { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t Position() const { return static_cast<std::int64_t>(m_position); }
    // Any position >= 0; past the end, reads give nothing and a write first fills the gap
    // with zeros. ArgumentError for a negative position.
    void SetPosition(std::int64_t position);
    bool CanWrite() const { return m_writable; }

    // Writes at the position, growing the stream, and advances the position.
    // InvalidOperationError on a read-only stream.
    void Write(std::span<const std::uint8_t> bytes);
    void WriteByte(std::uint8_t value);

    // Copies up to `buffer.size()` bytes from the position; answers how many and advances.
    std::size_t Read(std::span<std::uint8_t> buffer);
    // The next byte, or -1 at the end.
    int ReadByte();
    // Every byte from the position to the end; the position moves to the end.
    std::vector<std::uint8_t> ReadToEnd();

    // A copy of the whole content, whatever the position.
    std::vector<std::uint8_t> ToArray() const { return m_bytes; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

    // Truncates or zero-extends; the position is kept within the new length.
    // InvalidOperationError on a read-only stream; ArgumentError for a negative length.
    void SetLength(std::int64_t length);

private:
    void RequireWritable() const;

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    bool m_writable = true;
};

}  // namespace update
