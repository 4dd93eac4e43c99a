#include "update/UG_UpdateManager.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "boot/framework/AppConst.h"
#include "config/NumberText.h"
#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "config/UG_HttpsData.h"
#include "config/UG_LuaData.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "engine/core/TextUtil.h"
#include "engine/web/WebRequest.h"
#include "events/UG_EventManager.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_Tools.h"

namespace fs = std::filesystem;
using engine::Log;

namespace {

const UG_GameConfig& Names() {
    return UG_GameConfig::Instance();
}

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

long Code(const engine::WebRequest* request) {
    return request != nullptr ? request->ResponseCode() : 0;
}

std::string BodyText(const engine::WebRequest& request) {
    const auto& body = request.ReceivedData();
    return std::string(body.begin(), body.end());
}

void Notify(const char* name, const UG_LuaData& data) {
    UG_ToLuaDelegateEvents::Invoke(name, data.ToJson());
}

// Whether `hash` is an MD5 in hexadecimal (the form the shell computes).
bool IsMd5(std::string_view hash) {
    if (hash.size() != 32) {
        return false;
    }
    for (char c : hash) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

void CreateDirectoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) {
        throw engine::IOError("cannot create " + parent.string() + ": " + error.message());
    }
}

// Moves the file `from` over `to`: a rename within one file system, else a copy that
// replaces `to` atomically and the removal of `from`.
void MoveFile(const std::string& from, const std::string& to) {
    CreateDirectoryOf(to);
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    const int error = errno;
    if (error != EXDEV) {
        throw engine::PosixError("cannot move " + from + " to " + to, error);
    }
    engine::WriteFileAtomically(to, engine::ReadWholeFile(from, std::uint64_t{1} << 34));
    std::remove(from.c_str());
}

// Checks the server's GameConfig.ini before anything of it is used: it must read as the
// store reads files, and the values the flow takes must have their types.
void CheckServerConfig(const std::vector<std::uint8_t>& bytes) {
    const UG_GameConfig& n = Names();
    UG_ConfigUtlis check;
    check.Init(bytes, "");
    for (const std::string* key : {&n.AppVersion, &n.PkgVersion, &n.ResVersion, &n.Install_Type}) {
        check.GetInt(n.GameData, *key);
    }
    for (const std::string* key : {&n.AppUrl, &n.ApkMd5, &n.AppSize, &n.AppWWWUrl}) {
        check.GetString(n.GameData, *key);
    }
    if (const UG_ConfigUtlis::Section* diff = check.GetSection(n.VersionDiff)) {
        for (const auto& [key, value] : *diff) {
            check.GetString(n.VersionDiff, key);
        }
    }
}

}  // namespace

UG_UpdateManager::UG_UpdateManager() {
    UG_ToLuaDelegateEvents::AddEvent("LimitToUpdate",
                                     VoidDelegate::Bind(this, &UG_UpdateManager::OnLimit));
    UG_ToLuaDelegateEvents::AddEvent(
        "ContinueDownload", VoidDelegate::Bind(this, &UG_UpdateManager::OnContinueDownloadEvent));
    UG_EventManager::Instance().AddListener(this, &UG_UpdateManager::OnDownloadProgressEvent, 2);
}

UG_UpdateManager::~UG_UpdateManager() {
    UG_ToLuaDelegateEvents::RemoveEvent("LimitToUpdate",
                                        VoidDelegate::Bind(this, &UG_UpdateManager::OnLimit));
    UG_ToLuaDelegateEvents::RemoveEvent(
        "ContinueDownload", VoidDelegate::Bind(this, &UG_UpdateManager::OnContinueDownloadEvent));
    if (UG_EventManager::HasInstance()) {
        UG_EventManager::Instance().RemoveListener(this, &UG_UpdateManager::OnDownloadProgressEvent,
                                                   2);
    }
}

// --- A. Start ---

void UG_UpdateManager::CheckUpdate(const std::string& json, const std::string& key,
                                   bool isBackGround) {
    if (m_phase == Phase::Extracting) {
        throw engine::InvalidOperationError(
            "UG_UpdateManager.CheckUpdate: downloaded packages are being extracted; check again "
            "once UpdateCompressDone arrived");
    }
    if (!UG_Config::Config()) {
        throw engine::InvalidOperationError(
            "UG_UpdateManager.CheckUpdate: GameConfig.ini is not loaded");
    }
    std::optional<UG_RequestHttpData> request;
    if (!json.empty()) {
        request = UG_RequestHttpData::FromJson(json);
    }

    Log::Info("key:" + key);
    ResetRound();
    m_compressDir.clear();
    m_extracting.reset();
    m_resourcesComplete = false;
    UG_DownLoadManager& downloads = UG_DownLoadManager::Instance();
    downloads.ClearAllDoanload();
    downloads.IsBackGround(isBackGround);
    Log::Info("CheckUpdate:" + key);
    if (request) {
        m_requestHttpData = std::move(request);
    }
    m_key = key;
    const std::uint64_t id = ++m_checkId;
    m_phase = Phase::FindingServer;
    Step(UG_UpdateStepType::Check);
    if (Superseded(id)) {
        return;
    }
    if (m_gameConfigBytes && m_isOK) {
        m_serverConfigBytes = m_gameConfigBytes;
        CheckVersionInit();
        return;
    }
    FindServer();
}

