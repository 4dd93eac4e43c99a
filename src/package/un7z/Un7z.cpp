#include "package/un7z/Un7z.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "package/PackageLimits.h"
#include "package/SafeTree.h"
#include "package/Utf8Locale.h"
#include "package/un7z/SevenZipLayout.h"

namespace package {

namespace {

constexpr std::size_t READ_BLOCK = 256 * 1024;
// How large the 7z header may be when no entry cap is given.
constexpr std::int64_t DEFAULT_MAX_HEADER_BYTES = 64 << 20;
// Skipped entries named one by one in the log; the rest are counted.
constexpr std::size_t SKIPPED_NAMED = 8;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// A failure with its result code.
struct Failure {
    std::int32_t code;
    std::string message;
};

std::string Quoted(const std::string& text) {
    return "'" + engine::PrintableText(text) + "'";
}

ArchivePtr OpenArchive(int fd, const std::string& source) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw Failure{UN7Z_BAD_ARCHIVE,
                      engine::PosixError("cannot read " + Quoted(source), errno).what()};
    }
    ArchivePtr a(archive_read_new());
    if (!a) {
        throw Failure{UN7Z_BAD_ARCHIVE, "out of memory"};
    }
    archive_read_support_format_7zip(a.get());
    if (archive_read_open_fd(a.get(), fd, READ_BLOCK) != ARCHIVE_OK) {
        throw Failure{UN7Z_BAD_ARCHIVE, "cannot open " + Quoted(source) +
                                            " as a 7z archive: " + archive_error_string(a.get())};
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

// The next entry header; a warning is a refusal too (a name that cannot be converted).
archive_entry* NextHeader(archive* a, const std::string& source, std::size_t index) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) {
        return nullptr;
    }
    if (status == ARCHIVE_WARN && entry != nullptr &&
        archive_entry_pathname_utf8(entry) == nullptr) {
        throw Failure{UN7Z_UNSAFE_ENTRY,
                      Quoted(source) + ": refusing entry " + std::to_string(index) +
                          ": its name is not valid UTF-16 (a lone surrogate, or a pair cut "
                          "in half) and has no UTF-8 form"};
    }
    if (status != ARCHIVE_OK) {
        throw Failure{UN7Z_BAD_ARCHIVE,
                      Quoted(source) + ": entry " + std::to_string(index) + ": " + ArchiveError(a)};
    }
    return entry;
}

// The entry's path with the trailing separators of a directory removed; refuses what
// may not be written.
Entry Describe(archive_entry* entry, const std::string& source, std::size_t index) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    Entry result;
    const auto type = archive_entry_filetype(entry);
    result.directory = type == AE_IFDIR;
    auto refuse = [&](const std::string& why) {
        return Failure{UN7Z_UNSAFE_ENTRY, Quoted(source) + ": refusing entry " +
                                              std::to_string(index) + " " + Quoted(result.path) +
                                              ": " + why};
    };
    if (utf8 == nullptr) {
        throw refuse("its name has no UTF-8 form");
    }
    result.path = utf8;
    if (result.directory) {
        while (!result.path.empty() && (result.path.back() == '/' || result.path.back() == '\\')) {
            result.path.pop_back();
        }
    }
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

void CheckStop(const Un7zOptions& options) {
    if (options.stopRequested && options.stopRequested()) {
        throw Failure{UN7Z_STOPPED, "stopped on request"};
    }
}

std::vector<Entry> Scan(int fd, const std::string& source, const Un7zOptions& options,
                        std::int64_t* total) {
    ArchivePtr a = OpenArchive(fd, source);
    std::vector<Entry> entries;
    *total = 0;
    for (;;) {
        CheckStop(options);
        archive_entry* entry = NextHeader(a.get(), source, entries.size());
        if (entry == nullptr) {
            break;
        }
        if (options.maxEntries >= 0 &&
            static_cast<std::int64_t>(entries.size()) >= options.maxEntries) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + " holds more than the " +
                                                std::to_string(options.maxEntries) +
                                                " entries allowed"};
        }
        entries.push_back(Describe(entry, source, entries.size()));
        if (entries.back().size > std::numeric_limits<std::int64_t>::max() - *total) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + ": sizes overflow"};
        }
        *total += entries.back().size;
    }
    return entries;
}

