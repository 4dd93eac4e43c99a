#include "package/un7z/Un7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "package/SafeTree.h"
#include "package/Utf8Locale.h"

namespace package {

namespace {

constexpr std::size_t READ_BLOCK = 256 * 1024;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// A failure with its result code.
struct Failure {
    std::int32_t code;
    std::string message;
};

ArchivePtr OpenArchive(int fd, const std::string& source) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw Failure{UN7Z_BAD_ARCHIVE,
                      engine::PosixError("cannot read '" + source + "'", errno).what()};
    }
    ArchivePtr a(archive_read_new());
    if (!a) {
        throw Failure{UN7Z_BAD_ARCHIVE, "out of memory"};
    }
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_fd(a.get(), fd, READ_BLOCK) != ARCHIVE_OK) {
        throw Failure{UN7Z_BAD_ARCHIVE, "cannot open '" + source +
                                            "' as a 7z archive: " + archive_error_string(a.get())};
    }
    return a;
}

std::string ArchiveError(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

struct Entry {
    std::string path;
    bool directory = false;
    bool sizeKnown = false;
    std::int64_t size = 0;
};

// The entry's path with the trailing separators of a directory removed; refuses what
// may not be written.
Entry Describe(archive_entry* entry, const std::string& source) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = archive_entry_pathname(entry);
    Entry result;
    result.path = utf8 != nullptr ? utf8 : (raw != nullptr ? raw : "");
    const auto type = archive_entry_filetype(entry);
    result.directory = type == AE_IFDIR;
    if (result.directory) {
        while (!result.path.empty() && (result.path.back() == '/' || result.path.back() == '\\')) {
            result.path.pop_back();
        }
    }
    auto refuse = [&](const std::string& why) {
        return Failure{UN7Z_UNSAFE_ENTRY,
                       "'" + source + "': refusing entry '" + result.path + "': " + why};
    };
    if (archive_entry_hardlink(entry) != nullptr) {
        throw refuse("hard link");
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
        throw refuse(type == AE_IFLNK ? "symbolic link" : "not a plain file or directory");
    }
    if (archive_entry_is_encrypted(entry)) {
        throw refuse("encrypted");
    }
    const std::string problem = engine::CheckRelativePath(result.path);
    if (!problem.empty()) {
        throw refuse(problem);
    }
    if (!result.directory && archive_entry_size_is_set(entry)) {
        result.size = archive_entry_size(entry);
        result.sizeKnown = true;
        if (result.size < 0) {
            throw refuse("negative size");
        }
    }
    return result;
}

std::vector<Entry> Scan(int fd, const std::string& source, std::int64_t* total) {
    ArchivePtr a = OpenArchive(fd, source);
    std::vector<Entry> entries;
    *total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "': " + ArchiveError(a.get())};
        }
        entries.push_back(Describe(entry, source));
        if (entries.back().size > std::numeric_limits<std::int64_t>::max() - *total) {
            throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "': sizes overflow"};
        }
        *total += entries.back().size;
    }
    return entries;
}

bool HasSeparator(const std::string& path) {
    return path.find_first_of("/\\") != std::string::npos;
}

std::string Parent(const std::string& path) {
    return path.substr(0, path.find_last_of("/\\"));
}

class Progress {
public:
    Progress(const std::function<void(std::int32_t, std::int32_t)>& callback, std::int64_t total)
        : m_callback(callback), m_total(total) {
        while ((m_total >> m_shift) > std::numeric_limits<std::int32_t>::max()) {
            ++m_shift;
        }
    }
    void Add(std::int64_t bytes) {
        m_done += bytes;
        if (m_callback) {
            const std::int64_t done = std::min(m_done, m_total);
            m_callback(static_cast<std::int32_t>(done >> m_shift),
                       static_cast<std::int32_t>(m_total >> m_shift));
        }
    }

private:
    const std::function<void(std::int32_t, std::int32_t)>& m_callback;
    std::int64_t m_total;
    std::int64_t m_done = 0;
    int m_shift = 0;
};

