// Shared helpers for the tests of the update flow (the update manager, the downloader and
// the installer download): a fixture that gives every test its own application
// directories, a fresh configuration, event bus, notification registry and managers, an
// update "server" that is a local directory (the web layer reads absolute paths as local
// files, so the whole flow runs without a network), recorders of the notifications and
// events the flow sends, and the boot controller's part played by the test: it relays
// the extraction event, runs a stand-in extraction and calls Compress again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boot/framework/AppConst.h"
#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "config/UG_LuaData.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/web/WebRequest.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "events/UG_Events.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "script/UG_ComponentPool.h"
#include "support/TestFiles.h"
#include "update/DownloadLimits.h"
#include "update/UG_AppDownloadManager.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_FileData.h"
#include "update/UG_Tools.h"
#include "update/UG_UpdateManager.h"

namespace updatetest {

using testsupport::ReadText;
using testsupport::WriteText;

// The notification names the flow sends to the scripts.
inline const std::vector<std::string>& NoticeNames() {
    static const std::vector<std::string> names = {"DownloadTimeOut",    "LimitSize",
                                                   "UpdateCompressDone", "NoUpdate",
                                                   "DownloadProgress",   "DownAppSuccess"};
    return names;
}

struct Notice {
    std::string name;
    UG_LuaData data;
};

struct StepRecord {
    UG_UpdateStepType step = UG_UpdateStepType::None;
    std::string url;
    std::string md5;
    std::int32_t version = 0;
    std::int64_t size = 0;
};

struct ProgressRecord {
    std::int32_t currCount = 0;
    std::int32_t maxCount = 0;
    std::int64_t currSize = 0;
    std::int64_t maxSize = 0;
    std::string url;
};

// A file of a version list: its name below brannic/ and its bytes.
struct ServerFile {
    std::string name;
    std::string bytes;
    std::vector<std::string> modules = {""};
};

// The local configuration a test starts from.
struct LocalConfig {
    int app = 1;
    int pkg = 1;
    int res = 1;
    int maxCout = 3;
    int appDownLoadCount = 0;
    int updateDownLoadCount = 0;
    std::string limitSize = "0";
    bool subfolder = false;
    std::vector<std::string> servers;  // default: the test's server directory
};

// The server's configuration.
struct ServerConfig {
    int app = 1;
    int pkg = 1;
    int res = 1;
    int installType = 0;
    std::string apkUrl = "game.apk";
    std::string apkMd5 = "0123456789abcdef0123456789abcdef";
    std::string appSize = "4096";
    std::string appWwwUrl = "http://www.example/download";
    std::map<int, std::string> versionDiff;
};

class UpdateFlowTest : public ::testing::Test {
public:
    void SetUp() override {
        for (const char* dir :
             {"persistent", "StreamingAssets", "data/Assets", "cache", "server"}) {
            std::filesystem::create_directories(m_dir / dir);
        }
        engine::Prefs::Close();
        engine::Application::SetPersistentDataPath(Persistent());
        engine::Application::SetStreamingAssetsPath(m_dir / "StreamingAssets");
        engine::Application::SetDataPath(m_dir / "data/Assets");
        engine::Application::SetTemporaryCachePath(m_dir / "cache");
        engine::Engine::Reset();
        UG_EventPool::InitPool();
        UG_ToLuaDelegateEvents::ClearEventsMap();
        UG_UpdateManager::ResetInstance();
        UG_AppDownloadManager::ResetInstance();
        UG_EventManager::ResetInstance();
        UG_DownLoadManager::ResetInstance();
        update::DownloadLimits::ResetSource();
        UG_GameConfig::ResetInstance();
        UG_Config::ResetState();
        UG_UpdateManager::ShareFirstRoundFlag(nullptr);
        UG_UpdateManager::ResetFirstRoundFlag();
        m_savedCdn = AppConst::IsRunCDN;
        AppConst::IsRunCDN = false;
        for (const std::string& name : NoticeNames()) {
            UG_ToLuaDelegateEvents::AddEvent(
                name, VoidDelegate::Make(this, &m_notices, [this, name](const std::string& json) {
                    m_notices.push_back({name, UG_LuaData::FromJson(json)});
                    if (onNotice) {
                        onNotice(m_notices.back());
                    }
                }));
        }
        UG_EventManager& bus = UG_EventManager::Instance();
        bus.AddListener(UG_EventManager::EventDelegate<UG_UpdateStepEvent>::Make(
                            this, &m_steps, [this](const UG_UpdateStepEvent& e) { OnStep(e); }),
                        UG_EventManager::BROADCAST);
        bus.AddListener(UG_EventManager::EventDelegate<UG_UpdateProgressEvent>::Make(
                            this, &m_progress,
                            [this](const UG_UpdateProgressEvent& e) {
                                m_progress.push_back({e.CurrCount(), e.MaxCount(), e.CurrSize(),
                                                      e.MaxSize(), std::string(e.Url())});
                            }),
                        UG_EventManager::BROADCAST);
        bus.AddListener(UG_EventManager::EventDelegate<UG_UpdateCompressEvent>::Make(
                            this, &m_compressEvents,
                            [this](const UG_UpdateCompressEvent& e) { OnCompressEvent(e); }),
                        UG_EventManager::BROADCAST);
    }

