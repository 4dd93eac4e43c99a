#include "package/UG_Compress.h"

#include <chrono>
#include <filesystem>

#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/Routine.h"
#include "engine/web/WebRequest.h"
#include "events/UG_CoroutinerManager.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "package/PkgInfoText.h"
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
    std::string upkSuffix;  // copied: scripts may write the name table meanwhile
    std::int32_t n = 0;
    std::int32_t r = 0;

    bool failed = false;
};

namespace {

// Thrown from the unpacker's progress callback when the worker is asked to stop.
struct StopRequested {};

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

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void TriggerProgress(float progress) {
    UG_EventManager::Instance().Trigger(UG_CompressProgressEvent::Get().Reset(progress),
                                        UG_EventManager::BROADCAST);
}

}  // namespace

void UG_Compress::RunWorker(Worker& w, const engine::BackgroundJob::Control& control) {
    const auto stopped = [&control] { return control.StopRequested(); };
    bool failed = false;
    const LZMABridge::Callback onDecompress = LZMABridge::Callback::Make(
        &w, nullptr, [&w, &stopped](std::int32_t cur, std::int32_t total) {
            if (cur == 0 || total == 0 || stopped()) {
                return;
            }
            SetUnCompressFileProgress(DecompressProgress(
                w.n, w.r, static_cast<double>(cur) / static_cast<double>(total)));
        });
    const std::int32_t result = LZMABridge::lzmaExtract(w.package, w.outPath, onDecompress);
    const std::string upk = w.outPath + StemOf(w.package) + w.upkSuffix;
    if (result != 0) {
        engine::Log::ErrorFormat("extract7z {0} failed with {1}", w.package, result);
        failed = true;
    } else if (!stopped()) {
        const Compress::Info::UG_ProgressDelegate onUnpack =
            Compress::Info::UG_ProgressDelegate::Make(
                &w, nullptr, [&w, &stopped](std::int64_t fileSize, std::int64_t processSize) {
                    if (stopped()) {
                        throw StopRequested{};
                    }
                    SetUnCompressFileProgress(UnpackProgress(
                        w.n, w.r,
                        static_cast<double>(processSize) / static_cast<double>(fileSize)));
                });
        try {
            std::error_code error;
            fs::create_directories(w.bundlePath + "/", error);
            if (error) {
                throw engine::IOError("cannot create '" + w.bundlePath + "/': " + error.message());
            }
            UG_UPKFolder::UnPackFolder(upk, w.bundlePath + "/", onUnpack);
        } catch (const StopRequested&) {
        } catch (const std::exception& error) {
            engine::Log::ErrorFormat("unpacking {0} failed: {1}", upk, error.what());
            failed = true;
        }
    }
    // A stopped worker leaves every file alone: a newer run may be using them.
    if (!stopped()) {
        if (result == 0) {
            RemoveQuietly(UG_UPKFolder::FindUpkFile(upk));
        }
        // A package that failed is dropped too, so that the next run copies or
        // downloads it again instead of failing on the same bytes.
        if (w.package.find("patch") == std::string::npos) {
            RemoveQuietly(w.package);
        }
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
        const std::vector<std::string> lines = package::SplitLines(ReadText(file));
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
}

void UG_Compress::BeginUpdate(UG_DefineCB callback) {
    StartRun(std::move(callback));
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

void UG_Compress::OnShippedPkgInfo(engine::WebRequest* request, bool isDone,
                                   const std::string& url) {
    if (!isDone || request == nullptr) {
        engine::Log::ErrorFormat("{0} is null", url);
    } else {
        try {
            const std::vector<std::string> lines = package::SplitLines(BodyText(*request));
            const std::int32_t count = package::ParseInt32(LineAt(lines, 0, url), url);
            const std::int32_t version = package::ParseInt32(LineAt(lines, 1, url), url);
            totalPkgCount = count;
            appPkgVersion = version;
        } catch (const engine::Error& error) {
            engine::Log::ErrorFormat("{0} cannot be used: {1}", url, error.what());
        }
    }
    Init(std::nullopt);
    SetUnCompressFileProgress(0.0f);
    TriggerProgress(0.0f);
    SetStep(UG_CompressStep::Step_BeginCheck);
    FirstStartCheck();
}

void UG_Compress::FirstStartCheck() {
    const UG_GameConfig& names = Names();
    const std::int32_t oldVersion = engine::Prefs::GetInt(names.FIRSTSTART, 0);
    const bool bundleExists = fs::exists(names.BundlePath);
    engine::Log::InfoFormat("CompressVersion: oldVersion:{0} appPkgVersion:{1}", oldVersion,
                            appPkgVersion);
    if (bundleExists && oldVersion >= appPkgVersion) {
        PendingUpdate();
        return;
    }
    m_config->Save();
    UG_Config::SetConfig(m_config);
    UG_EventManager::Instance().Trigger(UG_FristCompressEvent::Get().Reset(),
                                        UG_EventManager::BROADCAST);
    if (bundleExists) {
        UG_Tools::DelectDir(names.BundlePath);
    }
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
            package::ParseInt32(LineAt(package::SplitLines(BodyText(*request)), 0, url), url);
    } catch (const engine::Error& error) {
        engine::Log::ErrorFormat("{0} cannot be used: {1}", url, error.what());
        Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
        return;
    }
    CopyShippedPackages();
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
    if (!fs::exists(target)) {
        try {
            // Written atomically: a copy cut short by a crash would otherwise stay and, never
            // being overwritten, fail every later start.
            UG_Tools::CopyByteToFile(request->ReceivedData(), target);
        } catch (const engine::Error& error) {
            engine::Log::ErrorFormat("{0} cannot be written: {1}", target, error.what());
            Fail(UG_CompressErrorType::LoadPkgInfoFileFail);
            return;
        }
    }
    waitUncompressFiles.push_back(target);
    ++totalPkgDownload;
    CopyShippedPackages();
}

void UG_Compress::PendingUpdate() {
    const std::string file = patchRoot + "/" + Names().PkgInfoName;
    bool pending = false;
    if (fs::exists(file)) {
        m_currUpdateVersion =
            package::ParseInt32(LineAt(package::SplitLines(ReadText(file)), 1, file), file);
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
        if (uncompressSuccess) {
            engine::Prefs::SetInt(Names().FIRSTSTART, appPkgVersion);
        }
        expand = {};
        Finish();
        return;
    }
    Worker worker;
    worker.package = waitUncompressFiles.front();
    worker.outPath = outPath;
    worker.bundlePath = Names().BundlePath;
    worker.upkSuffix = Names().UpkSuffix;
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
        waitUncompressFiles.clear();
        uncompressSuccess = false;
    } else {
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
    if (m_currUpdateVersion != -1 && uncompressSuccess) {
        UG_Config::SetPkgVersion(m_currUpdateVersion);
    }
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
