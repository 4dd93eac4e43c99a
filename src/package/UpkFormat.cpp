#include "package/UpkFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "engine/core/Errors.h"

namespace package {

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
    throw engine::FormatError("malformed UPK archive: " + what);
}

std::string EntryName(std::size_t index, std::int32_t id) {
    return "entry " + std::to_string(index) + " (id " + std::to_string(id) + ")";
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

FileByteSource::FileByteSource(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        throw engine::IOError("cannot read '" + m_name + "': " + std::strerror(error));
    }
    if (!S_ISREG(info.st_mode)) {
        throw engine::IOError("cannot read '" + m_name + "': not a regular file");
    }
    m_size = static_cast<std::int64_t>(info.st_size);
}

std::size_t FileByteSource::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, bytes + done, size - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw engine::IOError("cannot read '" + m_name + "': " + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t MemoryByteSource::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_size) {
        return 0;
    }
    const std::size_t take = std::min(size, m_size - static_cast<std::size_t>(offset));
    std::memcpy(buffer, m_data + offset, take);
    return take;
}

UpkToc ReadUpkToc(ByteSource& source) {
    UpkToc toc;
    toc.archiveSize = source.Size();
    SequentialReader reader(source);
    unsigned char word[4];
    if (!reader.Read(word, sizeof(word))) {
        Malformed("truncated: " + std::to_string(toc.archiveSize) +
                  " bytes, too short for the entry count");
    }
    toc.count = GetInt32(word);
    toc.headersEnd = 4;
    if (toc.count <= 0) {
        return toc;
    }
    // Every header takes at least its fixed part, so the count alone can be checked
    // against the file before anything is allocated for it.
    const std::int64_t minimumHeaders =
        static_cast<std::int64_t>(toc.count) * UPK_ENTRY_FIXED_BYTES;
    if (minimumHeaders > toc.archiveSize - 4) {
        Malformed("count " + std::to_string(toc.count) + " needs at least " +
                  std::to_string(minimumHeaders) + " bytes of headers, the archive has " +
                  std::to_string(toc.archiveSize - 4) + " after the count");
    }
    toc.entries.reserve(static_cast<std::size_t>(toc.count));
    std::unordered_set<std::int32_t> ids;
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> directories;
    for (std::int32_t index = 0; index < toc.count; ++index) {
        UpkEntry entry;
        unsigned char fixed[UPK_ENTRY_FIXED_BYTES];
        if (!reader.Read(fixed, sizeof(fixed))) {
            Malformed("truncated in the header of entry " + std::to_string(index));
        }
        entry.id = GetInt32(fixed);
        entry.startPos = GetInt32(fixed + 4);
        entry.size = GetInt32(fixed + 8);
        entry.pathLength = GetInt32(fixed + 12);
        const std::string name = EntryName(static_cast<std::size_t>(index), entry.id);
        if (entry.pathLength < 0 || entry.pathLength > toc.archiveSize - reader.Position()) {
            Malformed(name + ": path length " + std::to_string(entry.pathLength) +
                      " points outside the archive");
        }
        if (!reader.Read(entry.path, static_cast<std::size_t>(entry.pathLength))) {
            Malformed("truncated in the path of " + name);
        }
        if (!ids.insert(entry.id).second) {
            Malformed(name + ": duplicate id " + std::to_string(entry.id));
        }
        if (!IsValidUtf8(entry.path)) {
            Malformed(name + ": path is not valid UTF-8");
        }
        const std::string problem = CheckEntryPath(entry.path);
        if (!problem.empty()) {
            Malformed(name + " '" + entry.path + "': " + problem);
        }
        if (entry.startPos < 0 || entry.size < 0 ||
            static_cast<std::int64_t>(entry.startPos) + entry.size > toc.archiveSize) {
            Malformed(name + " '" + entry.path + "': data at " + std::to_string(entry.startPos) +
                      " of " + std::to_string(entry.size) + " bytes lies outside the archive of " +
                      std::to_string(toc.archiveSize) + " bytes");
        }
        toc.totalSize += entry.size;
        for (std::size_t i = 0; i < entry.path.size(); ++i) {
            if (IsSeparator(entry.path[i])) {
                directories.insert(entry.path.substr(0, i));
            }
        }
        files.insert(entry.path);
        toc.entries.push_back(std::move(entry));
    }
    toc.headersEnd = reader.Position();
    for (const UpkEntry& entry : toc.entries) {
        if (directories.count(entry.path) != 0) {
            Malformed("'" + entry.path + "' is both a file and a directory of another entry");
        }
    }
    return toc;
}

}  // namespace package
