// UG_Compress: the extraction pipeline. Turns packages (`.pkg`: a 7z archive holding one
// UPK archive) into the resource tree under the persistent data directory
// (UG_GameConfig::BundlePath, "<persistent>/brannic").
//
// The boot controller takes one instance from the component pool and drives it:
// - at start-up, `BeginUpdate(cb)`: reads the shipped GameConfig.ini and pkgInfo.txt,
//   then, when this installer's packages have not been extracted yet (the preference
//   FIRSTSTART is below the installer's package version, or the resource directory is
//   missing), installs the shipped configuration, copies the shipped packages brannic0.pkg,
//   brannic1.pkg, ... to the persistent directory and extracts them; otherwise extracts a
//   pending package update (a pkgInfo.txt whose version differs from UG_Config::PkgVersion);
// - after the update manager downloaded a package update, `BeginUpdate(cb, sourcePath,
//   outPath)` for the downloaded directory;
// - every frame, `Update()`, which publishes the progress while packages are extracted.
// Steps and progress are reported as UG_CompressStepEvent and UG_CompressProgressEvent
// (broadcast); the callback runs once when a run ends, with the boxed `uncompressSuccess`.
//
// What a package may write. The worker extracts only the package's UPK archive (named
// after the package, or else its only root ".upk" file) into the persistent directory,
// within the caps of package::PackageLimits; every other entry is skipped with a warning,
// so a package cannot replace GameConfig.ini, the settings database or pkgInfo.txt.
//
// Threads. Everything runs on the frame thread except the extraction itself: one
// background job (engine::BackgroundJob) per package, at most one at a time. The worker
// decompresses the package with LZMABridge into the persistent directory and unpacks the
// UPK file into the resource directory (UG_UPKFolder). A frame-stepped routine on
// UG_CoroutinerManager checks every frame whether the job is done and then starts the
// next package. The worker shares with the frame thread only the progress value (a
// lock-free atomic float) and its job's own record (the package and paths it works on,
// and whether it failed), which the frame thread reads once the job is done; the package
// list and the success flag are updated by the frame thread after that. A pipeline
// destroyed while its worker runs asks the worker to stop (checked for every block the
// decoder gives and for every entry unpacked), lets it finish on its own and never
// touches its record.
//
// Progress: each of the n packages of a batch fills 1/n of the bar, the first half while
// it is decompressed and the second while its UPK file is unpacked (by bytes, each entry
// counting 4 KiB besides its bytes, so that empty entries move the bar too).
//
// Failures: a shipped file that cannot be read in the first-start check, or a package
// list that cannot be read (a version that is no number, a package line without a blank,
// a truncated file), fails the run with LoadPkgInfoFileFail (Step_UpdateFail, callback of
// false); in the update entry, which runs the check on the caller's frame, a list read
// there raises FormatError instead. A package that cannot be decompressed or unpacked is
// deleted (unless kept, see below), drops the rest of the batch, and the run ends with
// Step_UpdateFinish and a callback of false. Preference FIRSTSTART and
// UG_Config::PkgVersion are only advanced by a run in which every package was extracted,
// so that a failed or killed extraction is tried again; the batch's packages are deleted
// only then, so that a retry (with the failed package copied or fetched again) finds the
// others and completes. Packages whose own file name holds "patch" are kept.
//
// Interrupted and repeated runs. Files are written under temporary names and renamed when
// complete (SafeTree), and the start-up entry removes the temporary files of killed runs
// from the persistent and the resource directory. A copy of a shipped package that an
// earlier run left is used only when it holds exactly the shipped bytes. A first start
// (FIRSTSTART below this installer's package version, or no resource directory) drops the
// persistent pkgInfo.txt, which belongs to updates of an earlier installer, and removes
// the resource directory or a file in its place; a file or directory where a package's
// UPK archive goes is removed before the package is extracted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/UG_ConfigUtlis.h"
#include "events/UG_EventTypes.h"
#include "package/UG_DefineCB.h"
#include "script/UG_IComponent.h"

#include "engine/core/BackgroundJob.h"
#include "engine/core/Routine.h"

namespace engine {
class WebRequest;
}

class UG_Compress : public UG_IComponent {
public:
    // Takes m_config from the component pool.
    UG_Compress();
    ~UG_Compress() override;
    UG_Compress(const UG_Compress&) = delete;
    UG_Compress& operator=(const UG_Compress&) = delete;

    // Start-up entry: removes the temporary files of killed runs, then the shipped
    // configuration (read through UG_DownLoadManager, so the rest happens on later
    // frames), Init with no root, progress 0, Step_BeginCheck, first-start check; a package
    // list that cannot be read fails the run there. InvalidOperationError while a run is
    // still extracting.
    void BeginUpdate(UG_DefineCB callback);
    // Update entry for the package directory `sourcePath`; `outPath` is not used (packages
    // are always decompressed into the persistent directory). A package list that cannot
    // be read here (a line without a blank, a version that is no number) raises
    // FormatError to the caller.
    void BeginUpdate(UG_DefineCB callback, const std::string& sourcePath,
                     const std::string& outPath);

    // Takes patchRoot and bundleInfos from the first pkgInfo.txt found: `root`/pkgInfo.txt
    // when a root is given and the file exists, else the persistent directory's copy, else
    // the shipped one (the root is then the persistent directory). outPath is always the
    // persistent directory.
    void Init(const std::optional<std::string>& root);

