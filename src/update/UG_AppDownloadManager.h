// UG_AppDownloadManager: downloads a new installer that the update server publishes split
// into pieces, checks the pieces by MD5 and joins them into the installer file.
//
// The boot controller calls Init(url, savePath) when the scripts ask for the installer the
// update manager announced (and Clear() before installing). The manager fetches the
// description AppConfig.txt next to the installer's address (update::AppConfigText), then
// the pieces one at a time, the last listed first, each with a downloader (Downloader,
// "thread" mode) saved into the persistent directory; a piece already on disk whose MD5
// matches is kept. When every piece is complete they are joined, in the listed order,
// into `savePath`, AppSize is stored and DownAppSuccess (isSuccess true, url = savePath)
// is sent; DownloadProgress reports the overall percent on the way. Any failure sends
// DownAppSuccess with isSuccess false, keeping the pieces on disk for the next Init.
//
// What it checks beyond the downloads themselves: the description is refused when it
// lists no piece or a piece whose name could leave the persistent directory; a freshly
// downloaded piece whose MD5 differs is fetched again (up to MAX_PIECE_RETRIES times) and
// then fails; progress and outcome reports on channel 1 count only when they come from
// this manager's own current downloader (the channel is shared with other producers); the
// installer is joined under a temporary name and renamed into place, so a half-joined file
// is never taken for the installer.
//
// Threads: frame thread, driven by the downloaders' events and an engine frame hook that
// collects the background jobs (engine::BackgroundJob) which hash pieces and join them, so
// that no frame waits for a large file. The jobs own their records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "events/UG_Events.h"
#include "events/UG_Singleton.h"
#include "update/UG_AppData.h"

namespace engine {
class GameObject;
}
namespace VexelCore {
class Downloader;
}

class UG_AppDownloadManager : public UG_Singleton<UG_AppDownloadManager> {
public:
    // Registers the channel-1 listeners, the "ContinueDownApp" handler (it does nothing:
    // the boot controller's own handler acts) and the frame hook.
    UG_AppDownloadManager();
    ~UG_AppDownloadManager();
    UG_AppDownloadManager(const UG_AppDownloadManager&) = delete;
    UG_AppDownloadManager& operator=(const UG_AppDownloadManager&) = delete;

    // Starts over: the description of `url`'s directory is downloaded, then the pieces.
    // ArgumentError for an empty address or save path, or an address without "/".
    void Init(const std::string& url, const std::string& savePath);
    // Drops the downloads, deletes the saved AppConfig.txt and every piece file, returns
    // the pieces to the pool and empties every field.
    void Clear();
    // Drops the running piece download and starts a downloader object "DownLoader" for
    // (`url`, `savePath`, `mode`).
    void CreateDownload(const std::string& url, const std::string& savePath,
                        const std::string& mode);

    // Channel-1 listeners.
    void OnDownloadProgressEvent(const UG_DownloadProgressEvent& e);
    void OnDownloadStatuesEvent(const UG_DownloadStatuesEvent& e);

    // How often a downloaded piece whose MD5 differs is fetched again.
    static constexpr int MAX_PIECE_RETRIES = 2;

    // --- Fields ---
    std::shared_ptr<VexelCore::Downloader> m_appconfig;
    std::shared_ptr<VexelCore::Downloader> m_appDownloader;
    std::string m_configUrl;
    std::string m_configSavePath;
    std::string m_topUrl;
    std::vector<std::shared_ptr<UG_AppData>> m_downloadApps;
    std::int64_t m_maxSize = 0;
    std::int64_t m_currSize = 0;
    std::string m_savePath;
    std::string m_url;
    bool m_isCombine = false;

private:
    struct Md5Job {
        std::string path;   // input
        std::string md5;    // output: lower-case hexadecimal
        std::string error;  // output: why it could not be read
    };
    struct JoinJob {
        std::vector<std::string> pieces;  // input, in order
        std::string target;               // input
        std::string error;                // output
    };
    // What the running MD5 check is for.
    enum class CheckKind { OnDisk, Downloaded };

    std::shared_ptr<VexelCore::Downloader> StartDownloader(const std::string& url,
                                                           const std::string& savePath,
                                                           const std::string& mode);
    static void Drop(std::shared_ptr<VexelCore::Downloader>& downloader);
    void DropJobs();
    void Config(const UG_DownloadStatuesEvent& e);
    void ZipConfig(const UG_DownloadStatuesEvent& e);
    void Update();
    void ZipCombine();
    void Fail(const std::string& reason);
    void SetProgress(UG_AppData& piece, float percent);
    void StartCheck(std::size_t piece, CheckKind kind);
    void OnFrame();
    void OnChecked();
    void OnJoined();
    void ReleasePieces();

    engine::BackgroundJobOf<Md5Job> m_check;
    std::size_t m_checkPiece = 0;
    CheckKind m_checkKind = CheckKind::OnDisk;
    engine::BackgroundJobOf<JoinJob> m_join;
    std::unordered_map<std::string, int> m_fetches;  // downloads begun per piece address
    std::string m_pieceUrl;                          // the current piece download's address
    int m_frameHook = -1;
};