void UG_UpdateManager::FindServer() {
    if (AppConst::IsRunCDN) {
        if (!m_requestHttpData) {
            Log::Error("更新请求的url数据为null。");
            m_phase = Phase::Idle;
            TimeOut(UG_DownloadType::downloadGameconfig, 0, std::nullopt);
            return;
        }
        m_ips = m_requestHttpData->ABServerIP;
        const std::optional<std::string>& web = m_requestHttpData->WEB_URL;
        if (!web || web->empty()) {
            Log::Error("CheckUpdate: the update request names no web endpoint (WEB_URL)");
            m_phase = Phase::Idle;
            TimeOut(UG_DownloadType::downloadGameconfig, 0, std::nullopt);
            return;
        }
        Request(*web, &UG_UpdateManager::OnWebUrl);
        return;
    }
    m_ips = UG_Config::ABServerIPs();
    if (m_ips.empty()) {
        Log::Error("CheckUpdate: GameConfig.ini names no update server (section ABServerIP)");
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, 0, std::nullopt);
        return;
    }
    RequestServerConfig(0);
}

void UG_UpdateManager::RequestServerConfig(std::size_t base) {
    m_configBase = base;
    Request(m_ips[base] + Names().ConfigName, &UG_UpdateManager::OnConfigIni);
}

void UG_UpdateManager::Request(const std::string& url, RequestHandler handler,
                               const std::string& savePath) {
    std::weak_ptr<int> alive = m_alive;
    const std::uint64_t id = m_checkId;
    UG_DownLoadManager::Instance().RequestUWRFile(
        url,
        [this, alive, id, handler, url](engine::WebRequest* request, bool isDone) {
            if (alive.expired() || Superseded(id)) {
                return;
            }
            (this->*handler)(request, isDone, url);
        },
        savePath);
}

// --- B. Find the server ---

void UG_UpdateManager::OnWebUrl(engine::WebRequest* request, bool isDone, const std::string& url) {
    Log::Info(std::string("WebUrlCB:") + BoolText(isDone) + " " + url);
    if (!isDone || request == nullptr) {
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), std::nullopt);
        return;
    }
    UG_HttpsData answer;
    try {
        answer = UG_HttpsData::FromJson(BodyText(*request));
    } catch (const engine::Error& error) {
        Log::Error(std::string("WebUrlCB: ") + error.what());
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), std::nullopt);
        return;
    }
    if (!answer.data || answer.data->empty()) {
        Log::Error("WebUrlCB: the answer of " + url + " names no GameConfig.ini (data)");
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), std::nullopt);
        return;
    }
    const std::string& data = *answer.data;
    if (Contains(data, "/xxxx/")) {
        Log::Info("break download:" + data);
        m_phase = Phase::Idle;
        const std::uint64_t id = m_checkId;
        Step(UG_UpdateStepType::Done);
        if (Superseded(id)) {
            return;
        }
        Notify("UpdateCompressDone", UG_LuaData{});
        Notify("NoUpdate", UG_LuaData{});
        return;
    }
    bool number = false;
    bool date = false;
    for (const std::string& item : m_subcontractNumbers) {
        number = number || Contains(data, item);
    }
    for (const std::string& item : m_datas) {
        date = date || Contains(data, item);
    }
    m_isSpecial = number && date;
    std::string address = data;
    if (m_isSpecial && !m_ips.empty()) {
        address = engine::ReplaceAll(address, m_ips[0], m_ips[0] + m_addPath);
    }
    m_configBase = m_ips.size();  // the endpoint named the address: no other to try
    Request(address, &UG_UpdateManager::OnConfigIni);
}

void UG_UpdateManager::OnConfigIni(engine::WebRequest* request, bool isDone,
                                   const std::string& url) {
    Log::Info(std::string("GetConfigIniCB:") + BoolText(isDone));
    if (!isDone || request == nullptr) {
        if (m_configBase + 1 < m_ips.size()) {
            Log::WarningFormat("GetConfigIniCB: {0} did not answer; asking {1}", url,
                               m_ips[m_configBase + 1]);
            RequestServerConfig(m_configBase + 1);
            return;
        }
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), url);
        return;
    }
    std::vector<std::uint8_t> bytes = request->ReceivedData();
    try {
        CheckServerConfig(bytes);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("GetConfigIniCB: the server's {0} cannot be used: {1}", url, error.what());
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), url);
        return;
    }
    if (m_key.empty() || m_key == Names().UpdateKey) {
        m_gameConfigBytes = bytes;
    }
    m_serverConfigBytes = std::move(bytes);
    Probe();
}

void UG_UpdateManager::Probe() {
    m_connectCount = 0;
    m_isOK = false;
    if (m_ips.empty()) {
        Log::Error("GetIpCB: no update server to probe (the request names no ABServerIP)");
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, 0, std::nullopt);
        return;
    }
    const std::string suffix = (m_isSpecial ? m_addPath : std::string()) + Names().ConfigName;
    const std::vector<std::string> bases = m_ips;
    const std::uint64_t id = m_checkId;
    for (const std::string& base : bases) {
        Request(base + suffix, &UG_UpdateManager::OnProbe);
        if (Superseded(id) || m_isOK) {
            return;  // an answer came at once (a local file) and the flow went on
        }
    }
}