// The entry that is the package's UPK archive; logs every other one as skipped.
std::size_t ChooseUpk(const std::vector<Entry>& entries, const std::string& source,
                      const std::string& upkName) {
    std::optional<std::size_t> named;
    std::vector<std::size_t> upks;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.directory || entry.path.find_first_of("/\\") != std::string::npos) {
            continue;
        }
        if (entry.path == upkName && !named) {
            named = i;
        } else if (entry.path.ends_with(".upk")) {
            upks.push_back(i);
        }
    }
    if (!named && upks.size() != 1) {
        throw Failure{UN7Z_BAD_ARCHIVE,
                      Quoted(source) + " holds no UPK archive: no file " + Quoted(upkName) +
                          " and " + std::to_string(upks.size()) + " other .upk files at its root"};
    }
    const std::size_t chosen = named ? *named : upks.front();
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == chosen) {
            continue;
        }
        if (++skipped <= SKIPPED_NAMED) {
            engine::Log::WarningFormat(
                "{0}: ignoring entry {1}: a package holds only its UPK "
                "archive {2}",
                Quoted(source), Quoted(entries[i].path), Quoted(entries[chosen].path));
        }
    }
    if (skipped > SKIPPED_NAMED) {
        engine::Log::WarningFormat("{0}: ignoring {1} more entries", Quoted(source),
                                   skipped - SKIPPED_NAMED);
    }
    return chosen;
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

// Reads the data of the current entry block by block, checking the CRC and the stop flag;
// `sink(block, size, offset)` takes each block. Answers the bytes the entry held.
template <typename Sink>
std::int64_t ReadEntryData(archive* a, const Entry& entry, const std::string& source,
                           const Un7zOptions& options, Sink sink) {
    std::int64_t written = 0;
    for (;;) {
        CheckStop(options);
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(a, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return written;
        }
        // A CRC mismatch arrives as a warning: damaged data is a damaged archive.
        if (status != ARCHIVE_OK) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + ": entry " + Quoted(entry.path) +
                                                ": " + ArchiveError(a)};
        }
        if (offset < written) {
            throw Failure{UN7Z_BAD_ARCHIVE,
                          Quoted(source) + ": entry " + Quoted(entry.path) + ": data out of order"};
        }
        sink(block, size, offset, written);
        written = offset + static_cast<std::int64_t>(size);
        if (entry.sizeKnown && written > entry.size) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + ": entry " + Quoted(entry.path) +
                                                " holds more bytes than its header says"};
        }
    }
}

void WriteEntryData(archive* a, const Entry& entry, const std::string& targetName, SafeTree& tree,
                    Progress& progress, const std::string& source, const Un7zOptions& options) {
    SafeTree::PendingFile pending;
    try {
        pending = tree.CreatePending(targetName);
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_WRITE_FAILED, error.what()};
    }
    const std::string target = tree.Root() + targetName;
    try {
        const std::int64_t written = ReadEntryData(
            a, entry, source, options,
            [&](const void* block, std::size_t size, std::int64_t offset, std::int64_t at) {
                if (offset > at &&
                    ::lseek(pending.fd.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
                    throw Failure{
                        UN7Z_WRITE_FAILED,
                        engine::PosixError("cannot write " + Quoted(target), errno).what()};
                }
                try {
                    engine::WriteFully(pending.fd.Get(), block, size, target);
                } catch (const engine::IOError& error) {
                    throw Failure{UN7Z_WRITE_FAILED, error.what()};
                }
                progress.Add(static_cast<std::int64_t>(size));
            });
        if (entry.sizeKnown && written != entry.size) {
            if (written > entry.size ||
                ::ftruncate(pending.fd.Get(), static_cast<off_t>(entry.size)) != 0) {
                throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + ": entry " + Quoted(entry.path) +
                                                    " holds " + std::to_string(written) +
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

// The archive opened, its layout checked and its entries scanned, within the caps.
struct Scanned {
    engine::UniqueFd fd;
    std::vector<Entry> entries;
    std::int64_t total = 0;
};

Scanned OpenAndScan(const std::string& source, const Un7zOptions& options) {
    Scanned scanned;
    engine::UniqueFd& fd = scanned.fd;
    std::int64_t fileSize = 0;
    try {
        fd = engine::OpenForReading(source);
        fileSize = static_cast<std::int64_t>(engine::RegularFileSize(fd.Get(), source));
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_BAD_ARCHIVE, error.what()};
    }
    const std::int64_t maxHeader =
        options.maxEntries >= 0 ? PackageLimits{options.maxEntries, 1}.MaxSevenZipHeaderBytes()
                                : DEFAULT_MAX_HEADER_BYTES;
    std::string layout;
    try {
        layout = CheckSevenZipLayout(fd.Get(), fileSize, source, maxHeader);
    } catch (const engine::IOError& error) {
        throw Failure{UN7Z_BAD_ARCHIVE, error.what()};
    }
    if (!layout.empty()) {
        throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + ": " + layout};
    }
    scanned.entries = Scan(fd.Get(), source, options, &scanned.total);
    const std::vector<Entry>& entries = scanned.entries;
    const std::int64_t total = scanned.total;
    if (options.maxBytes >= 0) {
        for (const Entry& entry : entries) {
            if (!entry.directory && !entry.sizeKnown) {
                throw Failure{UN7Z_BAD_ARCHIVE,
                              Quoted(source) + ": entry " + Quoted(entry.path) + " has no size"};
            }
        }
        if (total > options.maxBytes) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + " would write " +
                                                std::to_string(total) + " bytes, more than " +
                                                std::to_string(options.maxBytes)};
        }
    }
    return scanned;
}

