// UG_UpdateManager: keeps the shell's resources in step with the update servers.
//
// The scripts start a check with CheckUpdate. The manager finds an update server (the web
// endpoint, the server's GameConfig.ini, then a probe of every server base, the first to
// answer wins), decides between nothing to do, an installer update, a package update and a
// resource update, builds the round's download list by walking the server's version lists
// (jumping to the last one when several versions are missing) and comparing them with the
// local record, asks the player before a download when a size limit is set, downloads the
// files and packages through UG_DownLoadManager, records each arrival, moves the new files
// from OtherBundle/ into the resource directory brannic/ when the round ends, and hands
// each downloaded package directory to the extraction pipeline (UG_UpdateCompressEvent;
// the boot controller runs UG_Compress and calls Compress() again when it ends). Every step
// is an event (UG_UpdateStepEvent, UG_UpdateProgressEvent, UG_AssetSizeEvent,
// UG_UpdateCompressEvent, UG_MainLuaEvent) and every failure a DownloadTimeOut notification
// (UG_ToLuaDelegateEvents) that the scripts answer with ContinueDownload; consent arrives as
// LimitToUpdate.
//
// A round ends with its notices: step Done when every file is in place (also in a round
// of packages only), then, once the scripts call Compress, one UG_UpdateCompressEvent per
// package directory and UpdateCompressDone when none is left. A request that fails, a
// server list or package list that does not read, a server name that would leave the
// target directory, a missing VersionDiff entry and an extraction that did not advance the
// package version each end in DownloadTimeOut (type 4: endpoint, server configuration and
// probes; type 2: version paths, package lists and update lists; type 1: a file), never in
// silence.
//
// What reaches the disk, and when (so that a process killed at any point loses nothing):
// - A file is written into OtherBundle/ atomically, then noted in the record (UpdateRecord:
//   UpdateFile.xml and its journal); a file is noted only once its size and, where the list
//   gives an MD5, its MD5 match (a mismatch is fetched again, up to twice, then fails).
//   Packages stream into their directory with resume and are never noted.
// - At the round's end the noted files are moved (renamed) into brannic/, the record is
//   written into UpdateFile.xml, UpdateDownLoadCount is set to 0, and, when every file of
//   the server's list is held, the server's configuration replaces GameConfig.ini.
// - The server's configuration is written with the resource version only once the round's
//   files are all in place and with the package version UG_Config holds, which the
//   extraction pipeline advances after each extraction; UG_Config then reloads it, so its
//   own setters write on top of the server's values, not over them.
//
// Counters kept across restarts in GameConfig.ini: AppDownLoadCount (installer updates
// offered) and UpdateDownLoadCount (rounds begun and not finished; it grows once per
// process, at the first round, and after MaxCout of them the manager offers the installer).
//
// Threads: frame thread only; the downloads run in the web layer, polled per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/OrderedMap.h"
#include "config/UG_ConfigUtlis.h"
#include "config/UG_DownloadType.h"
#include "config/UG_RequestHttpData.h"
#include "events/UG_Events.h"
#include "events/UG_Singleton.h"
#include "update/UG_FileData.h"
#include "update/UG_UpdateData.h"
#include "update/UpdateRecord.h"
#include "update/UpdateServerLists.h"

namespace engine {
class WebRequest;
}

class UG_UpdateManager : public UG_Singleton<UG_UpdateManager> {
public:
    // Where the manager is in a check.
    enum class Phase {
        Idle,
        FindingServer,      // web endpoint, server configuration, probes
        Walking,            // version lists
        WaitingForConsent,  // LimitSize sent, waiting for LimitToUpdate
        Downloading,        // the round's files
        RoundDone,          // step Done sent; waiting for Compress
        Extracting,         // UG_UpdateCompressEvent sent; waiting for Compress
    };

    // Registers OnLimit ("LimitToUpdate"), OnContinueDownloadEvent ("ContinueDownload") and
    // the channel-2 progress listener; the destructor removes them.
    UG_UpdateManager();
    ~UG_UpdateManager();
    UG_UpdateManager(const UG_UpdateManager&) = delete;
    UG_UpdateManager& operator=(const UG_UpdateManager&) = delete;

