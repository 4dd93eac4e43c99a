#include "package/UG_Compress.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Routine.h"
#include "engine/core/TextUtil.h"
#include "engine/web/WebRequest.h"
#include "events/UG_CoroutinerManager.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "package/PackageLimits.h"
#include "package/PkgInfoText.h"
#include "package/SafeTree.h"
#include "package/UG_UPKFolder.h"
#include "package/un7z/LZMABridge.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_Tools.h"

namespace fs = std::filesystem;

using Compress::UPK::UG_UPKFolder;

std::atomic<float> UG_Compress::m_nCurUnCompressFileProgress{-1.0f};
static_assert(std::atomic<float>::is_always_lock_free, "the progress must be one atomic store");

bool UG_Compress::WaitForAllWorkers(int timeoutMs) {
    return engine::BackgroundJob::WaitForAll(std::chrono::milliseconds(timeoutMs));
}

// One package in work: the record of its background job. The frame thread fills the
// inputs before the job starts; the worker writes `failed` and the frame thread reads it
// once the job is done.
struct UG_Compress::Worker {
    std::string package;
    std::string outPath;
    std::string bundlePath;
    std::string upkName;  // <package name> + UpkSuffix, copied: scripts may write the table
    package::PackageLimits limits;
    std::int32_t n = 0;
    std::int32_t r = 0;

    bool failed = false;
};

namespace {

// What one entry counts for in the unpacking half of the bar, besides its bytes: an
// archive of empty entries still moves the bar.
constexpr double ENTRY_WEIGHT_BYTES = 4096;

const UG_GameConfig& Names() {
    return UG_GameConfig::Instance();
}

// The file name of `path` without directory and extension.
std::string StemOf(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

// pkgInfo.txt is a few short lines; anything much larger is not one.
constexpr std::uint64_t MAX_PKG_INFO_BYTES = 1 << 20;

std::string ReadText(const std::string& path) {
    return engine::ReadWholeFile(path, MAX_PKG_INFO_BYTES);
}

std::string LineAt(const std::vector<std::string>& lines, std::size_t index,
                   const std::string& file) {
    if (index >= lines.size()) {
        throw engine::FormatError(file + " has no line " + std::to_string(index + 1));
    }
    return lines[index];
}

std::string BodyText(engine::WebRequest& request) {
    const auto& body = request.ReceivedData();
    return std::string(body.begin(), body.end());
}

// Removes whatever sits at `path`: a file, a link or a directory with everything in it.
// Only for the names the pipeline itself owns (the resource directory, a UPK file).
void RemoveEitherKind(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Removes a package file (never a directory, whatever a name table or a package list says).
void RemovePackage(const std::string& path) {
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(path, ignored))) {
        fs::remove(path, ignored);
    }
}

bool IsDirectory(const std::string& path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

// Packages named like "..._patch.pkg" stay after their extraction; the rule looks at the
// package's own name, never at the directories it lies in.
bool IsKeptPackage(const std::string& package) {
    return package.substr(package.find_last_of("/\\") + 1).find("patch") != std::string::npos;
}

// Whether the file at `path` holds exactly `bytes`.
bool HoldsBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    try {
        engine::UniqueFd fd = engine::OpenForReading(path);
        if (engine::RegularFileSize(fd.Get(), path) != bytes.size()) {
            return false;
        }
        std::vector<char> buffer(1 << 20);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t want = std::min(buffer.size(), bytes.size() - done);
            if (engine::ReadFully(fd.Get(), buffer.data(), want, path) != want ||
                std::memcmp(buffer.data(), bytes.data() + done, want) != 0) {
                return false;
            }
            done += want;
        }
        return true;
    } catch (const engine::IOError&) {
        return false;
    }
}

void TriggerProgress(float progress) {
    UG_EventManager::Instance().Trigger(UG_CompressProgressEvent::Get().Reset(progress),
                                        UG_EventManager::BROADCAST);
}

}  // namespace

