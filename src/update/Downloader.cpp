#include "update/Downloader.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "diag/Logger.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "update/FileTransfer.h"

namespace VexelCore {

namespace {

constexpr std::int32_t CHANNEL = 1;

// The directory a target file needs: the path up to its last "/", none when that would be
// empty (a bare name, or a file at the root).
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return {};
    }
    return path.substr(0, slash);
}

}  // namespace

void Downloader::Shared::Fail(const std::string& error) {
    {
        engine::MutexLock lock(errorLock);
        strError = error;
    }
    stat.store(STAT_FAILED, std::memory_order_release);
}

Downloader::Downloader() : m_shared(std::make_shared<Shared>()) {}

Downloader::~Downloader() {
    // Destroyed without its destruction callback (the engine reset): the transfer still
    // must not outlive what it reports to.
    m_shared->stopped.store(true, std::memory_order_release);
    engine::MutexLock lock(m_shared->m_lock);
    m_shared->cancelled = true;
    if (m_shared->wc) {
        m_shared->wc->Cancel();
        m_shared->wc.reset();
    }
}

void Downloader::LocalLog(const std::string& str) {
    engine::Log::Info("[Downloader] " + str + "#");
    try {
        Logger::Log("[Downloader] " + str);
    } catch (const std::exception& error) {
        engine::Log::Warning(std::string("[Downloader] the log file cannot be written: ") +
                             error.what());
    }
}

std::int32_t Downloader::Stat() const {
    return m_shared->stat.load(std::memory_order_acquire);
}

std::int32_t Downloader::GetProgressPercentage() const {
    return m_shared->progressPercentage.load(std::memory_order_acquire);
}

std::int64_t Downloader::GetProgressCount() const {
    return m_shared->progressCount.load(std::memory_order_acquire);
}

std::int64_t Downloader::GetProgressTotal() const {
    return m_shared->progressTotal.load(std::memory_order_acquire);
}

std::string Downloader::GetErrorMessage() const {
    engine::MutexLock lock(m_shared->errorLock);
    return m_shared->strError;
}

void Downloader::SetError(const std::string& error) {
    engine::MutexLock lock(m_shared->errorLock);
    m_shared->strError = error;
}

void Downloader::Start() {
    if (url.empty()) {
        LocalLog("url is empty");
        m_shared->stat.store(STAT_FAILED, std::memory_order_release);
        return;
    }
    if (mode == "thread") {
        StartThreadDownload();
    } else if (mode == "www") {
        StartWWWDownload();
    }
}

void Downloader::StartThreadDownload() {
    if (Stat() != STAT_IDLE || m_threadStarted) {
        LocalLog("Downloader不允许重复使用");
        return;
    }
    LocalLog("开始下载：" + url);
    LocalLog("保存到：" + savePath);
    m_threadStarted = true;
    const std::string directory = DirectoryOf(savePath);
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        if (error) {
            m_shared->Fail("cannot create " + directory + ": " + error.message());
            return;
        }
    }
    std::shared_ptr<Shared> shared = m_shared;
    const std::string address = url;
    const std::string target = savePath;
    try {
        thread = engine::BackgroundJob::Start(
            "starting the download of " + address,
            [shared, address, target](const engine::BackgroundJob::Control&) {
                engine::MutexLock lock(shared->m_lock);
                if (shared->cancelled) {
                    return;
                }
                shared->stat.store(STAT_DOWNLOADING, std::memory_order_release);
                shared->wc = update::FileTransfer::Create();
                std::weak_ptr<Shared> weak = shared;
                shared->wc->SetHandlers(
                    [weak](const update::FileTransfer::Progress& progress) {
                        std::shared_ptr<Shared> s = weak.lock();
                        if (!s || s->stopped.load(std::memory_order_acquire)) {
                            return;
                        }
                        s->progressCount.store(progress.received, std::memory_order_release);
                        s->progressTotal.store(progress.expected, std::memory_order_release);
                        s->progressPercentage.store(progress.percent, std::memory_order_release);
                    },
                    [weak, address](bool ok, const std::string& error) {
                        std::shared_ptr<Shared> s = weak.lock();
                        if (!s || s->stopped.load(std::memory_order_acquire)) {
                            return;
                        }
                        if (ok) {
                            s->stat.store(STAT_FINISHED, std::memory_order_release);
                        } else {
                            s->Fail(error.empty() ? "the download of " + address + " failed"
                                                  : error);
                        }
                    });
                shared->wc->Start(address, target);
            });
    } catch (const std::exception& error) {
        m_shared->Fail(std::string("cannot start the download: ") + error.what());
    }
}