void UG_UpdateManager::OnProbe(engine::WebRequest* request, bool isDone, const std::string& url) {
    ++m_connectCount;
    Log::Info("GetIpCB:" + std::to_string(m_connectCount) + " " + BoolText(isDone));
    if (m_isOK) {
        return;
    }
    if (isDone) {
        m_isOK = true;
        m_url = engine::ReplaceAll(engine::ReplaceAll(url, Names().ConfigName, ""), m_addPath, "");
        CheckVersionInit();
        return;
    }
    if (m_connectCount >= static_cast<std::int32_t>(m_ips.size())) {
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, Code(request), std::nullopt);
    }
}

// --- C. Decide ---

void UG_UpdateManager::CheckVersionInit() {
    m_phase = Phase::Walking;
    ResetRound();
    m_pkgVersion = UG_Config::PkgVersion();
    m_resVersion = UG_Config::ResVersion();
    m_record = std::make_unique<update::UpdateRecord>(Names().PersistentUpdateXmlPath);
    try {
        m_record->Read(m_localUpdateDic);
        if (m_record->HasJournal()) {
            // A round was cut short: its arrivals go into UpdateFile.xml before new ones are
            // noted.
            m_record->Fold(m_localUpdateDic);
        }
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the local record {0} cannot be read ({1}); starting from an empty one",
                         m_record->XmlPath(), error.what());
        m_localUpdateDic.Clear();
    }
    CheckVersion(true);
}

std::string UG_UpdateManager::ServerText(const std::string& key) const {
    return m_config ? m_config->GetString(Names().GameData, key).value_or(std::string())
                    : std::string();
}

std::int32_t UG_UpdateManager::ServerInt(const std::string& key) const {
    return m_config ? m_config->GetInt(Names().GameData, key) : 0;
}

bool UG_UpdateManager::VersionPath(std::int32_t number, std::string& path) {
    const std::string key = std::to_string(number);
    const std::string what = "the server's VersionDiff " + key;
    try {
        const std::optional<std::string> value = m_config->GetString(Names().VersionDiff, key);
        if (!value || value->empty()) {
            throw engine::FormatError(what + ": no version path for version " + key);
        }
        update::CheckVersionPath(*value, what);
        path = *value;
        return true;
    } catch (const engine::Error& error) {
        Log::Error(error.what());
    }
    m_phase = Phase::Idle;
    TimeOut(UG_DownloadType::downloadPkgInfo, 0, std::nullopt);
    return false;
}

void UG_UpdateManager::CheckVersion(bool reload) {
    const UG_GameConfig& n = Names();
    if (reload && m_serverConfigBytes) {
        m_config = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
        // No file behind it: the server's configuration reaches the disk only through
        // InstallServerConfig.
        m_config->Init(*m_serverConfigBytes, "");
    }
    if (!m_config) {
        m_config = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
    }
    Log::Info("CheckVersion");
    const std::int32_t localApp = UG_Config::AppVersion();
    const std::int32_t serverApp = ServerInt(n.AppVersion);
    const std::int32_t installType = ServerInt(n.Install_Type);
    Log::InfoFormat("AppVersion:{0} {1} {2}", localApp, serverApp, installType);
    if (localApp < serverApp && installType != n.JumpVersionMark) {
        m_phase = Phase::Idle;
        if (UG_Config::AppDownLoadCount() >= UG_Config::MaxCount() ||
            installType == n.ForceJumpUrlMark) {
            std::string page;
            if (m_requestHttpData && m_requestHttpData->AppWWWUrl) {
                page = *m_requestHttpData->AppWWWUrl;
            } else {
                page = ServerText(n.AppWWWUrl);
            }
            Log::InfoFormat("ToUrl:{0}", page);
            Step(UG_UpdateStepType::ToUrl, page);
        } else {
            UG_Config::SetAppDownLoadCount(UG_Config::AppDownLoadCount() + 1);
            Log::Info("UG_UpdateStepType.DownApp");
            AnnounceInstaller();
        }
        return;
    }
    const std::int32_t serverPkg = ServerInt(n.PkgVersion);
    const std::int32_t serverRes = ServerInt(n.ResVersion);
    Log::InfoFormat("PkgVersion:curr:{0} net:{1}", m_pkgVersion, serverPkg);
    Log::InfoFormat("ResVersion:curr:{0} net:{1}", m_resVersion, serverRes);

    if (m_pkgVersion < serverPkg) {
        std::string path;
        if (!VersionPath(m_pkgVersion + UG_Config::ResVersion(), path)) {
            return;
        }
        m_walkPath = path;
        m_walkOtherAssets = false;
        Request(m_url + path + "/" + n.PkgInfoName, &UG_UpdateManager::OnPkgInfo);
        return;
    }

    if (m_resVersion < serverRes) {
        const std::int32_t latest = serverRes;
        const bool isUpdateKey = m_key == n.UpdateKey;
        const bool jump = isUpdateKey ? (m_resVersion != engine::Prefs::GetInt(n.RESVERSION, 0) &&
                                         latest - m_resVersion >= 2)
                                      : latest - m_resVersion >= 2;
        if (jump) {
            m_resVersion = latest - 1;
        }
        std::string path;
        if (!VersionPath(m_resVersion + UG_Config::PkgVersion(), path)) {
            return;
        }
        const std::size_t underscore = path.find('_');
        m_walkOtherAssets = underscore != std::string::npos;
        m_walkPath = m_walkOtherAssets ? path.substr(0, underscore) : path;
        try {
            update::CheckVersionPath(m_walkPath, "the server's VersionDiff " + path);
        } catch (const engine::Error& error) {
            Log::Error(error.what());
            m_phase = Phase::Idle;
            TimeOut(UG_DownloadType::downloadPkgInfo, 0, std::nullopt);
            return;
        }
        const std::string address = m_url + m_walkPath + "/" + n.Bundle + "/" + n.UpdateXmlName;
        if (const auto cached = m_tempUpdateDatas.find(m_resVersion);
            cached != m_tempUpdateDatas.end()) {
            const std::vector<std::uint8_t> bytes = cached->second;
            CheckListUpdate(bytes, address);
            return;
        }
        Request(address, &UG_UpdateManager::OnUpdateList);
        return;
    }
    AfterWalk();
}