void UG_Compress::RunWorker(Worker& w, const engine::BackgroundJob::Control& control) {
    const auto stopped = [&control] { return control.StopRequested(); };
    const LZMABridge::Callback onDecompress =
        LZMABridge::Callback::Make(&w, nullptr, [&w](std::int32_t cur, std::int32_t total) {
            if (cur == 0 || total == 0) {
                return;
            }
            SetUnCompressFileProgress(DecompressProgress(
                w.n, w.r, static_cast<double>(cur) / static_cast<double>(total)));
        });
    // Whatever an earlier run left where the UPK goes (a directory of that name would fail
    // every extraction) is removed first; the name must be a plain file name of its own.
    const std::string upk = w.outPath + w.upkName;
    if (!engine::IsSafeRelativePath(w.upkName) ||
        w.upkName.find_first_of("/\\") != std::string::npos || upk == w.bundlePath) {
        engine::Log::ErrorFormat("cannot extract {0}: '{1}' is no name for its UPK archive",
                                 w.package, engine::PrintableText(w.upkName));
        w.failed = true;
        return;
    }
    RemoveEitherKind(upk);
    package::Un7zOptions options;
    options.maxBytes = w.limits.maxExtractedBytes;
    options.maxEntries = w.limits.maxEntries;
    options.upkName = w.upkName;
    options.stopRequested = stopped;
    const std::int32_t result =
        LZMABridge::lzmaExtract(w.package, w.outPath, onDecompress, options);
    bool failed = result != UN7Z_OK;
    if (result == UN7Z_OK && !stopped()) {
        UG_UPKFolder::UnpackOptions unpack;
        unpack.limits = w.limits.ForUpk();
        unpack.stopRequested = stopped;
        unpack.entryDone = [&w](std::int64_t entriesDone, std::int64_t entries,
                                std::int64_t bytesDone, std::int64_t bytes) {
            const double work = static_cast<double>(bytes) + ENTRY_WEIGHT_BYTES * entries;
            const double done = static_cast<double>(bytesDone) + ENTRY_WEIGHT_BYTES * entriesDone;
            SetUnCompressFileProgress(UnpackProgress(w.n, w.r, work > 0 ? done / work : 1.0));
        };
        const Compress::Info::UG_ProgressDelegate onUnpack =
            Compress::Info::UG_ProgressDelegate::Make(
                &w, nullptr, [&w](std::int64_t fileSize, std::int64_t processSize) {
                    SetUnCompressFileProgress(UnpackProgress(
                        w.n, w.r,
                        static_cast<double>(processSize) / static_cast<double>(fileSize)));
                });
        try {
            // A file where the resource directory goes is removed by the first-start check.
            std::error_code error;
            fs::create_directories(w.bundlePath + "/", error);
            if (error) {
                throw engine::IOError("cannot create '" + w.bundlePath + "/': " + error.message());
            }
            UG_UPKFolder::UnPackFolder(upk, w.bundlePath + "/", onUnpack, unpack);
        } catch (const Compress::UPK::UnpackStopped&) {
        } catch (const std::exception& error) {
            engine::Log::ErrorFormat("unpacking {0} failed: {1}", upk, error.what());
            failed = true;
        }
    }
    // A stopped worker leaves every file alone: a newer run may be using them. The
    // package itself stays until its whole batch is extracted (the frame thread drops it).
    if (!stopped() && result == UN7Z_OK) {
        RemoveEitherKind(upk);
    }
    // An error leaving this function fails the package too: the job logs it and keeps it.
    w.failed = failed || stopped();
}

std::unique_ptr<engine::Routine> UG_Compress::WatchWorker() {
    // Deleted by the destructor, so it never outlives this pipeline.
    return std::make_unique<engine::FunctionRoutine>(
        [this](std::shared_ptr<engine::YieldInstruction>&) { return !expand.IsDone(); });
}

UG_Compress::UG_Compress() : m_config(UG_ComponentPool::Acquire<UG_ConfigUtlis>()) {
    patchRoot = Names().PersistentPath;
    outPath = Names().PersistentPath;
}

