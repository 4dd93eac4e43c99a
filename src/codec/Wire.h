// The protobuf wire format: the byte reader and writer that `pb` and `protobuf.c` share.
//
// WireReader walks a byte range it does not own and checks every read against its end:
// a varint longer than ten bytes or cut off by the end, a length past the end, a fixed
// value with too few bytes left, an end-group tag that closes nothing, and groups nested
// deeper than MAX_DEPTH each throw WireError, whose message names the offset (counted
// from the start of the outermost message). WireWriter appends to a byte string it owns;
// a length-delimited value is written by BeginLength / EndLength around its content.
// Plain values, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"

namespace codec {

// How deep messages (and groups) may nest in what a decoder accepts or an encoder writes.
inline constexpr int MAX_DEPTH = 100;

enum class WireType : std::uint8_t {
    Varint = 0,
    Fixed64 = 1,
    Bytes = 2,
    StartGroup = 3,
    EndGroup = 4,
    Fixed32 = 5,
};

const char* WireTypeName(WireType type);

// Bytes that do not follow the wire format (or a schema's expectations of it).
class WireError : public engine::FormatError {
public:
    using FormatError::FormatError;
};

inline std::uint64_t ZigZagEncode64(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t ZigZagDecode64(std::uint64_t value) {
    return static_cast<std::int64_t>((value >> 1) ^ (~(value & 1) + 1));
}
inline std::uint32_t ZigZagEncode32(std::int32_t value) {
    return (static_cast<std::uint32_t>(value) << 1) ^ static_cast<std::uint32_t>(value >> 31);
}
inline std::int32_t ZigZagDecode32(std::uint32_t value) {
    return static_cast<std::int32_t>((value >> 1) ^ (~(value & 1) + 1));
}

class WireReader {
public:
    // `base` is the offset of `data` inside the outermost message, for error messages.
    WireReader(const char* data, std::size_t size, std::size_t base = 0)
        : m_begin(reinterpret_cast<const std::uint8_t*>(data)),
          m_pos(m_begin),
          m_end(m_begin + size),
          m_base(base) {}

    bool AtEnd() const { return m_pos >= m_end; }
    std::size_t Remaining() const { return static_cast<std::size_t>(m_end - m_pos); }
    // Offset of the next byte inside the outermost message.
    std::size_t Offset() const { return m_base + static_cast<std::size_t>(m_pos - m_begin); }

    std::uint64_t ReadVarint() {
        if (m_pos < m_end && *m_pos < 0x80) {
            return *m_pos++;
        }
        return ReadVarintSlow();
    }
    std::uint32_t ReadFixed32() {
        Need(4, "fixed32");
        std::uint32_t value = engine::DecodeFixed32(m_pos);
        m_pos += 4;
        return value;
    }
    std::uint64_t ReadFixed64() {
        Need(8, "fixed64");
        std::uint64_t value = engine::DecodeFixed64(m_pos);
        m_pos += 8;
        return value;
    }
    // A length-delimited value; `what` names it in the error.
    std::string_view ReadBytes(const char* what = "bytes");
    // Reads a tag; false at the end of the range. Field number 0 and wire types 6 and 7
    // are refused.
    bool ReadTag(std::uint32_t* number, WireType* type);
    // Skips the value of a field of wire type `type` (a group up to its end tag, nested
    // groups counting towards MAX_DEPTH from `depth`).
    void SkipValue(std::uint32_t number, WireType type, int depth);

    // The offset where `view` (which lies inside this reader's range) starts.
    std::size_t OffsetOf(std::string_view view) const {
        return m_base + static_cast<std::size_t>(
                            reinterpret_cast<const std::uint8_t*>(view.data()) - m_begin);
    }

    [[noreturn]] void Fail(const std::string& what) const;

private:
    std::uint64_t ReadVarintSlow();
    void Need(std::size_t count, const char* what) const {
        if (Remaining() < count) {
            Fail(std::string("truncated ") + what);
        }
    }

    const std::uint8_t* m_begin;
    const std::uint8_t* m_pos;
    const std::uint8_t* m_end;
    std::size_t m_base;
};

class WireWriter {
public:
    WireWriter() = default;
    ~WireWriter() {
        if (m_data != m_inline) {
            delete[] m_data;
        }
    }
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    // What was written so far; valid until the next write.
    std::string_view View() const { return std::string_view(m_data, m_size); }
    std::size_t Size() const { return m_size; }
    void Clear() { m_size = 0; }
    // Drops what was written after the first `size` bytes.
    void Truncate(std::size_t size) { m_size = size < m_size ? size : m_size; }

    void PutVarint(std::uint64_t value) {
        Ensure(10);
        char* p = m_data + m_size;
        while (value >= 0x80) {
            *p++ = static_cast<char>(value | 0x80);
            value >>= 7;
        }
        *p++ = static_cast<char>(value);
        m_size = static_cast<std::size_t>(p - m_data);
    }
    void PutTag(std::uint32_t number, WireType type) {
        PutVarint((static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(type));
    }
    void PutFixed32(std::uint32_t value) {
        Ensure(4);
        engine::EncodeFixed32(m_data + m_size, value);
        m_size += 4;
    }
    void PutFixed64(std::uint64_t value) {
        Ensure(8);
        engine::EncodeFixed64(m_data + m_size, value);
        m_size += 8;
    }
    void PutBytes(std::string_view bytes) {
        PutVarint(bytes.size());
        PutRaw(bytes);
    }
    void PutRaw(std::string_view bytes) {
        Ensure(bytes.size());
        if (!bytes.empty()) {
            std::memcpy(m_data + m_size, bytes.data(), bytes.size());
        }
        m_size += bytes.size();
    }

    // Reserves one length byte; EndLength(mark) writes the length of everything
    // appended since, moving the content when the length needs more bytes.
    std::size_t BeginLength() {
        Ensure(1);
        m_data[m_size++] = '\0';
        return m_size;
    }
    void EndLength(std::size_t mark) {
        std::size_t length = m_size - mark;
        if (length < 0x80) {
            m_data[mark - 1] = static_cast<char>(length);
            return;
        }
        EndLongLength(mark);
    }

private:
    void Ensure(std::size_t more) {
        if (m_capacity - m_size < more) {
            Grow(more);
        }
    }
    void Grow(std::size_t more);
    void EndLongLength(std::size_t mark);

    char m_inline[256];
    char* m_data = m_inline;
    std::size_t m_size = 0;
    std::size_t m_capacity = sizeof(m_inline);
};

}  // namespace codec