    // Per frame: while extracting, triggers UG_CompressProgressEvent with the progress.
    void Update();

    UG_CompressStep Step() const { return m_step; }
    // Enters `value`: sets the step and triggers UG_CompressStepEvent with it and Error().
    void SetStep(UG_CompressStep value);
    UG_CompressErrorType Error() const { return m_error; }

    // Overall progress 0..1 (-1 before the first run). The setter ignores a value equal
    // to the current one. Any thread.
    static float UnCompressFileProgress();
    static void SetUnCompressFileProgress(float value);

    // Progress callbacks of the decompression (calls with a zero argument are ignored) and
    // of the unpacker; they store the progress computed from uncompressTotalCount and the
    // length of waitUncompressFiles.
    void UnCompressCB(std::int32_t cur, std::int32_t total);
    void UnPackCB(std::int64_t fileSize, std::int64_t processSize);

    // The progress formulas: n packages in the batch, r still in the list (the one in work
    // included), a fraction `done` of the current half.
    static float DecompressProgress(std::int32_t n, std::int32_t r, double done);
    static float UnpackProgress(std::int32_t n, std::int32_t r, double done);

    // Blocks until the running worker, if any, has ended or `timeoutMs` passed; answers
    // whether no worker is running any more. For hosts that want to wait instead of
    // stepping frames idly, and for tests.
    bool WaitForWorker(int timeoutMs) const;
    // Blocks until no worker of any pipeline runs any more, including workers of destroyed
    // pipelines that were left to end on their own, or `timeoutMs` passed; answers whether
    // none runs. The wait covers every background job of the process
    // (engine::BackgroundJob::WaitForAll). For hosts shutting down, and for tests.
    static bool WaitForAllWorkers(int timeoutMs);
    // Whether a worker is running or waiting to be collected.
    bool IsExtracting() const { return expand.Valid(); }

    // Pool record: nothing to reset (the next BeginUpdate starts a new run).
    void Clear() override {}
    void Dispose(bool disposing);
    void Dispose();

    // --- Fields (plain, for the scripts) ---
    std::int32_t totalPkgDownload = 0;     // shipped packages copied so far
    std::int32_t totalPkgCount = 0;        // line 1 of the shipped pkgInfo.txt
    std::int32_t totalUnCompressed = 0;    // packages extracted so far
    std::int32_t appPkgVersion = 0;        // line 2 of the shipped pkgInfo.txt
    std::string patchRoot;                 // directory of the packages and their pkgInfo.txt
    std::string outPath;                   // where packages are decompressed: PersistentPath
    std::vector<std::string> bundleInfos;  // package lines of the pkgInfo.txt Init found
    bool uncompressSuccess = true;
    std::int32_t m_currUpdateVersion = -1;  // line 2 of patchRoot/pkgInfo.txt, -1: none
    UG_DefineCB m_cb;
    std::shared_ptr<UG_ConfigUtlis> m_config;

    // Shared by all instances: packages in the current batch, the packages still to
    // extract (full paths, in order).
    static inline std::int32_t uncompressTotalCount = 0;
    static inline std::vector<std::string> waitUncompressFiles;

private:
    struct Worker;

    // The worker's body: extracts one package, touching only its own record.
    static void RunWorker(Worker& worker, const engine::BackgroundJob::Control& control);
    // Steps once per frame until the worker's job is done.
    std::unique_ptr<engine::Routine> WatchWorker();

    void StartRun(UG_DefineCB callback);
    // Runs a step from a download callback: an error of the package lists fails the run
    // (LoadPkgInfoFileFail) instead of vanishing in the download manager's log.
    void RunStep(void (UG_Compress::*step)());
    // Whether this start installs the installer's packages: the resource directory is
    // missing (or is no directory) or FIRSTSTART is below appPkgVersion.
    bool IsFirstStart() const;
    // Drops the persistent pkgInfo.txt, which a first start does not know.
    void SupersedePackageList();
    void StartCheck();
    void ReadShippedConfig();
    void OnShippedConfig(engine::WebRequest* request, bool isDone, const std::string& url);
    void OnShippedPkgInfo(engine::WebRequest* request, bool isDone, const std::string& url);
    void FirstStartCheck();
    void OnFirstStartPkgInfo(engine::WebRequest* request, bool isDone, const std::string& url);
    void CopyShippedPackages();
    void OnShippedPackage(engine::WebRequest* request, bool isDone, const std::string& name);
    void PendingUpdate();
    void ExtractNext();
    void OnWorkerEnded();
    void Finish();
    void Fail(UG_CompressErrorType errorType);

    // Requests `url` through the download manager; `handler` runs on a later frame unless
    // this pipeline is gone by then.
    void Request(const std::string& url,
                 void (UG_Compress::*handler)(engine::WebRequest*, bool, const std::string&),
                 const std::string& tag);

    UG_CompressStep m_step = UG_CompressStep::Step_None;
    UG_CompressErrorType m_error = UG_CompressErrorType::None;
    engine::BackgroundJobOf<Worker> expand;  // the running worker
    std::int32_t m_watchRoutine = -1;        // the frame-stepped check, -1: none
    std::vector<std::string> m_extracted;    // packages of this batch extracted so far
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // guards late callbacks

    static std::atomic<float> m_nCurUnCompressFileProgress;
};
