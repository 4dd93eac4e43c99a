// UG_UPKFolder: packs a folder tree into a UPK archive and unpacks one into a directory.
//
// A UPK archive is a flat table of contents followed by the bytes of every file, without
// compression (docs/upk_format.md). The build tooling (`brannic-pack upk pack`, `pkg
// make`) packs the resource folder; on the device the extraction pipeline (UG_Compress)
// unpacks the UPK file that a package held, on its worker thread.
//
// All operations are static, keep no shared state and run on the caller's thread, except
// the Async forms, which run the job as a detached engine::BackgroundJob (a thread of its
// own, counted until it ends by BackgroundJob::WaitForAll). Progress callbacks are made on
// the thread that runs the job, once per 1024-byte chunk of entry data.
//
// Unpacking reads and checks every header before it writes anything (see
// engine::UpkToc::DecodeFrom): an archive with an absolute path, a `..` segment, a control
// character, a duplicate id or path, a file that another entry needs as its directory,
// entries that share bytes, a count, length or offset outside the file, more entries or
// bytes than package::PackageLimits allows, or that is truncated, raises
// engine::FormatError and leaves the target untouched. Entries are then written below
// the target only, never through a symbolic link, copying through a fixed buffer (or
// in-kernel), so memory does not grow with the archive or its files. Each file is written
// under a temporary name (in a staging directory at the target's root, see SafeTree) and
// renamed over its final name once complete, so a full disk, a failure or a kill leaves
// every file either as it was or complete, never truncated.
//
// Errors: a file that cannot be opened, read or written raises engine::IOError (on the
// Async forms, inside the job: it is logged and kept in the returned future); an empty
// target or a path holding a NUL byte raises engine::ArgumentError. Files already
// unpacked stay. Packing writes the archive under a temporary name and renames it at the
// end, so a failed pack leaves no archive and an earlier one intact.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/UpkFormat.h"
#include "package/UG_FileChangeInfo.h"
#include "package/UG_ProgressDelegate.h"

namespace Compress::UPK {

// Raised by an unpack whose caller asked it to stop (UG_UPKFolder::UnpackOptions).
class UnpackStopped : public engine::Error {
public:
    using Error::Error;
};

class UG_UPKFolder {
public:
    using UG_ProgressDelegate = Compress::Info::UG_ProgressDelegate;
    using UG_FileChangeInfo = Compress::Info::UG_FileChangeInfo;

    // Bytes copied per progress step.
    static constexpr std::int32_t CHUNK_SIZE = 1024;

    // One entry in memory. `data` is kept for callers that build entries themselves; the
    // packer streams file bytes and leaves it empty.
    class OneFileInfor {
    public:
        std::int32_t id = 0;
        std::int32_t startPos = 0;
        std::int32_t size = 0;
        std::int32_t pathLength = 0;
        std::string path;
        std::vector<std::uint8_t> data;
    };

    // Wraps a progress delegate for the copy loops.
    class CodeProgress {
    public:
        CodeProgress() = default;
        explicit CodeProgress(UG_ProgressDelegate progressDelegate)
            : m_progressDelegate(std::move(progressDelegate)) {}
        // Does nothing.
        void SetProgress(std::int64_t inSize, std::int64_t outSize);
        // Calls the delegate, when there is one, with (fileSize, processSize).
        void SetProgressPercent(std::int64_t fileSize, std::int64_t processSize);

    private:
        UG_ProgressDelegate m_progressDelegate;
    };

    UG_UPKFolder() = delete;

    // Packs every file below the folder `inpath` (files ending in ".meta" excepted) into
    // the archive `outpath`. Archive paths are the files' paths without `inpath`'s
    // directory part: "/root/pack" gives "pack/a.txt", "/root/pack/" gives "a.txt".
    // Files are taken in byte order of their paths (the folder walk itself has no fixed
    // order). ArgumentError for a file whose archive path the unpacker would refuse or
    // that would push the archive past 2 GiB.
    static void PackFolder(const std::string& inpath, const std::string& outpath,
                           const UG_ProgressDelegate& progress);
    // Packs the files of `fileList` (full names below `inpath`, in list order); an empty
    // list packs the whole folder.
    static void PackFolder(const std::vector<std::string>& fileList, const std::string& inpath,
                           const std::string& outpath, const UG_ProgressDelegate& progress);
    static void PackFolder(const UG_FileChangeInfo& job);

    // Unpacks the archive `inpath` below the prefix `outpath`: each entry goes to
    // `outpath` + its path (pass a directory ending in "/"). When no file exists at
    // `inpath`, the single ".upk" file of its directory is used instead (see FindUpkFile).
    static void UnPackFolder(const std::string& inpath, const std::string& outpath,
                             const UG_ProgressDelegate& progress);
    static void UnPackFolder(const UG_FileChangeInfo& job);

    // How the extraction pipeline unpacks: its caps, its stop flag and a report after every
    // entry (empty entries included, which the byte progress cannot show).
    struct UnpackOptions {
        engine::UpkLimits limits;
        // Asked before every entry and every block copied; once it answers true the
        // unpack raises UnpackStopped (the file in work is not written).
        std::function<bool()> stopRequested;
        // (entries done, entries in all, data bytes done, data bytes in all).
        std::function<void(std::int64_t, std::int64_t, std::int64_t, std::int64_t)> entryDone;
    };
    static void UnPackFolder(const std::string& inpath, const std::string& outpath,
                             const UG_ProgressDelegate& progress, const UnpackOptions& options);

    // Start the job on a new thread and return at once. The future becomes ready when the
    // job ends and holds its error, if any; dropping it does not wait.
    static std::future<void> PackFolderAsync(const std::string& inpath, const std::string& outpath,
                                             const UG_ProgressDelegate& progress);
    static std::future<void> UnPackFolderAsync(const std::string& inpath,
                                               const std::string& outpath,
                                               const UG_ProgressDelegate& progress);

    // `path` when a file exists there; otherwise the only file ending in ".upk" in the
    // directory part of `path` (up to its last "/"), when there is exactly one; otherwise
    // `path` unchanged.
    static std::string FindUpkFile(const std::string& path);
};

}  // namespace Compress::UPK