void UG_UpdateManager::AnnounceInstaller() {
    const UG_GameConfig& n = Names();
    const std::int64_t size = config::NumberText::ParseInt64(ServerText(n.AppSize)).value_or(0);
    Step(UG_UpdateStepType::DownApp, m_url + ServerText(n.AppUrl), ServerText(n.ApkMd5),
         ServerInt(n.AppVersion), size);
}

void UG_UpdateManager::AfterWalk() {
    const std::int64_t limit = UG_Config::LimitSize();
    Log::InfoFormat("LimitSize:{0}", limit);
    if (limit > 0 && m_maxSize > 0) {
        m_phase = Phase::WaitingForConsent;
        UG_EventManager::Instance().Trigger(UG_AssetSizeEvent::Get().Reset(limit, m_maxSize),
                                            UG_EventManager::BROADCAST);
        UG_LuaData data;
        data.downloadSize = m_maxSize;
        Notify("LimitSize", data);
        return;
    }
    ForUpdate();
}

// --- D. Resource version lists ---

void UG_UpdateManager::OnUpdateList(engine::WebRequest* request, bool isDone,
                                    const std::string& url) {
    if (!isDone || request == nullptr) {
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadPkgInfo, Code(request), url);
        return;
    }
    CheckListUpdate(request->ReceivedData(), url);
}

void UG_UpdateManager::CheckListUpdate(const std::vector<std::uint8_t>& bytes,
                                       const std::string& url) {
    UG_FileDataMap list;
    try {
        list = UG_Tools::ReadUpdateData(bytes);
        update::CheckServerUpdateList(list, url);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the update list {0} cannot be used: {1}", url, error.what());
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadPkgInfo, 200, url);
        return;
    }
    m_tempUpdateDatas.try_emplace(m_resVersion, bytes);
    const UG_GameConfig& n = Names();
    const bool skip = m_key == n.UpdateKey && m_walkOtherAssets &&
                      engine::Prefs::GetInt(n.RESVERSION, 0) == m_resVersion;
    if (!skip) {
        SetUpdateList(list);
    }
    m_otherUpdateDic = std::move(list);
    ++m_resVersion;
    CheckVersion(false);
}

void UG_UpdateManager::SetUpdateList(const UG_FileDataMap& list) {
    const UG_GameConfig& n = Names();
    Log::InfoFormat("SetUpdateList:{0}", m_walkPath);
    m_finalUpdateList.emplace(list);
    const bool moduleKey = !m_key.empty() && m_key != n.UpdateKey;
    for (const auto& [name, record] : list) {
        const std::string address = m_url + m_walkPath + "/" + n.Bundle + "/" + name;
        const std::string savePath = n.OtherBundlePath + "/" + name;
        if (moduleKey && !record->IsInModuleIDs(m_key)) {
            continue;
        }
        if (!m_otherUpdateDic.Empty()) {
            const std::shared_ptr<UG_FileData>* previous = m_otherUpdateDic.Find(name);
            if (previous != nullptr && (*previous)->hash == record->hash &&
                UG_Tools::EqualList(&(*previous)->moduleIds, &record->moduleIds)) {
                continue;
            }
        } else {
            const std::shared_ptr<UG_FileData>* local = m_localUpdateDic.Find(name);
            if (local != nullptr && (*local)->hash == record->hash) {
                continue;
            }
            if (local != nullptr) {
                Log::InfoFormat("{0} {1} {2}", name, (*local)->hash, record->hash);
            } else {
                Log::InfoFormat("{0} {1}", name, address);
            }
        }
        SetLocalUpdateDic(name, *record, name, m_walkPath, savePath, address);
    }
}