    void TearDown() override {
        UG_DownLoadManager::Instance().ClearAllDoanload();
        UG_UpdateManager::ResetInstance();
        UG_AppDownloadManager::ResetInstance();
        for (int i = 0; i < 1000 && engine::WebRequest::RunningCount() > 0; ++i) {
            engine::WebRequest::WaitForActivity(50);
            engine::Engine::Step(1.0f / 60.0f);
        }
        UG_ToLuaDelegateEvents::ClearEventsMap();
        UG_DownLoadManager::ResetInstance();
        UG_EventManager::ResetInstance();
        update::DownloadLimits::ResetSource();
        UG_Config::ResetState();
        UG_GameConfig::ResetInstance();
        UG_UpdateManager::ResetFirstRoundFlag();
        AppConst::IsRunCDN = m_savedCdn;
        engine::Prefs::Close();
        engine::Engine::Reset();
    }

    // --- Directories ---

    std::string Persistent() const { return m_dir / "persistent"; }
    std::string Server() const { return m_dir / "server"; }
    std::string ServerBase() const { return Server() + "/"; }
    std::string Bundle() const { return Persistent() + "/brannic"; }
    std::string OtherBundle() const { return Persistent() + "/OtherBundle"; }
    std::string LocalConfigPath() const { return Persistent() + "/GameConfig.ini"; }

    // --- Configurations ---

    void WriteLocalConfig(const LocalConfig& c) {
        std::string text = "[GameData]\n";
        text += "AppVersion=" + std::to_string(c.app) + "\n";
        text += "PkgVersion=" + std::to_string(c.pkg) + "\n";
        text += "ResVersion=" + std::to_string(c.res) + "\n";
        text += "AppDownLoadCount=" + std::to_string(c.appDownLoadCount) + "\n";
        text += "UpdateDownLoadCount=" + std::to_string(c.updateDownLoadCount) + "\n";
        text += "MaxCout=" + std::to_string(c.maxCout) + "\n";
        text += "LimitSize=\"" + c.limitSize + "\"\n";
        text += std::string("IsPkgSubfolderCompress=") + (c.subfolder ? "True" : "False") + "\n";
        text += "Width=1280\nHeight=720\nMaxDownloadCount=5\n";
        text += "[ABServerIP]\n";
        const std::vector<std::string> servers =
            c.servers.empty() ? std::vector<std::string>{ServerBase()} : c.servers;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            text += "ABServerIP" + std::to_string(i) + "=\"" + servers[i] + "\"\n";
        }
        WriteText(LocalConfigPath(), text);
        UG_Config::GetData(false);
    }

    static std::string ServerConfigText(const ServerConfig& c) {
        std::string text = "[GameData]\n";
        text += "AppVersion=" + std::to_string(c.app) + "\n";
        text += "PkgVersion=" + std::to_string(c.pkg) + "\n";
        text += "ResVersion=" + std::to_string(c.res) + "\n";
        text += "INSTALL_TYPE=" + std::to_string(c.installType) + "\n";
        text += "APK_URL=\"" + c.apkUrl + "\"\n";
        text += "APK_MD5=\"" + c.apkMd5 + "\"\n";
        text += "AppSize=\"" + c.appSize + "\"\n";
        text += "AppWWWUrl=\"" + c.appWwwUrl + "\"\n";
        text += "MaxCout=3\nUpdateDownLoadCount=0\nAppDownLoadCount=0\nLimitSize=\"0\"\n";
        text += "Width=1280\nHeight=720\nMaxDownloadCount=5\n";
        if (!c.versionDiff.empty()) {
            text += "[VersionDiff]\n";
            for (const auto& [number, path] : c.versionDiff) {
                text += std::to_string(number) + "=\"" + path + "\"\n";
            }
        }
        return text;
    }

