#include "update/ByteStream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Errors.h"

namespace update {

void ByteStream::SetPosition(std::int64_t position) {
    if (position < 0) {
        throw engine::ArgumentError("update::ByteStream: negative position");
    }
    m_position = static_cast<std::size_t>(position);
}

void ByteStream::RequireWritable() const {
    if (!m_writable) {
        throw engine::InvalidOperationError("update::ByteStream: the stream is read-only");
    }
}

void ByteStream::Write(std::span<const std::uint8_t> bytes) {
    RequireWritable();
    if (bytes.empty()) {
        return;
    }
    const std::size_t end = m_position + bytes.size();
    if (end > m_bytes.size()) {
        m_bytes.resize(end);
    }
    std::memcpy(m_bytes.data() + m_position, bytes.data(), bytes.size());
    m_position = end;
}

void ByteStream::WriteByte(std::uint8_t value) {
    Write(std::span<const std::uint8_t>(&value, 1));
}

std::size_t ByteStream::Read(std::span<std::uint8_t> buffer) {
    if (m_position >= m_bytes.size() || buffer.empty()) {
        return 0;
    }
    const std::size_t count = std::min(buffer.size(), m_bytes.size() - m_position);
    std::memcpy(buffer.data(), m_bytes.data() + m_position, count);
    m_position += count;
    return count;
}

int ByteStream::ReadByte() {
    if (m_position >= m_bytes.size()) {
        return -1;
    }
    return m_bytes[m_position++];
}

std::vector<std::uint8_t> ByteStream::ReadToEnd() {
    if (m_position >= m_bytes.size()) {
        return {};
    }
    std::vector<std::uint8_t> rest(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position),
                                   m_bytes.end());
    m_position = m_bytes.size();
    return rest;
}

void ByteStream::SetLength(std::int64_t length) {
    RequireWritable();
    if (length < 0) {
        throw engine::ArgumentError("update::ByteStream: negative length");
    }
    m_bytes.resize(static_cast<std::size_t>(length));
    m_position = std::min(m_position, m_bytes.size());
}

}  // namespace update