void UG_UpdateManager::SetLocalUpdateDic(const std::string& bundleName, const UG_FileData& data,
                                         const std::string& fileName,
                                         const std::string& versionPath,
                                         const std::string& savePath,
                                         const std::string& downloadPath) {
    const std::string nameProblem = engine::CheckRelativePath(bundleName);
    if (!nameProblem.empty()) {
        throw engine::ArgumentError("SetLocalUpdateDic: the bundle name \"" + bundleName +
                                    "\" is refused: " + nameProblem);
    }
    const std::string prefix = Names().OtherBundlePath + "/";
    if (savePath.compare(0, prefix.size(), prefix) != 0 ||
        !engine::IsSafeRelativePath(std::string_view(savePath).substr(prefix.size()))) {
        throw engine::ArgumentError("SetLocalUpdateDic: the save path \"" + savePath +
                                    "\" does not lie below " + prefix);
    }
    const std::shared_ptr<UG_FileData>* local = m_localUpdateDic.Find(bundleName);
    if (local != nullptr && (*local)->hash == data.hash) {
        if (m_currUpdateList.Contains(bundleName)) {
            Log::Info("Delete:" + bundleName);
            DropEntry(bundleName);
        }
        return;
    }
    std::shared_ptr<UG_UpdateData> entry = UG_ComponentPool::Acquire<UG_UpdateData>();
    entry->versionPath = versionPath;
    entry->fileName = fileName;
    entry->size = data.length;
    entry->progress = 0.0f;
    entry->saveUrl = savePath;
    entry->downloadUrl = downloadPath;
    entry->indexs = data.moduleIds;
    entry->md5 = data.hash;
    entry->index = 0;
    AddEntry(bundleName, std::move(entry), false);
    Log::WarningFormat("{0} {1}", bundleName, downloadPath);
}

void UG_UpdateManager::AddEntry(const std::string& key, std::shared_ptr<UG_UpdateData> entry,
                                bool package) {
    if (std::shared_ptr<UG_UpdateData>* existing = m_currUpdateList.Find(key)) {
        m_maxSize += entry->size - (*existing)->size;
        m_byUrl.erase((*existing)->downloadUrl);
        UG_ComponentPool::Release(std::move(*existing));
        *existing = entry;
    } else {
        m_maxSize += entry->size;
        ++m_maxCount;
        m_currUpdateList.InsertOrAssign(key, entry);
    }
    Pending& pending = m_byUrl[entry->downloadUrl];
    pending = Pending{key, std::move(entry), package, false, 0};
}

void UG_UpdateManager::DropEntry(const std::string& key) {
    std::shared_ptr<UG_UpdateData>* existing = m_currUpdateList.Find(key);
    if (existing == nullptr) {
        return;
    }
    m_maxSize -= (*existing)->size;
    --m_maxCount;
    m_byUrl.erase((*existing)->downloadUrl);
    UG_ComponentPool::Release(std::move(*existing));
    m_currUpdateList.Erase(key);
}

// --- E. Package lists ---

void UG_UpdateManager::OnPkgInfo(engine::WebRequest* request, bool isDone, const std::string& url) {
    if (!isDone || request == nullptr) {
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadPkgInfo, Code(request), url);
        return;
    }
    const UG_GameConfig& n = Names();
    update::ServerPackageList list;
    const std::string directory = n.OtherBundlePath + "/" + m_walkPath;
    const bool subfolder = UG_Config::IsPkgSubfolderCompress();
    try {
        list = update::ServerPackageList::Parse(BodyText(*request), url, n.PkgSuffix);
        std::error_code error;
        fs::create_directories(directory, error);
        if (error) {
            throw engine::IOError("cannot create " + directory + ": " + error.message());
        }
        if (subfolder) {
            UG_Tools::CopyByteToFile(request->ReceivedData(), directory + "/" + n.PkgInfoName);
        }
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the package list {0} cannot be used: {1}", url, error.what());
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadPkgInfo, Code(request), url);
        return;
    }
    // The layout is taken now: the configuration may be replaced before the extraction.
    m_compressDir.push_back(CompressDir{directory, subfolder ? directory : n.OtherBundlePath,
                                        list.version, list.text, url});
    for (const update::ServerPackage& package : list.packages) {
        std::shared_ptr<UG_UpdateData> entry = UG_ComponentPool::Acquire<UG_UpdateData>();
        entry->fileName = package.name;
        entry->downloadUrl = m_url + m_walkPath + "/" + package.name;
        entry->versionPath = m_walkPath;
        entry->size = package.size;
        entry->progress = 0.0f;
        entry->md5.clear();
        entry->indexs.clear();
        entry->saveUrl = (subfolder ? directory : n.OtherBundlePath) + "/" + package.name;
        entry->index = 0;
        // Keyed by where it is saved, so that packages of two versions stay apart when they
        // are kept in sub-folders.
        AddEntry(subfolder ? m_walkPath + "/" + package.name : package.name, std::move(entry),
                 true);
    }
    ++m_pkgVersion;
    CheckVersion(false);
}

// --- F. Download round ---

void UG_UpdateManager::ForUpdate() {
    m_otherUpdateDic.Clear();
    if (m_currUpdateList.Empty()) {
        Log::Info("更新结束");
        FinishRound();
        return;
    }
    Update();
}

