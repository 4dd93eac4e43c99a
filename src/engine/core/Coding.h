// Fixed-width integer coding: the one place that turns integers into bytes and back.
//
// Every binary format the shell reads or writes (UPK archives and the asset-bundle
// container, WAV headers, PNG headers, the socket frames' length prefix) stores its
// integers as fixed-width little-endian values, PNG as big-endian ones. The Encode
// functions write into a buffer the caller sized, the Put functions append to a byte
// string, the Decode functions read from a pointer with at least that many bytes behind
// it; none checks bounds. Signed values are stored as their two's complement bits.
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace engine {

inline void EncodeFixed16(void* dst, std::uint16_t value) {
    auto* out = static_cast<unsigned char*>(dst);
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

inline void EncodeFixed32(void* dst, std::uint32_t value) {
    auto* out = static_cast<unsigned char*>(dst);
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

inline void EncodeFixed64(void* dst, std::uint64_t value) {
    auto* out = static_cast<unsigned char*>(dst);
    EncodeFixed32(out, static_cast<std::uint32_t>(value));
    EncodeFixed32(out + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint16_t DecodeFixed16(const void* src) {
    const auto* in = static_cast<const unsigned char*>(src);
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t DecodeFixed32(const void* src) {
    const auto* in = static_cast<const unsigned char*>(src);
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

inline std::uint64_t DecodeFixed64(const void* src) {
    const auto* in = static_cast<const unsigned char*>(src);
    return static_cast<std::uint64_t>(DecodeFixed32(in)) |
           (static_cast<std::uint64_t>(DecodeFixed32(in + 4)) << 32);
}

// The signed 32-bit forms most formats here use.
inline void EncodeFixedInt32(void* dst, std::int32_t value) {
    EncodeFixed32(dst, static_cast<std::uint32_t>(value));
}
inline std::int32_t DecodeFixedInt32(const void* src) {
    return static_cast<std::int32_t>(DecodeFixed32(src));
}

// Big-endian (network order) 32-bit values, as PNG stores them.
inline std::uint32_t DecodeBigEndian32(const void* src) {
    const auto* in = static_cast<const unsigned char*>(src);
    return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
           (static_cast<std::uint32_t>(in[2]) << 8) | static_cast<std::uint32_t>(in[3]);
}

// Appends the little-endian bytes of `value`.
inline void PutFixed32(std::string* dst, std::uint32_t value) {
    char buffer[4];
    EncodeFixed32(buffer, value);
    dst->append(buffer, sizeof(buffer));
}

inline void PutFixed32(std::vector<std::uint8_t>* dst, std::uint32_t value) {
    std::uint8_t buffer[4];
    EncodeFixed32(buffer, value);
    dst->insert(dst->end(), buffer, buffer + sizeof(buffer));
}

inline void PutFixed16(std::vector<std::uint8_t>* dst, std::uint16_t value) {
    std::uint8_t buffer[2];
    EncodeFixed16(buffer, value);
    dst->insert(dst->end(), buffer, buffer + sizeof(buffer));
}

}  // namespace engine
