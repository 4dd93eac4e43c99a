#include "package/UG_UPKFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "engine/core/UpkFormat.h"
#include "package/PackageLimits.h"
#include "package/SafeTree.h"

namespace fs = std::filesystem;

namespace Compress::UPK {

namespace {

// Bytes copied per step (the in-kernel copy takes them in one call, the buffered one in
// 64 KiB pieces); a multiple of the progress chunk.
constexpr std::size_t COPY_BLOCK = 1 << 20;

static_assert(COPY_BLOCK % UG_UPKFolder::CHUNK_SIZE == 0);

std::string Replace(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool HasSeparator(std::string_view path) {
    return path.find_first_of("/\\") != std::string_view::npos;
}

// Reports each finished 1024-byte chunk of one entry as (total, done over all entries).
class ChunkReporter {
public:
    ChunkReporter(UG_UPKFolder::CodeProgress& progress, std::int64_t total, std::int64_t base,
                  std::int64_t size)
        : m_progress(progress), m_total(total), m_base(base), m_size(size) {}

    void Copied(std::int64_t copied) {
        while (m_reported + UG_UPKFolder::CHUNK_SIZE <= copied) {
            m_reported += UG_UPKFolder::CHUNK_SIZE;
            m_progress.SetProgressPercent(m_total, m_base + m_reported);
        }
        if (copied == m_size && m_reported < m_size) {
            m_reported = m_size;
            m_progress.SetProgressPercent(m_total, m_base + m_reported);
        }
    }

private:
    UG_UPKFolder::CodeProgress& m_progress;
    std::int64_t m_total;
    std::int64_t m_base;
    std::int64_t m_size;
    std::int64_t m_reported = 0;
};

// Splits a target prefix into the directory the writes are rooted at and the text that
// every entry path is appended to.
void SplitPrefix(const std::string& outpath, std::string* root, std::string* prefix) {
    const std::size_t slash = outpath.find_last_of('/');
    if (slash == std::string::npos) {
        root->clear();
        *prefix = outpath;
    } else {
        *root = outpath.substr(0, slash + 1);
        *prefix = outpath.substr(slash + 1);
    }
}

// ArgumentError for a path the system calls would read differently: one holding a NUL
// byte, which they would cut short.
void RequireWholePath(const std::string& path, const char* what) {
    if (path.find('\0') != std::string::npos) {
        throw engine::ArgumentError(std::string("the ") + what + " '" +
                                    engine::PrintableText(path) + "' holds a NUL byte");
    }
}

void CreateDirectoriesOf(const std::string& directory) {
    if (directory.empty()) {
        return;
    }
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        throw engine::IOError("cannot create directory '" + directory + "': " + error.message());
    }
}

void Pack(const std::vector<std::string>& fileList, const std::string& inpath,
          const std::string& outpath, const UG_UPKFolder::UG_ProgressDelegate& delegate) {
    RequireWholePath(inpath, "folder");
    RequireWholePath(outpath, "archive");
    for (const std::string& name : fileList) {
        RequireWholePath(name, "file");
    }
    UG_UPKFolder::CodeProgress progress(delegate);
    const std::string normalizedIn = Replace(inpath, '\\', '/');
    const std::size_t slash = normalizedIn.find_last_of('/');
    const std::string strip =
        slash == std::string::npos ? std::string() : normalizedIn.substr(0, slash + 1);

    std::vector<std::string> names;
    if (!fileList.empty()) {
        names = fileList;
    } else {
        engine::Log::Info("遍历文件夹 " + inpath);
        std::error_code error;
        fs::recursive_directory_iterator walk(inpath, error);
        if (error) {
            throw engine::IOError("cannot list folder '" + inpath + "': " + error.message());
        }
        for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
            if (error) {
                break;
            }
            std::error_code typeError;
            if (walk->is_regular_file(typeError)) {
                names.push_back(walk->path().string());
            }
        }
        if (error) {
            throw engine::IOError("cannot list folder '" + inpath + "': " + error.message());
        }
        std::sort(names.begin(), names.end());
    }

