// Downloader: an engine component that downloads one address, either into a file by a
// transfer of its own ("thread" mode) or into memory as text through the engine's web
// request ("www" mode), and publishes its progress and outcome on event channel 1 every
// frame.
//
// The installer download (UG_AppDownloadManager) adds one per file it fetches; scripts
// may drive downloaders too (the fields url, savePath, userData and mode and the methods
// are bound to Lua). The component starts after the code that added it has returned, so
// its creator sets url, savePath and mode right after adding it. A downloader is used for
// one download: stat goes 0 (idle) -> 1 (downloading) -> 2 (finished) or 4 (failed) and
// never back; a second start logs "Downloader不允许重复使用". Every frame it triggers
// UG_DownloadProgressEvent (url, percent 0..100) on channel 1, and once it has finished or
// failed also UG_DownloadStatuesEvent (url, outcome), until it is destroyed; a downloader
// whose destruction is pending sends nothing more. Every log line goes through LocalLog:
// "[Downloader] " + text + "#" to the engine log and "[Downloader] " + text to Logger.
//
// Threads ("thread" mode): the frame thread starts and stops the download and reads the
// state; a short-lived setup worker (engine::BackgroundJob) makes the file transfer
// (update::FileTransfer) under the setup lock and starts it; the transfer's own thread runs
// the progress and completion handlers. They write the progress counts, the error text and
// the state into a record shared with this component, each published whole (atomics; the
// error text is in place before the state becomes 4). A transfer that reports a failure,
// with or without a text of its own, makes the state 4 with a non-empty error; one that is
// stopped (StopThreadDownload, destruction) changes nothing afterwards. "www" mode runs on
// the frame thread, in a routine of the component.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Mutex.h"
#include "engine/core/Routine.h"

namespace engine {
class Coroutine;
class WebRequest;
}  // namespace engine

namespace update {
class FileTransfer;
}

namespace VexelCore {

class Downloader : public engine::Behaviour {
public:
    // The state values.
    static constexpr std::int32_t STAT_IDLE = 0;
    static constexpr std::int32_t STAT_DOWNLOADING = 1;
    static constexpr std::int32_t STAT_FINISHED = 2;
    static constexpr std::int32_t STAT_FAILED = 4;

    Downloader();
    ~Downloader() override;

    // Fields set by the creator before the component starts.
    std::string url;
    std::string savePath;  // "thread" mode's target file
    std::string userData;  // held for the scripts, not used here
    std::string mode = "thread";

    // Start a download (see the header comment). A second start on one downloader logs
    // "Downloader不允许重复使用" and does nothing.
    void StartThreadDownload();
    void StartWWWDownload();
    // Cancel and release; errors are logged, never raised.
    void StopThreadDownload();
    void StopWWWDownload();

    std::int32_t GetProgressPercentage() const;
    // Bytes received and expected: 64-bit, so counts beyond 2 GiB read right.
    std::int64_t GetProgressCount() const;
    std::int64_t GetProgressTotal() const;
    std::string GetErrorMessage() const;
    const std::string& GetWWWText() const { return wwwtext; }

    bool IsDownloading() const { return Stat() == STAT_DOWNLOADING; }
    bool IsFinish() const { return Stat() == STAT_FINISHED; }
    bool IsError() const { return Stat() == STAT_FAILED; }
    std::int32_t Stat() const;

    // "[Downloader] " + str + "#" to the engine log and "[Downloader] " + str to Logger.
    static void LocalLog(const std::string& str);

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    // What the setup worker and the transfer's handlers share with the component.
    struct Shared {
        std::atomic<std::int32_t> stat{STAT_IDLE};
        std::atomic<std::int64_t> progressCount{0};
        std::atomic<std::int64_t> progressTotal{0};
        std::atomic<std::int32_t> progressPercentage{0};
        // Set when the download is stopped: the handlers change nothing afterwards.
        std::atomic<bool> stopped{false};
        engine::Mutex errorLock;
        std::string strError GUARDED_BY(errorLock);
        // Held while the transfer is set up, and by a stop that releases it.
        engine::Mutex m_lock;
        std::unique_ptr<update::FileTransfer> wc GUARDED_BY(m_lock);
        bool cancelled GUARDED_BY(m_lock) = false;  // stopped before the worker ran

        void Fail(const std::string& error);
    };

    engine::Generator WWWRoutine();
    void SetError(const std::string& error);

    std::shared_ptr<Shared> m_shared;
    engine::BackgroundJob thread;              // the setup worker
    std::shared_ptr<engine::Coroutine> wwwco;  // the "www" routine
    std::shared_ptr<engine::WebRequest> www;   // the "www" download
    std::string wwwtext;
    bool m_threadStarted = false;
};

}  // namespace VexelCore