UG_Compress::~UG_Compress() {
    if (m_watchRoutine != -1 && UG_CoroutinerManager::HasInstance()) {
        UG_CoroutinerManager::Instance().DeleteCoroutine(m_watchRoutine);
    }
    // A running worker is asked to stop and left to end on its own (the job's handle does
    // that as it goes); its record is its own.
}

float UG_Compress::UnCompressFileProgress() {
    return m_nCurUnCompressFileProgress.load(std::memory_order_acquire);
}

void UG_Compress::SetUnCompressFileProgress(float value) {
    if (m_nCurUnCompressFileProgress.load(std::memory_order_relaxed) != value) {
        m_nCurUnCompressFileProgress.store(value, std::memory_order_release);
    }
}

float UG_Compress::DecompressProgress(std::int32_t n, std::int32_t r, double done) {
    const double share = n > 0 ? 1.0 / n : 1.0;
    const double base = n > 0 ? share * (n - r) : 0.0;
    return static_cast<float>(base + done * share * 0.5);
}

float UG_Compress::UnpackProgress(std::int32_t n, std::int32_t r, double done) {
    const double share = n > 0 ? 1.0 / n : 1.0;
    const double base = n > 0 ? share * (n - r) : 0.0;
    return static_cast<float>(base + share * 0.5 + done * share * 0.5);
}

void UG_Compress::UnCompressCB(std::int32_t cur, std::int32_t total) {
    if (cur == 0 || total == 0) {
        return;
    }
    SetUnCompressFileProgress(DecompressProgress(
        uncompressTotalCount, static_cast<std::int32_t>(waitUncompressFiles.size()),
        static_cast<double>(cur) / static_cast<double>(total)));
}

void UG_Compress::UnPackCB(std::int64_t fileSize, std::int64_t processSize) {
    if (fileSize == 0) {
        return;
    }
    SetUnCompressFileProgress(
        UnpackProgress(uncompressTotalCount, static_cast<std::int32_t>(waitUncompressFiles.size()),
                       static_cast<double>(processSize) / static_cast<double>(fileSize)));
}

void UG_Compress::SetStep(UG_CompressStep value) {
    m_step = value;
    UG_EventManager::Instance().Trigger(UG_CompressStepEvent::Get().Reset(value, m_error),
                                        UG_EventManager::BROADCAST);
}

void UG_Compress::Init(const std::optional<std::string>& root) {
    const UG_GameConfig& names = Names();
    std::string file;
    if (root && fs::exists(*root + "/" + names.PkgInfoName)) {
        patchRoot = *root;
        file = *root + "/" + names.PkgInfoName;
    } else {
        patchRoot = names.PersistentPath;
        if (fs::exists(names.PkgTextPersistentPath)) {
            file = names.PkgTextPersistentPath;
        } else if (fs::exists(names.PkgTextStreamPath)) {
            file = names.PkgTextStreamPath;
        }
    }
    bundleInfos.clear();
    if (!file.empty()) {
        const std::vector<std::string> lines = engine::SplitLines(ReadText(file));
        if (lines.size() > 3) {
            bundleInfos.assign(lines.begin() + 3, lines.end());
        }
    }
    outPath = names.PersistentPath;
}

void UG_Compress::StartRun(UG_DefineCB callback) {
    if (expand.Valid()) {
        throw engine::InvalidOperationError("UG_Compress: a run is still extracting packages");
    }
    m_cb = std::move(callback);
    m_error = UG_CompressErrorType::None;
    uncompressSuccess = true;
    m_currUpdateVersion = -1;
    m_extracted.clear();
}

void UG_Compress::BeginUpdate(UG_DefineCB callback) {
    StartRun(std::move(callback));
    // What killed runs left: temporary copies of packages and UPK files, and the staging
    // directories of unpacks. Nothing else writes there before the pipeline starts.
    const int swept = package::SafeTree::SweepTemporaryFiles(Names().PersistentPath) +
                      package::SafeTree::SweepTemporaryFiles(Names().BundlePath);
    if (swept > 0) {
        engine::Log::InfoFormat("removed {0} temporary files of interrupted runs", swept);
    }
    const std::string url =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_StreamingPath, Names().ConfigName);
    Request(url, &UG_Compress::OnShippedConfig, url);
}