    std::vector<std::string> sources;
    std::vector<std::pair<std::string, std::int64_t>> files;
    for (const std::string& name : names) {
        if (name.ends_with(".meta")) {
            continue;
        }
        std::string path = Replace(name, '\\', '/');
        if (!strip.empty()) {
            if (!path.starts_with(strip)) {
                throw engine::ArgumentError("cannot pack '" + name + "': it is not below '" +
                                            strip + "'");
            }
            path.erase(0, strip.size());
        }
        std::error_code error;
        const auto size = fs::file_size(name, error);
        if (error) {
            throw engine::IOError("cannot open '" + name + "': " + error.message());
        }
        if (size > static_cast<std::uintmax_t>(engine::UPK_MAX_SIZE)) {
            throw engine::ArgumentError("cannot pack '" + name + "': larger than 2 GiB");
        }
        sources.push_back(name);
        files.emplace_back(std::move(path), static_cast<std::int64_t>(size));
    }
    const engine::UpkToc toc =
        engine::UpkToc::LayOut(files, package::PackageLimits::Current().ForUpk());
    for (const engine::UpkEntry& entry : toc.entries) {
        engine::Log::InfoFormat("{0} : {1} 文件大小: {2}", entry.id, entry.path, entry.size);
    }
    engine::Log::Info("文件数量 : " + std::to_string(toc.entries.size()));
    engine::Log::Info("文件总大小 : " + std::to_string(toc.totalSize));
    std::string headers;
    headers.reserve(static_cast<std::size_t>(toc.headersEnd));
    toc.EncodeTo(&headers);

    std::string outDir;
    std::string outName;
    SplitPrefix(outpath, &outDir, &outName);
    package::SafeTree tree(outDir);
    package::SafeTree::PendingFile pending = tree.CreatePending(outName);
    try {
        engine::WriteFully(pending.fd.Get(), headers.data(), headers.size(), outpath);
        std::int64_t done = 0;
        for (std::size_t i = 0; i < toc.entries.size(); ++i) {
            const engine::UpkEntry& entry = toc.entries[i];
            if (entry.size == 0) {
                continue;
            }
            engine::UniqueFd in = engine::OpenForReading(sources[i]);
            ChunkReporter reporter(progress, toc.totalSize, done, entry.size);
            engine::CopyFileRange(in.Get(), 0, entry.size, pending.fd.Get(), COPY_BLOCK, sources[i],
                                  outpath, [&](std::int64_t copied) { reporter.Copied(copied); });
            done += entry.size;
        }
        tree.Commit(pending);
    } catch (...) {
        package::SafeTree::Discard(pending);
        throw;
    }
    engine::Log::Info("打包完成");
}

void Unpack(const std::string& inpath, const std::string& outpath,
            const UG_UPKFolder::UG_ProgressDelegate& delegate,
            const UG_UPKFolder::UnpackOptions& options) {
    RequireWholePath(inpath, "archive");
    RequireWholePath(outpath, "target");
    if (outpath.empty()) {
        throw engine::ArgumentError("cannot unpack '" + engine::PrintableText(inpath) +
                                    "' into an empty target: give a directory ending in '/'");
    }
    const auto stopped = [&options] { return options.stopRequested && options.stopRequested(); };
    UG_UPKFolder::CodeProgress progress(delegate);
    const std::string archive = UG_UPKFolder::FindUpkFile(inpath);
    engine::UniqueFd archiveFd = engine::OpenForReading(archive);
    engine::FileByteSource source(archiveFd.Get(), archive);
    const engine::UpkToc toc = engine::UpkToc::DecodeFrom(source, options.limits);

    std::string root;
    std::string prefix;
    SplitPrefix(outpath, &root, &prefix);
    for (const engine::UpkEntry& entry : toc.entries) {
        const std::string problem = engine::CheckRelativePath(prefix + entry.path);
        if (!problem.empty()) {
            throw engine::ArgumentError("cannot unpack '" + engine::PrintableText(entry.path) +
                                        "' below '" + engine::PrintableText(outpath) +
                                        "': " + problem);
        }
    }

    std::optional<package::SafeTree> tree;
    const auto entries = static_cast<std::int64_t>(toc.entries.size());
    std::int64_t done = 0;
    std::int64_t entriesDone = 0;
    for (const engine::UpkEntry& entry : toc.entries) {
        if (stopped()) {
            throw UnpackStopped("unpacking '" + archive + "' stopped on request");
        }
        const std::string relative = prefix + entry.path;
        if (HasSeparator(entry.path)) {
            if (!tree) {
                CreateDirectoriesOf(root);
                tree.emplace(root);
            }
            tree->CreateDirectories(relative.substr(0, relative.find_last_of("/\\")));
        } else if (!tree) {
            tree.emplace(root);
        }
        const std::string target = engine::PrintableText(root + relative);
        package::SafeTree::PendingFile file = tree->CreateStaged(relative);
        try {
            ChunkReporter reporter(progress, toc.totalSize, done, entry.size);
            engine::CopyFileRange(
                archiveFd.Get(), entry.startPos, entry.size, file.fd.Get(), COPY_BLOCK, archive,
                target,
                [&](std::int64_t copied) {
                    if (stopped()) {
                        throw UnpackStopped("unpacking '" + archive + "' stopped on request");
                    }
                    reporter.Copied(copied);
                },
                engine::CopyMethod::Buffered);
            tree->Commit(file);
        } catch (...) {
            package::SafeTree::Discard(file);
            throw;
        }
        done += entry.size;
        ++entriesDone;
        if (options.entryDone) {
            options.entryDone(entriesDone, entries, done, toc.totalSize);
        }
    }
    engine::Log::Info("解包完成");
}

UG_UPKFolder::UnpackOptions DefaultUnpackOptions() {
    UG_UPKFolder::UnpackOptions options;
    options.limits = package::PackageLimits::Current().ForUpk();
    return options;
}

// Runs `job` as a detached background job; its promise is the job's own result record,
// read through the returned future. The job logs an error as "<what> failed: ...".
template <typename Job>
std::future<void> RunDetached(Job job, const char* what) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> result = promise->get_future();
    engine::BackgroundJob::Start(what, [promise, job = std::move(job)](
                                           const engine::BackgroundJob::Control&) {
        try {
            job();
        } catch (...) {
            promise->set_exception(std::current_exception());
            throw;
        }
        promise->set_value();
    }).Detach();
    return result;
}

}  // namespace