void UG_UpdateManager::Update() {
    const UG_GameConfig& n = Names();
    if (m_currCount == m_maxCount) {
        Log::Info("更新完成");
        FinishRound();
        return;
    }
    Log::InfoFormat("UpdateDownLoadCount:{0}", UG_Config::UpdateDownLoadCount());
    if (ServerInt(n.Install_Type) != n.JumpVersionMark &&
        UG_Config::UpdateDownLoadCount() >= UG_Config::MaxCount()) {
        m_phase = Phase::Idle;
        AnnounceInstaller();
        return;
    }
    if (!*s_firstRoundFlag) {
        *s_firstRoundFlag = true;
        UG_Config::SetUpdateDownLoadCount(UG_Config::UpdateDownLoadCount() + 1);
    }
    m_phase = Phase::Downloading;
    const std::uint64_t id = m_checkId;
    Step(UG_UpdateStepType::Update);
    if (Superseded(id)) {
        return;
    }
    Progress("");
    if (Superseded(id)) {
        return;
    }
    ReleaseAll(m_updateDataList);
    std::vector<std::shared_ptr<UG_UpdateData>> entries;
    entries.reserve(m_currUpdateList.Count());
    std::int32_t index = 0;
    for (auto& [key, entry] : m_currUpdateList) {
        entry->index = index++;
        entries.push_back(entry);
    }
    for (const std::shared_ptr<UG_UpdateData>& entry : entries) {
        Download(entry->downloadUrl, *entry);
        if (Superseded(id) || m_phase != Phase::Downloading) {
            return;
        }
    }
}

void UG_UpdateManager::Download(const std::string& address, const UG_UpdateData& data) {
    const auto found = m_byUrl.find(data.downloadUrl);
    if (found == m_byUrl.end() || found->second.arrived) {
        return;  // not (or no longer) a file of this round
    }
    Pending& pending = found->second;
    ++pending.attempts;
    std::shared_ptr<UG_UpdateData> copy = UG_ComponentPool::Acquire<UG_UpdateData>();
    *copy = data;
    copy->downloadUrl = address;
    m_updateDataList.push_back(copy);
    std::weak_ptr<int> alive = m_alive;
    const std::uint64_t id = m_checkId;
    const std::string savePath = pending.package ? copy->saveUrl : std::string();
    if (pending.package) {
        std::error_code error;
        fs::create_directories(fs::path(savePath).parent_path(), error);
    }
    UG_DownLoadManager::Instance().RequestUWRFile(
        address,
        [this, alive, id, copy](engine::WebRequest* request, bool isDone) {
            if (alive.expired() || Superseded(id)) {
                return;
            }
            OnFileArrived(copy, request, isDone);
        },
        savePath);
}

void UG_UpdateManager::OnDownloadProgressEvent(const UG_DownloadProgressEvent& e) {
    if (m_phase != Phase::Downloading) {
        return;
    }
    // The entry of exactly this address: a name that is a part of another address
    // ("ui.vexel3d" in ".../mainui.vexel3d") is another file.
    const auto found = m_byUrl.find(std::string(e.Url()));
    if (found == m_byUrl.end() || found->second.arrived) {
        return;
    }
    UG_UpdateData& entry = *found->second.entry;
    const float progress = std::min(e.Progress(), 1.0f);
    m_currSize += static_cast<std::int64_t>(static_cast<double>(entry.size) *
                                            static_cast<double>(progress - entry.progress));
    entry.progress = progress;
    Progress(std::string(e.Url()));
}

// --- G. A file arrives ---

void UG_UpdateManager::OnFileArrived(const std::shared_ptr<UG_UpdateData>& copy,
                                     engine::WebRequest* request, bool isDone) {
    const auto found = m_byUrl.find(copy->downloadUrl);
    if (found == m_byUrl.end() || found->second.arrived || m_phase != Phase::Downloading) {
        return;
    }
    Pending& pending = found->second;
    if (!isDone || request == nullptr) {
        FileFailed(copy, request);
        return;
    }
    std::string error;
    if (!StoreArrival(pending, *copy, *request, error)) {
        if (pending.attempts <= MAX_VERIFY_RETRIES) {
            Log::WarningFormat("Download File {0} is not usable ({1}); fetching it again",
                               copy->downloadUrl, error);
            UG_UpdateData& entry = *pending.entry;
            m_currSize -= static_cast<std::int64_t>(static_cast<double>(entry.size) *
                                                    static_cast<double>(entry.progress));
            entry.progress = 0.0f;
            Download(copy->downloadUrl, *copy);
            return;
        }
        Log::ErrorFormat("Download File {0} is not usable: {1}", copy->downloadUrl, error);
        FileFailed(copy, request);
        return;
    }
    pending.arrived = true;
    ++m_currCount;
    UG_UpdateData& entry = *pending.entry;
    // What the progress events have not counted yet (a streamed package's last one goes
    // to channel 1).
    m_currSize += static_cast<std::int64_t>(static_cast<double>(entry.size) *
                                            static_cast<double>(1.0f - entry.progress));
    entry.progress = 1.0f;
    const std::uint64_t id = m_checkId;
    Progress(copy->downloadUrl);
    if (Superseded(id)) {
        return;
    }
    if (m_currCount == m_maxCount) {
        FinishRound();
    }
}