    // Starts a check. `json` is the request (UG_RequestHttpData; empty keeps the previous
    // one), `key` "UpdateKey" or empty for the whole game or a module id, `isBackGround`
    // the download manager's background mode. Raises engine::FormatError for a request
    // that is not such JSON and engine::InvalidOperationError when GameConfig.ini is not
    // loaded or packages are being extracted; nothing changes then.
    void CheckUpdate(const std::string& json, const std::string& key, bool isBackGround);

    // Called by the scripts when a round is done and by the boot controller when an
    // extraction ended: hands the next downloaded package directory to the extraction
    // pipeline, or, when none is left, installs the server's configuration, triggers
    // UG_MainLuaEvent 9 and sends UpdateCompressDone.
    void Compress();

    // True when every file of the last server list read is in the local record with the
    // same hash (also when no list was read).
    bool IsAllNew() const;

    // Adds the file `bundleName` of the server list to the round (or drops a pending entry
    // of that name when the local record already has its hash). `savePath` must lie below
    // OtherBundle/; ArgumentError for a name or a path the path rule refuses.
    void SetLocalUpdateDic(const std::string& bundleName, const UG_FileData& data,
                           const std::string& fileName, const std::string& versionPath,
                           const std::string& savePath, const std::string& downloadPath);

    // Script requests.
    void OnLimit(const std::string& msg);
    void OnContinueDownloadEvent(const std::string& msg);
    // Listener of UG_DownloadProgressEvent on channel 2.
    void OnDownloadProgressEvent(const UG_DownloadProgressEvent& e);

    // The boot controller's flag "a round has begun in this process" (Main::isFirst):
    // the manager sets it at its first round. Until a host shares its flag the manager
    // keeps one of its own.
    static void ShareFirstRoundFlag(bool* flag) { s_firstRoundFlag = flag ? flag : &s_isFirst; }
    static bool FirstRoundStarted() { return *s_firstRoundFlag; }
    static void ResetFirstRoundFlag() { *s_firstRoundFlag = false; }

    Phase CurrentPhase() const { return m_phase; }
    // How often a file whose size or MD5 does not match is fetched again before it fails.
    static constexpr int MAX_VERIFY_RETRIES = 2;

    // --- Fields (the scripts read some of them) ---
    bool m_isOK = false;
    std::shared_ptr<UG_ConfigUtlis> m_config;
    std::string m_url;
    config::OrderedMap<std::string, std::shared_ptr<UG_UpdateData>> m_currUpdateList;
    std::int64_t m_currSize = 0;
    std::int64_t m_maxSize = 0;
    std::int32_t m_currCount = 0;
    std::int32_t m_maxCount = 0;
    std::optional<UG_FileDataMap> m_finalUpdateList;
    std::int32_t m_pkgVersion = 1;
    std::int32_t m_resVersion = 1;
    std::vector<std::shared_ptr<UG_UpdateData>> m_continueUpdateData;
    std::vector<std::shared_ptr<UG_UpdateData>> m_updateDataList;
    UG_FileDataMap m_localUpdateDic;
    UG_FileDataMap m_otherUpdateDic;
    std::vector<std::string> m_ips;
    std::int32_t m_connectCount = 0;
    std::optional<std::vector<std::uint8_t>> m_gameConfigBytes;
    std::optional<UG_RequestHttpData> m_requestHttpData;
    std::map<std::int32_t, std::vector<std::uint8_t>> m_tempUpdateDatas;
    std::string m_key;
    std::vector<std::string> m_subcontractNumbers = {"10012009001", "10012002001", "10012001001",
                                                     "10012003001", "10012012001", "10012004002",
                                                     "10012011001"};
    std::vector<std::string> m_datas = {"2020-12-17", "2020-12-18"};
    std::string m_addPath = "new_files/";
    bool m_isSpecial = false;

