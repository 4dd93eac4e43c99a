#include "engine/core/UpkFormat.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"

namespace engine {

namespace {

// Reads a source front to back through one fixed buffer.
class SequentialReader {
public:
    explicit SequentialReader(ByteSource& source) : m_source(source) {}

    std::int64_t Position() const { return m_position; }

    // Copies `size` bytes into `out`; false when the source ends first.
    bool Read(void* out, std::size_t size) {
        auto* bytes = static_cast<unsigned char*>(out);
        while (size > 0) {
            if (m_begin == m_end && !Fill()) {
                return false;
            }
            const std::size_t take = std::min(size, m_end - m_begin);
            std::memcpy(bytes, m_buffer + m_begin, take);
            m_begin += take;
            bytes += take;
            size -= take;
            m_position += static_cast<std::int64_t>(take);
        }
        return true;
    }

    bool Read(std::string& out, std::size_t size) {
        out.resize(size);
        return Read(out.data(), size);
    }

private:
    bool Fill() {
        m_begin = 0;
        m_end = m_source.ReadAt(m_position, m_buffer, sizeof(m_buffer));
        return m_end > 0;
    }

    ByteSource& m_source;
    unsigned char m_buffer[16384];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::int64_t m_position = 0;
};

[[noreturn]] void Malformed(const std::string& what) {
    throw FormatError("malformed UPK archive: " + what);
}

std::string EntryName(std::size_t index, std::int32_t id) {
    return "entry " + std::to_string(index) + " (id " + std::to_string(id) + ")";
}

std::string Quoted(const std::string& path) {
    return "'" + PrintableText(path) + "'";
}

// What FindTreeClash found, as a text naming both paths.
std::string ClashText(const std::vector<UpkEntry>& entries, std::size_t a, std::size_t b) {
    if (RelateTreePaths(entries[b].path, entries[a].path) == TreeRelation::Ancestor) {
        std::swap(a, b);
    }
    if (RelateTreePaths(entries[a].path, entries[b].path) == TreeRelation::Same) {
        return Quoted(entries[a].path) + " and " + Quoted(entries[b].path) + " are the same path";
    }
    return Quoted(entries[a].path) + " is a file and the directory of " + Quoted(entries[b].path);
}

std::optional<std::pair<std::size_t, std::size_t>> FindClash(const std::vector<UpkEntry>& entries) {
    return FindTreeClash(entries.size(), [&](std::size_t i) {
        return TreeName{entries[i].path, false};
    });
}

}  // namespace

FileByteSource::FileByteSource(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {
    m_size = static_cast<std::int64_t>(RegularFileSize(fd, m_name));
}

std::size_t FileByteSource::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    return ReadFullyAt(m_fd, buffer, size, offset, m_name);
}

std::size_t MemoryByteSource::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_size) {
        return 0;
    }
    const std::size_t take = std::min(size, m_size - static_cast<std::size_t>(offset));
    std::memcpy(buffer, m_data + offset, take);
    return take;
}

void UpkEntry::EncodeTo(std::string* dst) const {
    char fixed[UPK_ENTRY_FIXED_BYTES];
    EncodeFixedInt32(fixed, id);
    EncodeFixedInt32(fixed + 4, startPos);
    EncodeFixedInt32(fixed + 8, size);
    EncodeFixedInt32(fixed + 12, static_cast<std::int32_t>(path.size()));
    dst->append(fixed, sizeof(fixed));
    dst->append(path);
}

void UpkToc::EncodeTo(std::string* dst) const {
    char word[4];
    EncodeFixedInt32(word, static_cast<std::int32_t>(entries.size()));
    dst->append(word, sizeof(word));
    for (const UpkEntry& entry : entries) {
        entry.EncodeTo(dst);
    }
}

