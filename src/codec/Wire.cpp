#include "codec/Wire.h"

namespace codec {

const char* WireTypeName(WireType type) {
    switch (type) {
        case WireType::Varint:
            return "varint";
        case WireType::Fixed64:
            return "64bit";
        case WireType::Bytes:
            return "bytes";
        case WireType::StartGroup:
            return "gstart";
        case WireType::EndGroup:
            return "gend";
        case WireType::Fixed32:
            return "32bit";
    }
    return "unknown";
}

void WireReader::Fail(const std::string& what) const {
    throw WireError(what + " at offset " + std::to_string(Offset()));
}

std::uint64_t WireReader::ReadVarintSlow() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (m_pos >= m_end) {
            Fail("truncated varint");
        }
        std::uint8_t byte = *m_pos++;
        if (shift == 63 && byte > 1) {
            Fail("invalid varint (more than 64 bits)");
        }
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (byte < 0x80) {
            return value;
        }
    }
    Fail("invalid varint (more than 10 bytes)");
}

std::string_view WireReader::ReadBytes(const char* what) {
    std::uint64_t length = ReadVarint();
    if (length > Remaining()) {
        Fail(std::string("length of ") + what + " (" + std::to_string(length) + ") past the end");
    }
    std::string_view view(reinterpret_cast<const char*>(m_pos), static_cast<std::size_t>(length));
    m_pos += length;
    return view;
}

bool WireReader::ReadTag(std::uint32_t* number, WireType* type) {
    if (m_pos >= m_end) {
        return false;
    }
    std::uint64_t tag = ReadVarint();
    std::uint32_t wire = static_cast<std::uint32_t>(tag & 7);
    if (wire > 5) {
        m_pos -= 1;
        Fail("invalid wire type " + std::to_string(wire));
    }
    if ((tag >> 3) == 0 || (tag >> 3) > 0x1fffffff) {
        Fail("invalid field number " + std::to_string(tag >> 3));
    }
    *number = static_cast<std::uint32_t>(tag >> 3);
    *type = static_cast<WireType>(wire);
    return true;
}

void WireReader::SkipValue(std::uint32_t number, WireType type, int depth) {
    switch (type) {
        case WireType::Varint:
            ReadVarint();
            return;
        case WireType::Fixed64:
            Need(8, "fixed64");
            m_pos += 8;
            return;
        case WireType::Fixed32:
            Need(4, "fixed32");
            m_pos += 4;
            return;
        case WireType::Bytes:
            ReadBytes();
            return;
        case WireType::EndGroup:
            Fail("end of group " + std::to_string(number) + " without its start");
        case WireType::StartGroup: {
            if (depth >= MAX_DEPTH) {
                Fail("groups nested deeper than " + std::to_string(MAX_DEPTH));
            }
            std::uint32_t inner = 0;
            WireType innerType = WireType::Varint;
            while (ReadTag(&inner, &innerType)) {
                if (innerType == WireType::EndGroup) {
                    if (inner != number) {
                        Fail("end of group " + std::to_string(inner) + " inside group " +
                             std::to_string(number));
                    }
                    return;
                }
                SkipValue(inner, innerType, depth + 1);
            }
            Fail("unterminated group " + std::to_string(number));
        }
    }
}

void WireWriter::Grow(std::size_t more) {
    std::size_t capacity = m_capacity * 2;
    while (capacity - m_size < more) {
        capacity *= 2;
    }
    char* data = new char[capacity];
    std::memcpy(data, m_data, m_size);
    if (m_data != m_inline) {
        delete[] m_data;
    }
    m_data = data;
    m_capacity = capacity;
}

void WireWriter::EndLongLength(std::size_t mark) {
    std::size_t length = m_size - mark;
    char bytes[10];
    std::size_t n = 0;
    std::uint64_t value = length;
    while (value >= 0x80) {
        bytes[n++] = static_cast<char>(value | 0x80);
        value >>= 7;
    }
    bytes[n++] = static_cast<char>(value);
    // One byte is already reserved; open up the rest and write the varint in front.
    Ensure(n - 1);
    std::memmove(m_data + mark + n - 1, m_data + mark, length);
    std::memcpy(m_data + mark - 1, bytes, n);
    m_size += n - 1;
}

}  // namespace codec