void UG_UPKFolder::CodeProgress::SetProgress(std::int64_t, std::int64_t) {}

void UG_UPKFolder::CodeProgress::SetProgressPercent(std::int64_t fileSize,
                                                    std::int64_t processSize) {
    if (m_progressDelegate) {
        m_progressDelegate(fileSize, processSize);
    }
}

void UG_UPKFolder::PackFolder(const std::string& inpath, const std::string& outpath,
                              const UG_ProgressDelegate& progress) {
    Pack({}, inpath, outpath, progress);
}

void UG_UPKFolder::PackFolder(const std::vector<std::string>& fileList, const std::string& inpath,
                              const std::string& outpath, const UG_ProgressDelegate& progress) {
    Pack(fileList, inpath, outpath, progress);
}

void UG_UPKFolder::PackFolder(const UG_FileChangeInfo& job) {
    Pack(job.fileList, job.inpath, job.outpath, job.progressDelegate);
}

void UG_UPKFolder::UnPackFolder(const std::string& inpath, const std::string& outpath,
                                const UG_ProgressDelegate& progress) {
    Unpack(inpath, outpath, progress, DefaultUnpackOptions());
}

void UG_UPKFolder::UnPackFolder(const std::string& inpath, const std::string& outpath,
                                const UG_ProgressDelegate& progress, const UnpackOptions& options) {
    Unpack(inpath, outpath, progress, options);
}

void UG_UPKFolder::UnPackFolder(const UG_FileChangeInfo& job) {
    Unpack(job.inpath, job.outpath, job.progressDelegate, DefaultUnpackOptions());
}

std::future<void> UG_UPKFolder::PackFolderAsync(const std::string& inpath,
                                                const std::string& outpath,
                                                const UG_ProgressDelegate& progress) {
    return RunDetached([inpath, outpath, progress] { Pack({}, inpath, outpath, progress); },
                       "packing");
}

std::future<void> UG_UPKFolder::UnPackFolderAsync(const std::string& inpath,
                                                  const std::string& outpath,
                                                  const UG_ProgressDelegate& progress) {
    return RunDetached(
        [inpath, outpath, progress] { Unpack(inpath, outpath, progress, DefaultUnpackOptions()); },
        "unpacking");
}

std::string UG_UPKFolder::FindUpkFile(const std::string& path) {
    std::error_code error;
    if (fs::exists(path, error)) {
        return path;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string found;
    int count = 0;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.ends_with(".upk") && it->is_regular_file(typeError)) {
            ++count;
            found = slash == std::string::npos ? name : directory + name;
        }
    }
    return count == 1 ? found : path;
}

}  // namespace Compress::UPK
