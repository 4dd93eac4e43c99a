#include "package/PackageWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "package/UG_UPKFolder.h"
#include "package/Utf8Locale.h"

namespace fs = std::filesystem;

namespace package {

namespace {

struct WriteCloser {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string ErrorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

// A name beside `path` that nothing else uses.
std::string TemporarySibling(const std::string& path) {
    std::random_device seed;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string candidate = path + ".tmp-" + std::to_string(seed());
        std::error_code error;
        if (!fs::exists(candidate, error)) {
            return candidate;
        }
    }
    throw engine::IOError("cannot find a temporary name beside '" + path + "'");
}

void WriteArchive(const std::string& outPath, const std::vector<SevenZipFile>& files,
                  const SevenZipOptions& options) {
    std::unique_ptr<archive, WriteCloser> a(archive_write_new());
    if (!a) {
        throw engine::IOError("out of memory");
    }
    if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_option(a.get(), "7zip", "compression",
                                        options.compression.c_str()) != ARCHIVE_OK ||
        archive_write_set_format_option(a.get(), "7zip", "compression-level",
                                        std::to_string(options.level).c_str()) != ARCHIVE_OK) {
        throw engine::ArgumentError("cannot use 7z compression '" + options.compression +
                                    "' level " + std::to_string(options.level) + ": " +
                                    ErrorOf(a.get()));
    }
    if (archive_write_open_filename(a.get(), outPath.c_str()) != ARCHIVE_OK) {
        throw engine::IOError("cannot create '" + outPath + "': " + ErrorOf(a.get()));
    }
    std::vector<char> buffer(256 * 1024);
    for (const SevenZipFile& file : files) {
        const std::string problem = engine::CheckRelativePath(file.archivePath);
        if (!problem.empty()) {
            throw engine::ArgumentError("cannot store '" + file.archivePath + "': " + problem);
        }
        engine::UniqueFd in = engine::OpenForReading(file.sourcePath);
        std::error_code error;
        const auto size = fs::file_size(file.sourcePath, error);
        if (error) {
            throw engine::IOError("cannot read '" + file.sourcePath + "': " + error.message());
        }
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                       archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), file.archivePath.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
        archive_entry_set_mtime(entry.get(), ::time(nullptr), 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) {
            throw engine::IOError("cannot write '" + outPath + "': " + ErrorOf(a.get()));
        }
        std::uintmax_t done = 0;
        while (done < size) {
            const std::size_t got =
                engine::ReadSome(in.Get(), buffer.data(), buffer.size(), file.sourcePath);
            if (got == 0) {
                throw engine::IOError("cannot read '" + file.sourcePath +
                                      "': it shrank while read");
            }
            const auto take = static_cast<std::size_t>(std::min<std::uintmax_t>(got, size - done));
            if (archive_write_data(a.get(), buffer.data(), take) != static_cast<la_ssize_t>(take)) {
                throw engine::IOError("cannot write '" + outPath + "': " + ErrorOf(a.get()));
            }
            done += take;
        }
        if (archive_write_finish_entry(a.get()) != ARCHIVE_OK) {
            throw engine::IOError("cannot write '" + outPath + "': " + ErrorOf(a.get()));
        }
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        throw engine::IOError("cannot write '" + outPath + "': " + ErrorOf(a.get()));
    }
}

}  // namespace

void Write7z(const std::string& outPath, const std::vector<SevenZipFile>& files,
             const SevenZipOptions& options) {
    const std::string temporary = TemporarySibling(outPath);
    ScopedUtf8Locale utf8;
    try {
        WriteArchive(temporary, files, options);
        std::error_code error;
        fs::rename(temporary, outPath, error);
        if (error) {
            throw engine::IOError("cannot create '" + outPath + "': " + error.message());
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

std::string UpkNameForPackage(const std::string& packagePath) {
    std::string name = packagePath.substr(packagePath.find_last_of("/\\") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name + ".upk";
}

void MakePackage(const std::string& folder, const std::string& outPath,
                 const SevenZipOptions& options) {
    MakePackage(folder, {}, outPath, options);
}

void MakePackage(const std::string& folder, const std::vector<std::string>& fileList,
                 const std::string& outPath, const SevenZipOptions& options) {
    const std::string upkName = UpkNameForPackage(outPath);
    if (!engine::IsSafeRelativePath(upkName) || upkName == ".upk") {
        throw engine::ArgumentError("cannot name a package '" + outPath + "'");
    }
    const std::string upkPath = TemporarySibling(outPath) + ".upk";
    try {
        Compress::UPK::UG_UPKFolder::PackFolder(fileList, folder, upkPath, {});
        Write7z(outPath, {{upkName, upkPath}}, options);
    } catch (...) {
        std::error_code ignored;
        fs::remove(upkPath, ignored);
        throw;
    }
    std::error_code ignored;
    fs::remove(upkPath, ignored);
}

}  // namespace package