bool UG_UpdateManager::StoreArrival(const Pending& pending, const UG_UpdateData& copy,
                                    engine::WebRequest& request, std::string& error) {
    try {
        if (pending.package) {
            // Streamed into place by the download manager, which checked its length against
            // the server's; the list's size must agree too.
            std::error_code sizeError;
            const auto size = fs::file_size(copy.saveUrl, sizeError);
            if (sizeError) {
                error = "cannot read " + copy.saveUrl + ": " + sizeError.message();
                return false;
            }
            if (copy.size > 0 && static_cast<std::int64_t>(size) != copy.size) {
                error = fmt::format("{0} holds {1} bytes, the package list says {2}", copy.saveUrl,
                                    size, copy.size);
                UG_Tools::DeleteFile(copy.saveUrl);
                return false;
            }
            return true;
        }
        const std::vector<std::uint8_t>& body = request.ReceivedData();
        if (copy.size > 0 && static_cast<std::int64_t>(body.size()) != copy.size) {
            error = fmt::format("{0} bytes arrived, the list says {1}", body.size(), copy.size);
            return false;
        }
        if (IsMd5(copy.md5) && UG_Tools::GetMD5Hash(body) != engine::AsciiLower(copy.md5)) {
            error = "its MD5 is " + UG_Tools::GetMD5Hash(body) + ", the list says " + copy.md5;
            return false;
        }
        CreateDirectoryOf(copy.saveUrl);
        // The record forgets the old bytes before they are replaced, and learns the new ones
        // only once they are in place.
        if (m_localUpdateDic.Contains(pending.key)) {
            m_record->NoteRemove(pending.key);
            m_localUpdateDic.Erase(pending.key);
        }
        UG_Tools::CopyByteToFile(body, copy.saveUrl);
        std::shared_ptr<UG_FileData> record = UG_ComponentPool::Acquire<UG_FileData>();
        record->hash = copy.md5;
        record->length = static_cast<std::int64_t>(body.size());
        record->moduleIds = copy.indexs;
        m_record->NoteSet(pending.key, *record);
        m_localUpdateDic.InsertOrAssign(pending.key, std::move(record));
        return true;
    } catch (const engine::Error& failure) {
        error = failure.what();
        return false;
    }
}

void UG_UpdateManager::FileFailed(const std::shared_ptr<UG_UpdateData>& copy,
                                  engine::WebRequest* request) {
    if (const auto found = m_byUrl.find(copy->downloadUrl); found != m_byUrl.end()) {
        UG_UpdateData& entry = *found->second.entry;
        m_currSize -= static_cast<std::int64_t>(static_cast<double>(entry.size) *
                                                static_cast<double>(entry.progress));
        entry.progress = 0.0f;
        found->second.attempts = 0;
    }
    m_continueUpdateData.push_back(copy);
    TimeOut(UG_DownloadType::downloadRes, Code(request), copy->downloadUrl);
}

void UG_UpdateManager::FinishRound() {
    const UG_GameConfig& n = Names();
    const bool complete = IsAllNew();
    try {
        MoveStagedFiles();
        FoldRecord();
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the files of the update cannot be put in place: {0}", error.what());
        ResetRound();
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadGameconfig, 0, std::nullopt);
        return;
    }
    try {
        UG_Config::SetUpdateDownLoadCount(0);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("UpdateDownLoadCount cannot be stored: {0}", error.what());
    }
    m_resourcesComplete = complete;
    if (complete) {
        InstallServerConfig();
    }
    if (m_compressDir.empty()) {
        UG_Tools::DelectDir(n.OtherBundlePath);
    }
    ResetRound();
    m_phase = Phase::RoundDone;
    Step(UG_UpdateStepType::Done);
}

void UG_UpdateManager::MoveStagedFiles() {
    const UG_GameConfig& n = Names();
    for (const auto& [name, record] : m_localUpdateDic) {
        const std::string from = n.OtherBundlePath + "/" + name;
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(from, error))) {
            continue;
        }
        MoveFile(from, n.BundlePath + "/" + name);
    }
}

void UG_UpdateManager::FoldRecord() {
    if (m_record && m_record->HasJournal()) {
        m_record->Fold(m_localUpdateDic);
    }
}

void UG_UpdateManager::ResetRound() {
    for (auto& [key, entry] : m_currUpdateList) {
        UG_ComponentPool::Release(std::move(entry));
    }
    m_currUpdateList.Clear();
    m_byUrl.clear();
    m_finalUpdateList.reset();
    m_currSize = 0;
    m_maxSize = 0;
    m_currCount = 0;
    m_maxCount = 0;
    m_localUpdateDic.Clear();
    m_continueUpdateData.clear();
    m_otherUpdateDic.Clear();
    ReleaseAll(m_updateDataList);
    if (m_record) {
        m_record->Close();
    }
}

void UG_UpdateManager::ReleaseAll(std::vector<std::shared_ptr<UG_UpdateData>>& list) {
    std::vector<std::shared_ptr<UG_UpdateData>> items;
    items.swap(list);
    for (std::shared_ptr<UG_UpdateData>& item : items) {
        UG_ComponentPool::Release(std::move(item));
    }
}

// --- H. Package extraction ---