UpkToc UpkToc::DecodeFrom(ByteSource& source, const UpkLimits& limits) {
    UpkToc toc;
    toc.archiveSize = source.Size();
    SequentialReader reader(source);
    unsigned char word[4];
    if (!reader.Read(word, sizeof(word))) {
        Malformed("truncated: " + std::to_string(toc.archiveSize) +
                  " bytes, too short for the entry count");
    }
    toc.count = DecodeFixedInt32(word);
    toc.headersEnd = 4;
    if (toc.count <= 0) {
        if (toc.archiveSize != 4) {
            Malformed("count " + std::to_string(toc.count) + " in a file of " +
                      std::to_string(toc.archiveSize) +
                      " bytes: only a file of exactly 4 bytes is an empty archive");
        }
        return toc;
    }
    // Every header takes at least its fixed part, so the count alone can be checked
    // against the source before anything is allocated for it.
    const std::int64_t minimumHeaders =
        static_cast<std::int64_t>(toc.count) * UPK_ENTRY_FIXED_BYTES;
    if (minimumHeaders > toc.archiveSize - 4) {
        Malformed("count " + std::to_string(toc.count) + " needs at least " +
                  std::to_string(minimumHeaders) + " bytes of headers, the archive has " +
                  std::to_string(toc.archiveSize - 4) + " after the count");
    }
    if (toc.count > limits.maxEntries) {
        Malformed("count " + std::to_string(toc.count) + " is more than the " +
                  std::to_string(limits.maxEntries) + " entries allowed");
    }
    toc.entries.reserve(static_cast<std::size_t>(toc.count));
    for (std::int32_t index = 0; index < toc.count; ++index) {
        UpkEntry entry;
        unsigned char fixed[UPK_ENTRY_FIXED_BYTES];
        if (!reader.Read(fixed, sizeof(fixed))) {
            Malformed("truncated in the header of entry " + std::to_string(index));
        }
        entry.id = DecodeFixedInt32(fixed);
        entry.startPos = DecodeFixedInt32(fixed + 4);
        entry.size = DecodeFixedInt32(fixed + 8);
        entry.pathLength = DecodeFixedInt32(fixed + 12);
        const std::string name = EntryName(static_cast<std::size_t>(index), entry.id);
        if (entry.pathLength < 0 || entry.pathLength > toc.archiveSize - reader.Position()) {
            Malformed(name + ": path length " + std::to_string(entry.pathLength) +
                      " points outside the archive");
        }
        if (!reader.Read(entry.path, static_cast<std::size_t>(entry.pathLength))) {
            Malformed("truncated in the path of " + name);
        }
        const std::string problem = CheckRelativePath(entry.path);
        if (!problem.empty()) {
            Malformed(name + " " + Quoted(entry.path) + ": " + problem);
        }
        toc.entries.push_back(std::move(entry));
    }
    toc.headersEnd = reader.Position();

    const std::int64_t dataBytes = toc.archiveSize - toc.headersEnd;
    std::vector<std::uint32_t> order(toc.entries.size());
    for (std::size_t index = 0; index < toc.entries.size(); ++index) {
        const UpkEntry& entry = toc.entries[index];
        if (entry.startPos < toc.headersEnd || entry.size < 0 ||
            static_cast<std::int64_t>(entry.startPos) + entry.size > toc.archiveSize) {
            Malformed(EntryName(index, entry.id) + " " + Quoted(entry.path) + ": data at " +
                      std::to_string(entry.startPos) + " of " + std::to_string(entry.size) +
                      " bytes lies outside the data area (" + std::to_string(toc.headersEnd) +
                      " to " + std::to_string(toc.archiveSize) + ")");
        }
        toc.totalSize += entry.size;
        order[index] = static_cast<std::uint32_t>(index);
    }
    if (toc.totalSize > dataBytes) {
        Malformed("the entries hold " + std::to_string(toc.totalSize) + " bytes, the data area " +
                  std::to_string(dataBytes));
    }
    if (toc.totalSize > limits.maxTotalSize) {
        Malformed("the entries hold " + std::to_string(toc.totalSize) + " bytes, more than the " +
                  std::to_string(limits.maxTotalSize) + " allowed");
    }

    // No two entries share a byte: in the order of their data, each non-empty entry
    // starts at or after the end of the one before.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return toc.entries[a].startPos < toc.entries[b].startPos;
    });
    std::int64_t end = toc.headersEnd;
    std::size_t previous = 0;
    for (const std::uint32_t index : order) {
        const UpkEntry& entry = toc.entries[index];
        if (entry.size == 0) {
            continue;
        }
        if (entry.startPos < end) {
            const UpkEntry& other = toc.entries[previous];
            Malformed(EntryName(index, entry.id) + " " + Quoted(entry.path) + ": its data at " +
                      std::to_string(entry.startPos) + " overlaps the data of " +
                      EntryName(previous, other.id) + " " + Quoted(other.path) + " (" +
                      std::to_string(other.startPos) + " to " + std::to_string(end) + ")");
        }
        end = static_cast<std::int64_t>(entry.startPos) + entry.size;
        previous = index;
    }

    std::vector<std::int32_t> ids(toc.entries.size());
    for (std::size_t index = 0; index < toc.entries.size(); ++index) {
        ids[index] = toc.entries[index].id;
    }
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated != ids.end()) {
        for (std::size_t index = toc.entries.size(); index-- > 0;) {
            if (toc.entries[index].id == *repeated) {
                Malformed(EntryName(index, *repeated) + ": duplicate id " +
                          std::to_string(*repeated));
            }
        }
    }

    if (const auto clash = FindClash(toc.entries)) {
        Malformed(ClashText(toc.entries, clash->first, clash->second));
    }
    return toc;
}