void UG_Compress::BeginUpdate(UG_DefineCB callback, const std::string& sourcePath,
                              const std::string& /*outPath: always the persistent directory*/) {
    StartRun(std::move(callback));
    Init(sourcePath);
    SetUnCompressFileProgress(0.0f);
    TriggerProgress(0.0f);
    SetStep(UG_CompressStep::Step_BeginCheck);
    FirstStartCheck();
}

void UG_Compress::Request(const std::string& url,
                          void (UG_Compress::*handler)(engine::WebRequest*, bool,
                                                       const std::string&),
                          const std::string& tag) {
    std::weak_ptr<int> alive = m_alive;
    UG_DownLoadManager::Instance().RequestUWRFile(
        url, [this, alive, handler, tag](engine::WebRequest* request, bool isDone) {
            if (alive.expired()) {
                return;
            }
            (this->*handler)(request, isDone, tag);
        });
}

void UG_Compress::OnShippedConfig(engine::WebRequest* request, bool isDone,
                                  const std::string& url) {
    if (!isDone || request == nullptr) {
        engine::Log::ErrorFormat("{0} is null", url);
        return;
    }
    const UG_GameConfig& names = Names();
    try {
        m_config->Init(request->ReceivedData(),
                       UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath,
                                                 names.ConfigName));
        engine::Prefs::SetInt(names.RESVERSION, m_config->GetInt(names.GameData, names.ResVersion));
    } catch (const engine::Error& error) {
        engine::Log::ErrorFormat("{0} cannot be used: {1}", url, error.what());
        return;
    }
    const std::string pkgInfo =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_StreamingPath, names.PkgInfoName);
    Request(pkgInfo, &UG_Compress::OnShippedPkgInfo, pkgInfo);
}

void UG_Compress::RunStep(void (UG_Compress::*step)()) {
    try {
        (this->*step)();
    } catch (const engine::Error& error) {
        engine::Log::ErrorFormat("the extraction cannot go on: {0}", error.what());
        Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
    }
}

bool UG_Compress::IsFirstStart() const {
    const UG_GameConfig& names = Names();
    return !IsDirectory(names.BundlePath) ||
           engine::Prefs::GetInt(names.FIRSTSTART, 0) < appPkgVersion;
}

void UG_Compress::SupersedePackageList() {
    const std::string& list = Names().PkgTextPersistentPath;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(list, error))) {
        return;
    }
    engine::Log::WarningFormat(
        "{0} belongs to updates of an earlier installer; this installer's first start drops it",
        list);
    RemoveEitherKind(list);
    if (patchRoot == Names().PersistentPath) {
        bundleInfos.clear();
    }
}

void UG_Compress::StartCheck() {
    // A first start installs this installer's files: an update list left by an earlier
    // installer would count as pending, name packages long gone and be applied over the
    // new files.
    if (IsFirstStart()) {
        SupersedePackageList();
    }
    Init(std::nullopt);
    SetUnCompressFileProgress(0.0f);
    TriggerProgress(0.0f);
    SetStep(UG_CompressStep::Step_BeginCheck);
    FirstStartCheck();
}

void UG_Compress::OnShippedPkgInfo(engine::WebRequest* request, bool isDone,
                                   const std::string& url) {
    if (!isDone || request == nullptr) {
        engine::Log::ErrorFormat("{0} is null", url);
    } else {
        try {
            const std::vector<std::string> lines = engine::SplitLines(BodyText(*request));
            const std::int32_t count = package::ParseInt32(LineAt(lines, 0, url), url);
            const std::int32_t version = package::ParseInt32(LineAt(lines, 1, url), url);
            totalPkgCount = count;
            appPkgVersion = version;
        } catch (const engine::Error& error) {
            engine::Log::ErrorFormat("{0} cannot be used: {1}", url, error.what());
        }
    }
    RunStep(&UG_Compress::StartCheck);
}

