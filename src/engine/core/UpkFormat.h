// The UPK table of contents: its one encoder and its one decoder.
//
// A UPK archive is a count, `count` entry headers (id, startPos, size, pathLength, path)
// and the entries' bytes; docs/upk_format.md describes the bytes. The shell's packages
// and the engine's asset-bundle container both use this layout, and both read and write
// it only through the records below, so one policy holds everywhere:
//
// - a count of 0 or below is an archive without entries, and then only in a file of
//   exactly those 4 bytes (a zero-filled or damaged file is not an empty archive);
// - the count and the entries' total size stay within the caps (UpkLimits);
// - every path passes engine::CheckRelativePath (relative, UTF-8, no control character,
//   no "." or ".." segment), no path repeats, and no entry is both a file and a directory
//   of another, with "/" and "\" read as the same separator (as the writers do);
// - no id repeats;
// - every entry's bytes lie in the data area (after the headers, inside the archive) and
//   no two entries share a byte, so the entries together never hold more than the
//   archive does.
//
// DecodeFrom checks all of it before the caller touches a single entry, reading the
// headers from any byte source through one fixed buffer, front to back (a stream that
// only reads forward serves); a truncated archive fails the same checks. Its memory is
// the entries themselves plus a few bytes per entry for the checks. LayOut builds the
// table of a new archive and refuses, with ArgumentError, anything DecodeFrom would
// refuse under the same limits. Sizes and offsets are signed 32-bit: an archive stays
// below 2 GiB.
//
// No shared state: any thread, each with its own source. Malformed input raises
// FormatError; a failing read raises IOError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// Bytes of an entry header before its path.
inline constexpr std::int64_t UPK_ENTRY_FIXED_BYTES = 16;
// The largest archive size and offset.
inline constexpr std::int64_t UPK_MAX_SIZE = 0x7FFFFFFF;
// The default cap on the entries of one archive.
inline constexpr std::int64_t UPK_DEFAULT_MAX_ENTRIES = 200000;

// Caps on what one archive may make its reader do, besides the format's own limits. Both
// sides use the same values: the writer refuses what the reader would.
struct UpkLimits {
    // Entries of one archive; a larger count is refused before any header is read.
    std::int64_t maxEntries = UPK_DEFAULT_MAX_ENTRIES;
    // Bytes of all entries together: what unpacking the archive writes.
    std::int64_t maxTotalSize = UPK_MAX_SIZE;
};

// Bytes to read an archive from. DecodeFrom reads front to back, each read starting where
// the last one ended, so a source may refuse to go back.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t Size() const = 0;
    // Reads up to `size` bytes at `offset`; answers how many were read (fewer only at the
    // end). IOError on failure (FormatError from a source that cannot go back).
    virtual std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) = 0;
};

// An open regular file, read with pread; the descriptor stays owned by the caller.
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

// One entry header as stored.
struct UpkEntry {
    std::int32_t id = 0;
    std::int32_t startPos = 0;
    std::int32_t size = 0;
    std::int32_t pathLength = 0;
    std::string path;

    // Appends the header's bytes (its pathLength is the path's byte count).
    void EncodeTo(std::string* dst) const;
    std::int64_t EncodedSize() const {
        return UPK_ENTRY_FIXED_BYTES + static_cast<std::int64_t>(path.size());
    }
};

// The checked headers of an archive, in header order.
struct UpkToc {
    std::int32_t count = 0;  // as stored; 0 or below only in an empty archive
    std::vector<UpkEntry> entries;
    std::int64_t totalSize = 0;    // sum of the entries' sizes
    std::int64_t headersEnd = 4;   // offset just after the last header
    std::int64_t archiveSize = 0;  // size of the source, or of the archive laid out

    // Appends the count and every header: the bytes before the data area.
    void EncodeTo(std::string* dst) const;

    // Reads and checks the headers of the archive in `source`; see the file comment.
    // FormatError names the entry and the rule it breaks (names printed with
    // PrintableText).
    static UpkToc DecodeFrom(ByteSource& source, const UpkLimits& limits = {});

    // The table of a new archive holding files of these (path, size) in this order: ids
    // 0, 1, 2 ..., the data right after the headers without gaps. ArgumentError for a
    // path DecodeFrom would refuse, a repeated path, a negative size, more files or
    // bytes than `limits` allow, or an archive of 2 GiB or more.
    static UpkToc LayOut(const std::vector<std::pair<std::string, std::int64_t>>& files,
                         const UpkLimits& limits = {});
};

}  // namespace engine