UpkToc UpkToc::LayOut(const std::vector<std::pair<std::string, std::int64_t>>& files,
                      const UpkLimits& limits) {
    if (static_cast<std::int64_t>(files.size()) > limits.maxEntries) {
        throw ArgumentError("cannot pack " + std::to_string(files.size()) + " files: at most " +
                            std::to_string(limits.maxEntries) + " are allowed in one archive");
    }
    UpkToc toc;
    toc.entries.reserve(files.size());
    for (const auto& [path, size] : files) {
        const std::string problem = CheckRelativePath(path);
        if (!problem.empty()) {
            throw ArgumentError("cannot pack " + Quoted(path) + ": " + problem);
        }
        if (size < 0 || size > UPK_MAX_SIZE) {
            throw ArgumentError("cannot pack " + Quoted(path) + ": its size " +
                                std::to_string(size) + " is outside 0 to 2 GiB");
        }
        UpkEntry entry;
        entry.id = static_cast<std::int32_t>(toc.entries.size());
        entry.size = static_cast<std::int32_t>(size);
        entry.pathLength = static_cast<std::int32_t>(path.size());
        entry.path = path;
        toc.headersEnd += entry.EncodedSize();
        toc.totalSize += size;
        if (toc.headersEnd + toc.totalSize > UPK_MAX_SIZE) {
            throw ArgumentError("cannot pack " + Quoted(path) +
                                ": the archive would reach 2 GiB or more");
        }
        if (toc.totalSize > limits.maxTotalSize) {
            throw ArgumentError("cannot pack " + Quoted(path) +
                                ": the files would hold more than the " +
                                std::to_string(limits.maxTotalSize) + " bytes allowed");
        }
        toc.entries.push_back(std::move(entry));
    }
    if (const auto clash = FindClash(toc.entries)) {
        throw ArgumentError("cannot pack: " + ClashText(toc.entries, clash->first, clash->second));
    }
    std::int64_t position = toc.headersEnd;
    for (UpkEntry& entry : toc.entries) {
        entry.startPos = static_cast<std::int32_t>(position);
        position += entry.size;
    }
    toc.count = static_cast<std::int32_t>(toc.entries.size());
    toc.archiveSize = position;
    return toc;
}

}  // namespace engine