void UG_UpdateManager::Compress() {
    const UG_GameConfig& n = Names();
    if (m_extracting) {
        const CompressDir done = std::move(*m_extracting);
        m_extracting.reset();
        if (UG_Config::PkgVersion() != done.version) {
            Log::ErrorFormat(
                "the packages of {0} were not extracted: PkgVersion is {1}, {2} was expected",
                done.path, UG_Config::PkgVersion(), done.version);
            m_compressDir.clear();
            m_phase = Phase::Idle;
            TimeOut(UG_DownloadType::downloadPkgInfo, 0, done.listUrl);
            return;
        }
    }
    if (m_compressDir.empty()) {
        FinishUpdate();
        return;
    }
    CompressDir next = std::move(m_compressDir.front());
    m_compressDir.pop_front();
    const std::string source = next.source;
    try {
        // Beside the packages, where the pipeline looks for them.
        std::error_code error;
        fs::create_directories(source, error);
        engine::WriteFileAtomically(source + "/" + n.PkgInfoName, next.pkgInfo);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the package list of {0} cannot be stored: {1}", next.path, error.what());
        m_compressDir.clear();
        m_phase = Phase::Idle;
        TimeOut(UG_DownloadType::downloadPkgInfo, 0, next.listUrl);
        return;
    }
    m_extracting = std::move(next);
    m_phase = Phase::Extracting;
    UG_EventManager::Instance().Trigger(
        UG_UpdateCompressEvent::Get().Reset(source, n.PersistentPath), UG_EventManager::BROADCAST);
}

void UG_UpdateManager::FinishUpdate() {
    const UG_GameConfig& n = Names();
    std::error_code error;
    if (fs::exists(n.OtherBundlePath, error)) {
        UG_Tools::DelectDir(n.OtherBundlePath);
    }
    if (m_serverConfigBytes) {
        InstallServerConfig();
    }
    m_phase = Phase::Idle;
    const std::uint64_t id = m_checkId;
    UG_EventManager::Instance().Trigger(UG_MainLuaEvent::Get().Reset(9, 0, 0, ""),
                                        UG_EventManager::BROADCAST);
    if (Superseded(id)) {
        return;
    }
    Notify("UpdateCompressDone", UG_LuaData{});
}

void UG_UpdateManager::InstallServerConfig() {
    if (!m_serverConfigBytes) {
        return;
    }
    const UG_GameConfig& n = Names();
    try {
        std::shared_ptr<UG_ConfigUtlis> store = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
        // Loaded without a file, so that the values below change memory only and the file
        // is written once, whole.
        store->Init(*m_serverConfigBytes, "");
        store->SetInt(n.GameData, n.PkgVersion, UG_Config::PkgVersion());
        if (!m_resourcesComplete) {
            store->SetInt(n.GameData, n.ResVersion, UG_Config::ResVersion());
        }
        store->SetInt(n.GameData, n.UpdateDownLoadCount, 0);
        store->Save(
            UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath, n.ConfigName),
            true);
        UG_Config::SetConfig(std::move(store));
    } catch (const engine::Error& error) {
        Log::ErrorFormat("the server's GameConfig.ini cannot be installed: {0}", error.what());
    }
}

// --- I. Script replies ---

void UG_UpdateManager::OnLimit(const std::string& /*msg*/) {
    Log::Info("OnLimit");
    if (m_phase != Phase::WaitingForConsent) {
        Log::Warning("OnLimit: no download waits for the player's consent; ignored");
        return;
    }
    ForUpdate();
}

void UG_UpdateManager::OnContinueDownloadEvent(const std::string& msg) {
    const UG_LuaData data = UG_LuaData::FromJson(msg);
    switch (data.type) {
        case UG_DownloadType::downloadGameconfig:
        case UG_DownloadType::downloadPkgInfo:
            CheckUpdate("", m_key, false);
            return;
        case UG_DownloadType::downloadRes: {
            std::vector<std::shared_ptr<UG_UpdateData>> failed;
            failed.swap(m_continueUpdateData);
            const std::uint64_t id = m_checkId;
            for (const std::shared_ptr<UG_UpdateData>& entry : failed) {
                Download(entry->downloadUrl, *entry);
                if (Superseded(id)) {
                    return;
                }
            }
            return;
        }
        default:
            return;
    }
}

// --- Helpers ---

bool UG_UpdateManager::IsAllNew() const {
    if (!m_finalUpdateList) {
        return true;
    }
    for (const auto& [name, record] : *m_finalUpdateList) {
        const std::shared_ptr<UG_FileData>* local = m_localUpdateDic.Find(name);
        if (local == nullptr || (*local)->hash != record->hash) {
            return false;
        }
    }
    return true;
}

void UG_UpdateManager::Step(UG_UpdateStepType step, const std::string& url, const std::string& md5,
                            std::int32_t version, std::int64_t size) {
    UG_EventManager::Instance().Trigger(
        UG_UpdateStepEvent::Get().Reset(step, url, md5, version, size), UG_EventManager::BROADCAST);
}

void UG_UpdateManager::Progress(const std::string& url) {
    UG_EventManager::Instance().Trigger(
        UG_UpdateProgressEvent::Get().Reset(url, m_currCount, m_maxCount, m_currSize, m_maxSize),
        UG_EventManager::BROADCAST);
}

void UG_UpdateManager::TimeOut(UG_DownloadType type, long errorCode,
                               const std::optional<std::string>& url) {
    UG_LuaData data;
    data.type = type;
    data.errorCode = errorCode;
    data.url = url;
    Notify("DownloadTimeOut", data);
}