void Downloader::StartWWWDownload() {
    if (Stat() != STAT_IDLE || wwwco) {
        LocalLog("Downloader不允许重复使用");
        return;
    }
    m_shared->progressPercentage.store(0, std::memory_order_release);
    m_shared->progressCount.store(0, std::memory_order_release);
    m_shared->progressTotal.store(1, std::memory_order_release);
    LocalLog("开始下载：" + url);
    LocalLog("保存到：wwwtext变量");
    wwwco = StartCoroutine(WWWRoutine());
}

engine::Generator Downloader::WWWRoutine() {
    m_shared->stat.store(STAT_DOWNLOADING, std::memory_order_release);
    www = engine::WebRequest::Get(url);
    try {
        www->Send();
    } catch (const engine::Error&) {
        // A request libcurl refuses is done, as a network error with its text.
    }
    co_yield www;
    std::int32_t final = STAT_FAILED;
    if (www->IsDone()) {
        if (!www->IsSuccess()) {
            SetError(www->Error().empty() ? "the download of " + url + " failed" : www->Error());
        } else {
            m_shared->progressPercentage.store(100, std::memory_order_release);
            m_shared->progressCount.store(1, std::memory_order_release);
            m_shared->progressTotal.store(1, std::memory_order_release);
            wwwtext = www->Text();
            final = STAT_FINISHED;
        }
    }
    LocalLog("www.Dispose in Coroutine");
    www->Release();
    www.reset();
    wwwco.reset();
    m_shared->stat.store(final, std::memory_order_release);
}

void Downloader::StopThreadDownload() {
    try {
        m_shared->stopped.store(true, std::memory_order_release);
        bool released = false;
        {
            engine::MutexLock lock(m_shared->m_lock);
            m_shared->cancelled = true;
            if (m_shared->wc) {
                m_shared->wc->Cancel();
                m_shared->wc.reset();
                released = true;
            }
        }
        if (released) {
            LocalLog("Stop:释放WebClient");
        }
        if (thread.Valid()) {
            if (!thread.IsDone()) {
                LocalLog("Stop:停止Thread");
                thread.RequestStop();
                thread.Detach();
            } else {
                LocalLog("Stop:Thread已停止，无需Abort");
                thread = engine::BackgroundJob();
            }
        }
        const std::string error = GetErrorMessage();
        if (!error.empty()) {
            LocalLog("Stop:strError:" + error);
        }
    } catch (const std::exception& error) {
        LocalLog(error.what());
    }
}

void Downloader::StopWWWDownload() {
    try {
        if (www) {
            www->Release();
            www.reset();
            LocalLog("Stop:释放WWW");
        }
        if (wwwco) {
            LocalLog("Stop:停止CCoroutine");
            StopCoroutine(wwwco);
            wwwco.reset();
        }
        const std::string error = GetErrorMessage();
        if (!error.empty()) {
            LocalLog("Stop:strError:" + error);
        }
    } catch (const std::exception& error) {
        LocalLog(error.what());
    }
}

void Downloader::Update() {
    const auto pending = [this] {
        return IsDestroyPending() || GetGameObject() == nullptr ||
               GetGameObject()->IsDestroyPending();
    };
    if (pending()) {
        return;
    }
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.Trigger(
        UG_DownloadProgressEvent::Get().Reset(url, static_cast<float>(GetProgressPercentage())),
        CHANNEL);
    if (pending()) {
        return;  // a listener dropped this downloader
    }
    const std::int32_t state = Stat();
    if (state == STAT_FINISHED) {
        bus.Trigger(UG_DownloadStatuesEvent::Get().Reset(url, true), CHANNEL);
    } else if (state == STAT_FAILED) {
        bus.Trigger(UG_DownloadStatuesEvent::Get().Reset(url, false), CHANNEL);
    }
}

void Downloader::OnDestroy() {
    LocalLog("Destroy go name==" +
             (GetGameObject() != nullptr ? GetGameObject()->Name() : std::string()));
    if (mode == "thread") {
        StopThreadDownload();
    } else if (mode == "www") {
        StopWWWDownload();
    }
}

}  // namespace VexelCore