    void WriteServerConfig(const ServerConfig& c, const std::string& directory = "") {
        WriteText((directory.empty() ? Server() : directory) + "/GameConfig.ini",
                  ServerConfigText(c));
    }

    // Publishes `files` under <server>/<version>/brannic/ with their UpdateFile.xml.
    // `hashOverride` gives a name a listed hash other than its MD5.
    void PublishFiles(const std::string& version, const std::vector<ServerFile>& files,
                      const std::map<std::string, std::string>& hashOverride = {}) {
        UG_FileDataMap list;
        for (const ServerFile& file : files) {
            WriteText(Server() + "/" + version + "/brannic/" + file.name, file.bytes);
            auto record = std::make_shared<UG_FileData>();
            const auto other = hashOverride.find(file.name);
            record->hash = other != hashOverride.end()
                               ? other->second
                               : UG_Tools::GetMD5Hash(testsupport::Bytes(file.bytes));
            record->length = static_cast<std::int64_t>(file.bytes.size());
            record->moduleIds = file.modules;
            list.InsertOrAssign(file.name, record);
        }
        std::filesystem::create_directories(Server() + "/" + version + "/brannic");
        if (list.Empty()) {
            WriteText(Server() + "/" + version + "/brannic/UpdateFile.xml", "<UpdateFile />\n");
        } else {
            UG_Tools::SaveUpdateData(list, Server() + "/" + version + "/brannic/UpdateFile.xml");
        }
    }

    // Publishes a package list of `pkgVersion` with `packages` (name, bytes) under
    // <server>/<version>/.
    void PublishPackages(const std::string& version, int pkgVersion,
                         const std::vector<std::pair<std::string, std::string>>& packages) {
        std::string text =
            std::to_string(packages.size()) + "\n" + std::to_string(pkgVersion) + "\n0\n";
        for (const auto& [name, bytes] : packages) {
            WriteText(Server() + "/" + version + "/" + name, bytes);
            text += name + " " + std::to_string(bytes.size()) + "\n";
        }
        WriteText(Server() + "/" + version + "/pkgInfo.txt", text);
    }

    static std::string Md5(const std::string& bytes) {
        return UG_Tools::GetMD5Hash(testsupport::Bytes(bytes));
    }

    // --- Frames ---

    static void Frame() {
        engine::Engine::Step(1.0f / 60.0f);
        UG_DownLoadManager::Instance().Update();
    }