// Reads the next entry header of the second pass and checks it is the one the first
// pass saw.
Entry NextExpected(archive* a, const Entry& expected, const std::string& source,
                   std::size_t index) {
    archive_entry* header = NextHeader(a, source, index);
    if (header == nullptr) {
        throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + " changed while it was read"};
    }
    Entry entry = Describe(header, source, index);
    if (entry.path != expected.path || entry.directory != expected.directory ||
        entry.sizeKnown != expected.sizeKnown || entry.size != expected.size) {
        throw Failure{UN7Z_BAD_ARCHIVE, Quoted(source) + " changed while it was read"};
    }
    return entry;
}

std::int32_t Run(const std::string& source, const std::string& destination,
                 const std::function<void(std::int32_t, std::int32_t)>& callback,
                 const Un7zOptions& options) {
    Scanned scanned = OpenAndScan(source, options);
    const std::vector<Entry>& entries = scanned.entries;
    const engine::UniqueFd& fd = scanned.fd;
    std::optional<std::size_t> upk;
    if (!options.upkName.empty()) {
        upk = ChooseUpk(entries, source, options.upkName);
    } else if (const auto clash = engine::FindTreeClash(entries.size(), [&](std::size_t i) {
                   return engine::TreeName{entries[i].path, entries[i].directory};
               })) {
        throw Failure{UN7Z_UNSAFE_ENTRY, Quoted(source) + ": entries " +
                                             Quoted(entries[clash->first].path) + " and " +
                                             Quoted(entries[clash->second].path) +
                                             " cannot both be written: the same path, or a "
                                             "file that the other needs as its directory"};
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
    Progress progress(callback, upk ? entries[*upk].size : scanned.total);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        CheckStop(options);
        const Entry entry = NextExpected(a.get(), entries[index], source, index);
        if (upk) {
            if (index == *upk) {
                WriteEntryData(a.get(), entry, options.upkName, *tree, progress, source, options);
                break;
            }
            // An entry before the UPK: read through (a solid archive must decompress it
            // anyway), its CRC checked, nothing written.
            ReadEntryData(a.get(), entry, source, options,
                          [](const void*, std::size_t, std::int64_t, std::int64_t) {});
            continue;
        }
        try {
            if (entry.directory) {
                tree->CreateDirectories(entry.path);
                continue;
            }
            const std::size_t slash = entry.path.find_last_of("/\\");
            if (slash != std::string::npos) {
                tree->CreateDirectories(entry.path.substr(0, slash));
            }
        } catch (const engine::IOError& error) {
            throw Failure{UN7Z_WRITE_FAILED, error.what()};
        }
        WriteEntryData(a.get(), entry, entry.path, *tree, progress, source, options);
    }
    return UN7Z_OK;
}

// The data of the current entry as a byte source that reads forward only, for the UPK
// table reader.
class EntryStream : public engine::ByteSource {
public:
    EntryStream(archive* a, const Entry& entry, const std::string& source)
        : m_archive(a), m_entry(entry), m_source(source) {}

    std::int64_t Size() const override { return m_entry.size; }

    std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) override {
        if (offset != m_position) {
            throw engine::FormatError("the UPK archive in " + Quoted(m_source) +
                                      " is read forward only");
        }
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        while (done < size && m_position < m_entry.size) {
            if (m_blockAt == m_blockSize && !NextBlock()) {
                break;
            }
            const std::size_t take = std::min(size - done, m_blockSize - m_blockAt);
            if (m_block == nullptr) {
                std::memset(out + done, 0, take);  // a gap the archive does not store
            } else {
                std::memcpy(out + done, m_block + m_blockAt, take);
            }
            m_blockAt += take;
            done += take;
            m_position += static_cast<std::int64_t>(take);
        }
        return done;
    }