void UG_Compress::FirstStartCheck() {
    const UG_GameConfig& names = Names();
    const std::int32_t oldVersion = engine::Prefs::GetInt(names.FIRSTSTART, 0);
    engine::Log::InfoFormat("CompressVersion: oldVersion:{0} appPkgVersion:{1}", oldVersion,
                            appPkgVersion);
    if (!IsFirstStart()) {
        PendingUpdate();
        return;
    }
    SupersedePackageList();
    m_config->Save();
    UG_Config::SetConfig(m_config);
    UG_EventManager::Instance().Trigger(UG_FristCompressEvent::Get().Reset(),
                                        UG_EventManager::BROADCAST);
    // The resource directory, or whatever sits in its place (a file of that name would
    // fail every later start).
    RemoveEitherKind(names.BundlePath);
    const std::string pkgInfo =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_StreamingPath, names.PkgInfoName);
    Request(pkgInfo, &UG_Compress::OnFirstStartPkgInfo, pkgInfo);
}

void UG_Compress::OnFirstStartPkgInfo(engine::WebRequest* request, bool isDone,
                                      const std::string& url) {
    if (!isDone || request == nullptr) {
        Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
        return;
    }
    try {
        totalPkgCount =
            package::ParseInt32(LineAt(engine::SplitLines(BodyText(*request)), 0, url), url);
    } catch (const engine::Error& error) {
        engine::Log::ErrorFormat("{0} cannot be used: {1}", url, error.what());
        Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
        return;
    }
    RunStep(&UG_Compress::CopyShippedPackages);
}

void UG_Compress::CopyShippedPackages() {
    if (totalPkgDownload >= totalPkgCount) {
        PendingUpdate();
        return;
    }
    const UG_GameConfig& names = Names();
    const std::string name = names.Bundle + std::to_string(totalPkgDownload) + names.PkgSuffix;
    Request(UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_StreamingPath, name),
            &UG_Compress::OnShippedPackage, name);
}

void UG_Compress::OnShippedPackage(engine::WebRequest* request, bool isDone,
                                   const std::string& name) {
    if (!isDone || request == nullptr) {
        Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
        return;
    }
    const std::string target = patchRoot + "/" + StemOf(name) + Names().PkgSuffix;
    // A copy an earlier run left (one that failed or was killed, maybe of an older
    // installer) is used only when it holds exactly the shipped bytes.
    const std::vector<std::uint8_t>& bytes = request->ReceivedData();
    std::error_code exists;
    if (fs::exists(fs::symlink_status(target, exists)) && !HoldsBytes(target, bytes)) {
        engine::Log::WarningFormat("{0} differs from the shipped {1}; it is copied again", target,
                                   name);
        RemovePackage(target);
    }
    if (!fs::exists(fs::symlink_status(target, exists))) {
        try {
            // Written atomically: a copy cut short by a crash would otherwise stay.
            UG_Tools::CopyByteToFile(bytes, target);
        } catch (const engine::Error& error) {
            engine::Log::ErrorFormat("{0} cannot be written: {1}", target, error.what());
            Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
            return;
        }
    }
    waitUncompressFiles.push_back(target);
    ++totalPkgDownload;
    RunStep(&UG_Compress::CopyShippedPackages);
}

void UG_Compress::PendingUpdate() {
    const std::string file = patchRoot + "/" + Names().PkgInfoName;
    bool pending = false;
    if (fs::exists(file)) {
        m_currUpdateVersion =
            package::ParseInt32(LineAt(engine::SplitLines(ReadText(file)), 1, file), file);
        pending = m_currUpdateVersion != UG_Config::PkgVersion();
    }
    if (pending) {
        SetStep(UG_CompressStep::Step_UnCompressFile);
        for (const std::string& line : bundleInfos) {
            waitUncompressFiles.push_back(patchRoot + "/" + package::PackageNameOfLine(line) +
                                          Names().PkgSuffix);
        }
        uncompressTotalCount = static_cast<std::int32_t>(waitUncompressFiles.size());
        if (uncompressTotalCount == 0) {
            ExtractNext();
            return;
        }
    } else {
        uncompressTotalCount = static_cast<std::int32_t>(waitUncompressFiles.size());
    }
    SetStep(UG_CompressStep::Step_UnCompressFile);
    ExtractNext();
}

