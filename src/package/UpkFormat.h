// The UPK table of contents: reading and checking the headers of an archive.
//
// A UPK archive is a count, `count` entry headers (id, startPos, size, pathLength, path)
// and the entries' bytes; docs/upk_format.md describes the bytes. ReadUpkToc reads the
// headers from any random-access byte source and checks everything an unpacker relies
// on before it writes a single file: the count fits the file, every path is a safe
// relative UTF-8 path, no id repeats, no entry is both a file and a directory of another
// entry, and every entry's bytes lie inside the file. A truncated archive fails the same
// checks. The reader holds the headers and one fixed read buffer, never entry data.
//
// The unpacker (UG_UPKFolder), `brannic-pack upk list` and the fuzz target call it, each
// on its own thread with its own source. Malformed input raises engine::FormatError;
// a failing read raises engine::IOError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/SafeTree.h"

namespace package {

// Bytes of an entry header before its path.
inline constexpr std::int64_t UPK_ENTRY_FIXED_BYTES = 16;
// Sizes and offsets are signed 32-bit: an archive stays below 2 GiB.
inline constexpr std::int64_t UPK_MAX_OFFSET = 0x7FFFFFFF;

// One entry header as stored.
struct UpkEntry {
    std::int32_t id = 0;
    std::int32_t startPos = 0;
    std::int32_t size = 0;
    std::int32_t pathLength = 0;
    std::string path;
};

// The checked headers of an archive, in header order.
struct UpkToc {
    std::int32_t count = 0;  // as stored; 0 or below means an empty archive
    std::vector<UpkEntry> entries;
    std::int64_t totalSize = 0;    // sum of the entries' sizes
    std::int64_t headersEnd = 0;   // offset just after the last header
    std::int64_t archiveSize = 0;  // size of the source
};

// Random-access bytes to read an archive from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t Size() const = 0;
    // Reads up to `size` bytes at `offset`; answers how many were read (fewer only at the
    // end). IOError on failure.
    virtual std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) = 0;
};

// An open file, read with pread; the descriptor stays owned by the caller.
class FileByteSource : public ByteSource {
public:
    FileByteSource(int fd, std::string name);
    std::int64_t Size() const override { return m_size; }
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override;
    int Fd() const { return m_fd; }

private:
    int m_fd;
    std::string m_name;
    std::int64_t m_size = 0;
};

// Bytes in memory, not owned.
class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(size) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_size); }
    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override;

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

// Reads and checks the table of contents; see the file comment. FormatError names the
// entry and the rule it breaks.
UpkToc ReadUpkToc(ByteSource& source);

// Little-endian encoding of a 32-bit value into 4 bytes.
inline void PutInt32(unsigned char* out, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
    out[2] = static_cast<unsigned char>(v >> 16);
    out[3] = static_cast<unsigned char>(v >> 24);
}

inline std::int32_t GetInt32(const unsigned char* in) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
        (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
    return static_cast<std::int32_t>(v);
}

}  // namespace package