    // A downloaded package directory waiting for extraction.
    struct CompressDir {
        std::string path;          // OtherBundle/<version path>
        std::string source;        // where its packages were saved (path, or OtherBundle/)
        std::int32_t version = 0;  // line 2 of its package list
        std::string pkgInfo;       // the package list's text
        std::string listUrl;       // where the list came from
    };
    std::deque<CompressDir> m_compressDir;

private:
    // An entry of the round by its address: progress events and arrivals find it here.
    struct Pending {
        std::string key;  // its key in m_currUpdateList
        std::shared_ptr<UG_UpdateData> entry;
        bool package = false;
        bool arrived = false;
        int attempts = 0;  // fetches begun in this round
    };

    using RequestHandler = void (UG_UpdateManager::*)(engine::WebRequest*, bool,
                                                      const std::string&);

    // Requests `url` in memory (or streamed to `savePath`); `handler` runs when it ends,
    // unless a newer check started meanwhile or the manager is gone.
    void Request(const std::string& url, RequestHandler handler, const std::string& savePath = "");

    // A. and B.
    void FindServer();
    void RequestServerConfig(std::size_t base);
    void OnWebUrl(engine::WebRequest* request, bool isDone, const std::string& url);
    void OnConfigIni(engine::WebRequest* request, bool isDone, const std::string& url);
    void OnProbe(engine::WebRequest* request, bool isDone, const std::string& url);
    void Probe();
    // C.
    void CheckVersionInit();
    void CheckVersion(bool reload);
    bool VersionPath(std::int32_t number, std::string& path);
    std::string ServerText(const std::string& key) const;
    std::int32_t ServerInt(const std::string& key) const;
    void AnnounceInstaller();
    void AfterWalk();
    // D.
    void OnUpdateList(engine::WebRequest* request, bool isDone, const std::string& url);
    void CheckListUpdate(const std::vector<std::uint8_t>& bytes, const std::string& url);
    void SetUpdateList(const UG_FileDataMap& list);
    void AddEntry(const std::string& key, std::shared_ptr<UG_UpdateData> entry, bool package);
    void DropEntry(const std::string& key);
    // E.
    void OnPkgInfo(engine::WebRequest* request, bool isDone, const std::string& url);
    // F. and G.
    void ForUpdate();
    void Update();
    void Download(const std::string& address, const UG_UpdateData& data);
    void OnFileArrived(const std::shared_ptr<UG_UpdateData>& copy, engine::WebRequest* request,
                       bool isDone);
    bool StoreArrival(const Pending& pending, const UG_UpdateData& copy,
                      engine::WebRequest& request, std::string& error);
    void FileFailed(const std::shared_ptr<UG_UpdateData>& copy, engine::WebRequest* request);
    void FinishRound();
    void MoveStagedFiles();
    void FoldRecord();
    void ResetRound();
    // H.
    void InstallServerConfig();
    void FinishUpdate();

    void Step(UG_UpdateStepType step, const std::string& url = "", const std::string& md5 = "",
              std::int32_t version = 0, std::int64_t size = 0);
    void Progress(const std::string& url);
    // Whether a check began since `id` was taken (a script's handler may start one).
    bool Superseded(std::uint64_t id) const { return id != m_checkId; }
    void TimeOut(UG_DownloadType type, long errorCode, const std::optional<std::string>& url);
    static void ReleaseAll(std::vector<std::shared_ptr<UG_UpdateData>>& list);

    Phase m_phase = Phase::Idle;
    // Counts checks: a callback of an earlier check finds another number and does nothing.
    std::uint64_t m_checkId = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::size_t m_configBase = 0;      // the base whose GameConfig.ini is being fetched
    bool m_resourcesComplete = false;  // the last round held every file of its list
    std::unordered_map<std::string, Pending> m_byUrl;
    std::unique_ptr<update::UpdateRecord> m_record;
    // The server configuration of this check (m_gameConfigBytes keeps the whole game's
    // for the process; a module check uses its own).
    std::optional<std::vector<std::uint8_t>> m_serverConfigBytes;
    // The version being walked: its path (the directory part of an other-assets path) and
    // whether it is an other-assets version.
    std::string m_walkPath;
    bool m_walkOtherAssets = false;
    // The package directory being extracted, between its UG_UpdateCompressEvent and the
    // next Compress.
    std::optional<CompressDir> m_extracting;

    static inline bool s_isFirst = false;
    static inline bool* s_firstRoundFlag = &s_isFirst;
};