private:
    bool NextBlock() {
        if (m_nextOffset > m_position) {  // a sparse gap before the next block
            m_block = nullptr;
            m_blockSize = static_cast<std::size_t>(m_nextOffset - m_position);
            m_blockAt = 0;
            return true;
        }
        if (m_pending != nullptr) {
            m_block = m_pending;
            m_blockSize = m_pendingSize;
            m_blockAt = 0;
            m_pending = nullptr;
            m_nextOffset = m_position + static_cast<std::int64_t>(m_blockSize);
            return true;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(m_archive, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return false;
        }
        if (status != ARCHIVE_OK) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(m_source) + ": entry " + Quoted(m_entry.path) +
                                                ": " + ArchiveError(m_archive)};
        }
        if (offset < m_position) {
            throw Failure{UN7Z_BAD_ARCHIVE, Quoted(m_source) + ": entry " + Quoted(m_entry.path) +
                                                ": data out of order"};
        }
        m_pending = static_cast<const unsigned char*>(block);
        m_pendingSize = size;
        m_nextOffset = offset;
        return NextBlock();
    }

    archive* m_archive;
    const Entry& m_entry;
    const std::string& m_source;
    std::int64_t m_position = 0;
    const unsigned char* m_block = nullptr;
    std::size_t m_blockSize = 0;
    std::size_t m_blockAt = 0;
    const unsigned char* m_pending = nullptr;
    std::size_t m_pendingSize = 0;
    std::int64_t m_nextOffset = 0;
};

void Inspect(const std::string& source, const Un7zOptions& options, const engine::UpkLimits& limits,
             PackageContents* contents) {
    Scanned scanned = OpenAndScan(source, options);
    const std::size_t chosen = ChooseUpk(scanned.entries, source, options.upkName);
    for (const Entry& entry : scanned.entries) {
        contents->entries.push_back({entry.path, entry.size, entry.directory});
    }
    contents->upkEntry = scanned.entries[chosen].path;
    ArchivePtr a = OpenArchive(scanned.fd.Get(), source);
    for (std::size_t index = 0;; ++index) {
        CheckStop(options);
        const Entry entry = NextExpected(a.get(), scanned.entries[index], source, index);
        if (index < chosen) {
            ReadEntryData(a.get(), entry, source, options,
                          [](const void*, std::size_t, std::int64_t, std::int64_t) {});
            continue;
        }
        EntryStream stream(a.get(), entry, source);
        try {
            contents->toc = engine::UpkToc::DecodeFrom(stream, limits);
        } catch (const engine::FormatError& error) {
            throw Failure{UN7Z_BAD_ARCHIVE,
                          Quoted(source) + ": " + Quoted(entry.path) + ": " + error.what()};
        }
        return;
    }
}

}  // namespace

std::int32_t InspectPackage(const std::string& source, const Un7zOptions& options,
                            const engine::UpkLimits& limits, PackageContents* contents,
                            std::string* error) {
    if (source.empty() || options.upkName.empty()) {
        if (error != nullptr) {
            *error = "a package and the name of its UPK archive are needed";
        }
        return UN7Z_BAD_ARGUMENT;
    }
    ScopedUtf8Locale utf8;
    try {
        Inspect(source, options, limits, contents);
        return UN7Z_OK;
    } catch (const Failure& failure) {
        if (error != nullptr) {
            *error = failure.message;
        }
        return failure.code;
    } catch (const std::bad_alloc&) {
        if (error != nullptr) {
            *error = Quoted(source) + ": out of memory";
        }
        return UN7Z_BAD_ARCHIVE;
    }
}

std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t, std::int32_t)>& callback,
                       std::string* error, const Un7zOptions& options) {
    if (source.empty() || destination.empty()) {
        if (error != nullptr) {
            *error = "extract7z needs a source and a destination";
        }
        return UN7Z_BAD_ARGUMENT;
    }
    ScopedUtf8Locale utf8;
    try {
        return Run(source, destination, callback, options);
    } catch (const Failure& failure) {
        if (error != nullptr) {
            *error = failure.message;
        }
        return failure.code;
    } catch (const std::bad_alloc&) {
        if (error != nullptr) {
            *error = Quoted(source) + ": out of memory";
        }
        return UN7Z_BAD_ARCHIVE;
    }
}

std::int32_t Extract7z(const std::string& source, const std::string& destination,
                       const std::function<void(std::int32_t, std::int32_t)>& callback,
                       std::string* error, std::int64_t maxBytes) {
    Un7zOptions options;
    options.maxBytes = maxBytes;
    return Extract7z(source, destination, callback, error, options);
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
    const package::PackageLimits limits = package::PackageLimits::Current();
    package::Un7zOptions options;
    options.maxBytes = limits.maxExtractedBytes;
    options.maxEntries = limits.maxEntries;
    std::string error;
    const std::int32_t result = package::Extract7z(source, destination, forward, &error, options);
    if (result != UN7Z_OK) {
        engine::Log::ErrorFormat("extract7z {0}: {1}", result, error);
    }
    return result;
}