void UG_Compress::ExtractNext() {
    if (waitUncompressFiles.empty()) {
        expand = {};
        Finish();
        return;
    }
    Worker worker;
    worker.package = waitUncompressFiles.front();
    worker.outPath = outPath;
    worker.bundlePath = Names().BundlePath;
    worker.upkName = StemOf(worker.package) + Names().UpkSuffix;
    worker.limits = package::PackageLimits::Current();
    worker.n = uncompressTotalCount;
    worker.r = static_cast<std::int32_t>(waitUncompressFiles.size());
    const std::string name = "extracting " + worker.package;
    expand = engine::BackgroundJobOf<Worker>::Start(name, std::move(worker), &RunWorker);
    m_watchRoutine = UG_CoroutinerManager::Instance().StartCoroutine(
        WatchWorker(), UG_CoroutinerManager::CompletionAction::Make(this, nullptr, [this] {
            m_watchRoutine = -1;
            OnWorkerEnded();
        }));
}

void UG_Compress::OnWorkerEnded() {
    const engine::BackgroundJobOf<Worker> job = std::move(expand);
    const Worker& worker = job.Result();
    if (worker.failed || job.Error() != nullptr) {
        // The package that failed is dropped, so that the next run copies or downloads it
        // again instead of failing on the same bytes; the packages extracted before it
        // and those after it stay for that run, which extracts the whole batch again.
        if (!IsKeptPackage(worker.package)) {
            RemovePackage(worker.package);
        }
        waitUncompressFiles.clear();
        uncompressSuccess = false;
    } else {
        m_extracted.push_back(worker.package);
        const auto it =
            std::find(waitUncompressFiles.begin(), waitUncompressFiles.end(), worker.package);
        if (it != waitUncompressFiles.end()) {
            waitUncompressFiles.erase(it);
        }
        ++totalUnCompressed;
    }
    ExtractNext();
}

void UG_Compress::Finish() {
    if (uncompressSuccess) {
        engine::Prefs::SetInt(Names().FIRSTSTART, appPkgVersion);
        if (m_currUpdateVersion != -1) {
            UG_Config::SetPkgVersion(m_currUpdateVersion);
        }
        // Only now, with the batch recorded as done, are its packages dropped: a batch that
        // fails or is killed half-way finds them all again on its next run.
        for (const std::string& package : m_extracted) {
            if (!IsKeptPackage(package)) {
                RemovePackage(package);
            }
        }
    }
    m_extracted.clear();
    SetUnCompressFileProgress(1.0f);
    TriggerProgress(1.0f);
    SetStep(UG_CompressStep::Step_UpdateFinish);
    if (m_cb) {
        m_cb(std::any(uncompressSuccess));
    }
}

void UG_Compress::Fail(UG_CompressErrorType errorType) {
    m_error = errorType;
    // The callback hears of the failure too, not only the step event.
    uncompressSuccess = false;
    m_step = UG_CompressStep::Step_UpdateFail;
    if (m_cb) {
        m_cb(std::any(uncompressSuccess));
    }
    UG_EventManager::Instance().Trigger(UG_CompressStepEvent::Get().Reset(m_step, m_error),
                                        UG_EventManager::BROADCAST);
}

void UG_Compress::Update() {
    if (m_step == UG_CompressStep::Step_UnCompressFile) {
        TriggerProgress(UnCompressFileProgress());
    }
}

bool UG_Compress::WaitForWorker(int timeoutMs) const {
    return expand.WaitFor(std::chrono::milliseconds(timeoutMs));
}

void UG_Compress::Dispose(bool /*disposing*/) {}

void UG_Compress::Dispose() {
    Dispose(true);
}