    // Steps frames until `done` holds (at most `maxFrames`), blocking on the transfers
    // between frames instead of spinning.
    static bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            engine::WebRequest::WaitForActivity(20);
            Frame();
        }
        return done();
    }

    static UG_UpdateManager& Manager() { return UG_UpdateManager::Instance(); }

    // Starts a whole-game check in the non-CDN mode (servers from the local configuration).
    static void Check(const std::string& key = "UpdateKey") {
        Manager().CheckUpdate("", key, false);
    }

    // Runs until the flow sends `name` (or any failure); answers whether `name` came.
    bool RunUntilNotice(const std::string& name, int maxFrames = 600) {
        StepUntil(
            [&] {
                return Count(name) > 0 ||
                       (name != "DownloadTimeOut" && Count("DownloadTimeOut") > 0);
            },
            maxFrames);
        return Count(name) > 0;
    }

    // --- Records ---

    int Count(const std::string& name) const {
        int count = 0;
        for (const Notice& notice : m_notices) {
            count += notice.name == name ? 1 : 0;
        }
        return count;
    }
    const Notice* Last(const std::string& name) const {
        for (auto it = m_notices.rbegin(); it != m_notices.rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
    int StepCount(UG_UpdateStepType step) const {
        int count = 0;
        for (const StepRecord& record : m_steps) {
            count += record.step == step ? 1 : 0;
        }
        return count;
    }
    const StepRecord* LastStep(UG_UpdateStepType step) const {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            if (it->step == step) {
                return &*it;
            }
        }
        return nullptr;
    }
    // The addresses the download manager was asked for, in order.
    std::vector<std::string> Requested() {
        std::vector<std::string> urls;
        const std::string prefix = "DownLoad From Server: ";
        for (const auto& line : m_log.Sink().Lines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                urls.push_back(line.text.substr(prefix.size()));
            }
        }
        return urls;
    }
    int RequestCount(const std::string& url) {
        int count = 0;
        for (const std::string& requested : Requested()) {
            count += requested == url ? 1 : 0;
        }
        return count;
    }
    // The value of GameData.`key` in the persistent GameConfig.ini on disk.
    int DiskInt(const std::string& key) {
        UG_ConfigUtlis store;
        store.Init(testsupport::Bytes(ReadText(LocalConfigPath())), "");
        return store.GetInt("GameData", key);
    }

    // --- The boot controller's part ---

    // What the test does when a step arrives: by default, when a round is done, it calls
    // Compress, as the scripts do.
    virtual void OnStep(const UG_UpdateStepEvent& e) {
        m_steps.push_back(
            {e.CurrStep(), std::string(e.Url()), std::string(e.MD5()), e.Version(), e.Size()});
        if (e.CurrStep() == UG_UpdateStepType::Done && compressOnDone) {
            m_pendingCompress = true;
        }
    }

    // The stand-in extraction: records the directory, then (unless `failExtraction`) marks
    // the version of the directory's pkgInfo.txt extracted, as the pipeline would, and
    // calls Compress again on the next frame pump.
    virtual void OnCompressEvent(const UG_UpdateCompressEvent& e) {
        CompressRecord record;
        record.source = std::string(e.SourcePath());
        record.out = std::string(e.OutPath());
        record.pkgInfo = ReadText(record.source + "/pkgInfo.txt");
        std::error_code error;
        for (std::filesystem::directory_iterator it(record.source, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file()) {
                record.files.push_back(it->path().filename().string());
            }
        }
        std::sort(record.files.begin(), record.files.end());
        record.diskPkgVersion = DiskInt("PkgVersion");
        m_compressEvents.push_back(record);
        if (!failExtraction) {
            const std::size_t first = record.pkgInfo.find('\n');
            const std::size_t second = record.pkgInfo.find('\n', first + 1);
            UG_Config::SetPkgVersion(
                std::stoi(record.pkgInfo.substr(first + 1, second - first - 1)));
        }
        m_pendingCompress = true;
    }

    // Runs the pending Compress calls (outside the event dispatch, as the boot controller
    // does after the extraction ends), until the flow stops asking.
    void PumpCompress() {
        while (m_pendingCompress) {
            m_pendingCompress = false;
            Manager().Compress();
        }
    }

    // Steps until the update is done (UpdateCompressDone) or failed, calling Compress as
    // the scripts and the boot controller do.
    bool RunToTheEnd(int maxFrames = 900) {
        StepUntil(
            [&] {
                PumpCompress();
                return Count("UpdateCompressDone") > 0 || Count("DownloadTimeOut") > 0 ||
                       StepCount(UG_UpdateStepType::DownApp) > 0 ||
                       StepCount(UG_UpdateStepType::ToUrl) > 0 || Count("LimitSize") > 0;
            },
            maxFrames);
        return Count("UpdateCompressDone") > 0;
    }

    struct CompressRecord {
        std::string source;
        std::string out;
        std::string pkgInfo;
        std::vector<std::string> files;
        int diskPkgVersion = 0;
    };

    testsupport::TempDir m_dir{"brannic-update"};
    engine::ScopedLogCapture m_log;
    std::vector<Notice> m_notices;
    std::vector<StepRecord> m_steps;
    std::vector<ProgressRecord> m_progress;
    std::vector<CompressRecord> m_compressEvents;
    std::function<void(const Notice&)> onNotice;
    bool compressOnDone = true;
    bool failExtraction = false;
    bool m_pendingCompress = false;
    bool m_savedCdn = true;
};

}  // namespace updatetest