void WriteEntryData(archive* a, const Entry& entry, SafeTree& tree, Progress& progress,
                    const std::string& source) {
    SafeTree::PendingFile pending;
    try {
        pending = tree.CreatePending(entry.path);
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_WRITE_FAILED, error.what()};
    }
    const std::string target = tree.Root() + entry.path;
    try {
        std::int64_t written = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(a, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                throw Failure{UN7Z_BAD_ARCHIVE,
                              "'" + source + "': entry '" + entry.path + "': " + ArchiveError(a)};
            }
            if (offset < written) {
                throw Failure{UN7Z_BAD_ARCHIVE,
                              "'" + source + "': entry '" + entry.path + "': data out of order"};
            }
            if (offset > written &&
                ::lseek(pending.fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
                throw Failure{UN7Z_WRITE_FAILED,
                              engine::PosixError("cannot write '" + target + "'", errno).what()};
            }
            try {
                engine::WriteFully(pending.fd.Get(), block, size, target);
            } catch (const engine::IOError& error) {
                throw Failure{UN7Z_WRITE_FAILED, error.what()};
            }
            written = offset + static_cast<std::int64_t>(size);
            if (entry.sizeKnown && written > entry.size) {
                throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "': entry '" + entry.path +
                                                    "' holds more bytes than its header says"};
            }
            progress.Add(static_cast<std::int64_t>(size));
        }
        if (entry.sizeKnown && written != entry.size) {
            if (written > entry.size ||
                ::ftruncate(pending.fd.Get(), static_cast<off_t>(entry.size)) != 0) {
                throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "': entry '" + entry.path +
                                                    "' holds " + std::to_string(written) +
                                                    " bytes, its header says " +
                                                    std::to_string(entry.size)};
            }
        }
        tree.Commit(pending);
    } catch (const engine::IOError& error) {
        SafeTree::Discard(pending);
        throw Failure{UN7Z_WRITE_FAILED, error.what()};
    } catch (...) {
        SafeTree::Discard(pending);
        throw;
    }
}

std::int32_t Run(const std::string& source, const std::string& destination,
                 const std::function<void(std::int32_t, std::int32_t)>& callback,
                 std::int64_t maxBytes) {
    engine::UniqueFd fd;
    try {
        fd = engine::OpenForReading(source);
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_BAD_ARCHIVE, error.what()};
    }
    std::int64_t total = 0;
    const std::vector<Entry> entries = Scan(fd.Get(), source, &total);
    if (maxBytes >= 0) {
        for (const Entry& entry : entries) {
            if (!entry.directory && !entry.sizeKnown) {
                throw Failure{UN7Z_BAD_ARCHIVE,
                              "'" + source + "': entry '" + entry.path + "' has no size"};
            }
        }
        if (total > maxBytes) {
            throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "' would write " +
                                                std::to_string(total) + " bytes, more than " +
                                                std::to_string(maxBytes)};
        }
    }

    std::string root = destination;
    if (!root.empty() && root.back() != '/') {
        root.push_back('/');
    }
    std::optional<SafeTree> tree;
    try {
        tree.emplace(root);
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_WRITE_FAILED, error.what()};
    }

    ArchivePtr a = OpenArchive(fd.Get(), source);
    Progress progress(callback, total);
    for (const Entry& expected : entries) {
        archive_entry* header = nullptr;
        const int status = archive_read_next_header(a.get(), &header);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "': " + ArchiveError(a.get())};
        }
        const Entry entry = Describe(header, source);
        if (entry.path != expected.path || entry.directory != expected.directory ||
            entry.sizeKnown != expected.sizeKnown || entry.size != expected.size) {
            throw Failure{UN7Z_BAD_ARCHIVE, "'" + source + "' changed while it was read"};
        }
        try {
            if (entry.directory) {
                tree->CreateDirectories(entry.path);
                continue;
            }
            if (HasSeparator(entry.path)) {
                tree->CreateDirectories(Parent(entry.path));
            }
        } catch (const engine::IOError& error) {
            throw Failure{UN7Z_WRITE_FAILED, error.what()};
        }
        WriteEntryData(a.get(), entry, *tree, progress, source);
    }
    return UN7Z_OK;
}

}  // namespace

std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t, std::int32_t)>& callback,
                       std::string* error, std::int64_t maxBytes) {
    if (source.empty() || destination.empty()) {
        if (error != nullptr) {
            *error = "extract7z needs a source and a destination";
        }
        return UN7Z_BAD_ARGUMENT;
    }
    ScopedUtf8Locale utf8;
    try {
        return Run(source, destination, callback, maxBytes);
    } catch (const Failure& failure) {
        if (error != nullptr) {
            *error = failure.message;
        }
        return failure.code;
    } catch (const std::bad_alloc&) {
        if (error != nullptr) {
            *error = "'" + source + "': out of memory";
        }
        return UN7Z_BAD_ARCHIVE;
    }
}

}  // namespace package

extern "C" std::int32_t extract7z(const char* source, const char* destination,
                                  Un7zProgressCallback callback) {
    if (source == nullptr || destination == nullptr) {
        engine::Log::Error("extract7z needs a source and a destination");
        return UN7Z_BAD_ARGUMENT;
    }
    std::function<void(std::int32_t, std::int32_t)> forward;
    if (callback != nullptr) {
        forward = [callback](std::int32_t cur, std::int32_t total) { callback(cur, total); };
    }
    std::string error;
    const std::int32_t result = package::Extract7z(source, destination, forward, &error);
    if (result != UN7Z_OK) {
        engine::Log::ErrorFormat("extract7z {0}: {1}", result, error);
    }
    return result;
}
