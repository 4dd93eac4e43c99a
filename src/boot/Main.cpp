#include "boot/Main.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "boot/AppOneKeySupport.h"
#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "boot/game/StartUpCommand.h"
#include "boot/platform/AndroidPlatform.h"
#include "boot/ui/UG_UiManager.h"
#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "config/UG_LuaData.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/core/Prefs.h"
#include "engine/core/Time.h"
#include "events/UG_CoroutinerManager.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "events/UG_ToLuaDelegateEvents.h"
#include "net/UG_NetManager.h"
#include "package/UG_Compress.h"
#include "script/UG_ComponentPool.h"
#include "ui/timer/TimerTool.h"
#include "update/UG_AppDownloadInfo.h"
#include "update/UG_AppDownloadManager.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_Tools.h"
#include "update/UG_UpdateManager.h"

namespace fs = std::filesystem;

namespace {

void Notify(const char* name, const UG_LuaData& data) {
    UG_ToLuaDelegateEvents::Invoke(name, data.ToJson());
}

int Percent(float fraction) {
    return static_cast<int>(fraction * 100.0f);
}

// The text of `path` between its last "_" and its last ".".
std::string VersionPart(const std::string& path) {
    const std::size_t underscore = path.rfind('_');
    const std::size_t dot = path.rfind('.');
    if (underscore == std::string::npos || dot == std::string::npos || dot < underscore) {
        return {};
    }
    return path.substr(underscore + 1, dot - underscore - 1);
}

}  // namespace

Main::Main() : m_limitCB(2) {}

void Main::Start() {
    engine::Log::Info(engine::Application::PersistentDataPath());
    UG_EventPool::InitPool();
    if (AppConst::DebugMode) {
        StartDebug();
    } else {
        StartNormal();
    }
}

void Main::StartDebug() {
    m_luaApp = true;
    StartUpCommand::Register();
    AppFacade::Instance().StartUp();
    TimerTool::init();
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.Trigger(UG_LuaStartEvent::Get().Reset(), -1);
    bus.Trigger(UG_MainLuaEvent::Get().Reset(1, 0, 0, ""), -1);
    m_phase = Phase::LuaRunning;
    engine::Object::DontDestroyOnLoad(GetGameObject());
}

void Main::StartNormal() {
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.AddListener(this, &Main::OnUpdateProgressEvent, -1);
    bus.AddListener(this, &Main::OnCompressStepEvent, -1);
    bus.AddListener(this, &Main::OnGameconfigIsOkEvent, -1);
    bus.AddListener(this, &Main::OnUpdateStepEvent, -1);
    bus.AddListener(this, &Main::OnCompressProgressEvent, -1);
    bus.AddListener(this, &Main::OnDownloadProgressEvent, 2);
    bus.AddListener(this, &Main::OnUpdateCompressEvent, -1);
    bus.AddListener(this, &Main::OnFristCompressEvent, -1);
    UG_ToLuaDelegateEvents::AddEvent("ContinueDownApp",
                                     VoidDelegate::Bind(this, &Main::OnContinueDownAppEvent));
    UG_ToLuaDelegateEvents::AddEvent("InstallApp",
                                     VoidDelegate::Bind(this, &Main::OnInstallAppEvent));
    UG_ToLuaDelegateEvents::AddEvent("ContinueToUrl",
                                     VoidDelegate::Bind(this, &Main::OnInstallAppEvent));
    engine::Messenger::AddListener("LimitCB",
                                   engine::Messenger::Handler::Bind(this, &Main::LimitCB));
    m_limitCB[0] = "LimitCB";
    m_limitCB[1] = "0";
    m_phase = Phase::WaitingForConfiguration;
    m_phaseStarted = engine::Time::RealtimeSinceStartup();
    UG_Config::Init();
}

void Main::OnGameconfigIsOkEvent(const UG_GameconfigIsOkEvent& e) {
    if (!e.IsOk() || m_phase != Phase::WaitingForConfiguration) {
        return;
    }
    UG_UiManager::Instance().Init();
    UG_UiManager::Instance().CreateUI(AppOneKeySupport::productName);
    m_compress = UG_ComponentPool::Acquire<UG_Compress>();
    m_phase = Phase::WaitingForPermissions;
    m_phaseStarted = engine::Time::RealtimeSinceStartup();
    m_warned = false;
    AndroidPlatform::Instance()->CallJavaActivityFunc(
        "checkPermissions", AndroidPlatform::Args(m_limitCB.begin(), m_limitCB.end()));
    engine::Log::Info("等待权限给过来");
}

void Main::LimitCB(const std::string&) {
    if (m_permissionsAnswered) {
        engine::Log::Warning("LimitCB: the permissions were answered already; ignored");
        return;
    }
    m_permissionsAnswered = true;
    engine::Log::Info("权限已经全部给予！");
    m_phase = Phase::Extracting;
    static const char shippedExtracted = 0;
    m_compress->BeginUpdate(UG_DefineCB::Make(this, &shippedExtracted, [this](const std::any&) {
        m_phase = Phase::Delay;
        StartCoroutine(WaitSceonds(0.5f, [this] { StartLua(); }));
    }));
}

engine::Generator Main::WaitSceonds(float time, std::function<void()> cb) {
    co_yield engine::WaitForSeconds::Make(time);
    cb();
}

void Main::StartLua() {
    m_luaApp = true;
    m_phase = Phase::LuaRunning;
    StartUpCommand::Register();
    AppFacade::Instance().StartUp();
    TimerTool::init();
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.Trigger(UG_LuaStartEvent::Get().Reset(), -1);
    bus.Trigger(UG_MainLuaEvent::Get().Reset(1, 0, 0, ""), -1);
    StopAllCoroutines();
}

void Main::OnCompressProgressEvent(const UG_CompressProgressEvent& e) {
    UG_LuaData data;
    data.progress = Percent(e.Progress());
    Notify("CompressProgress", data);
}

void Main::OnCompressStepEvent(const UG_CompressStepEvent& e) {
    UG_LuaData data;
    data.step = e.Setp();
    data.errorType = e.ErrorType();
    Notify("CompressStep", data);
}

void Main::OnUpdateProgressEvent(const UG_UpdateProgressEvent& e) {
    UG_LuaData data;
    data.currCount = e.CurrCount();
    data.maxCount = e.MaxCount();
    data.currSize = e.CurrSize();
    data.maxSize = e.MaxSize();
    data.url = e.Url();
    Notify("UpdateCountStep", data);
}

void Main::OnDownloadProgressEvent(const UG_DownloadProgressEvent& e) {
    UG_LuaData data;
    data.progress = Percent(e.Progress());
    data.url = e.Url();
    Notify("DownloadProgress", data);
}

void Main::OnUpdateCompressEvent(const UG_UpdateCompressEvent& e) {
    Notify("UpdateCompress", UG_LuaData{});
    if (!m_compress) {
        engine::Log::Error("UpdateCompress before the extraction pipeline exists; ignored");
        return;
    }
    // The update manager goes on with its flow once the downloaded packages are extracted.
    static const char updateExtracted = 0;
    m_compress->BeginUpdate(
        UG_DefineCB::Make(this, &updateExtracted,
                          [](const std::any&) { UG_UpdateManager::Instance().Compress(); }),
        e.SourcePath(), e.OutPath());
}

void Main::OnFristCompressEvent(const UG_FristCompressEvent&) {
    UG_UiManager::Instance().CreateUI(AppOneKeySupport::productName);
}

void Main::OnUpdateStepEvent(const UG_UpdateStepEvent& e) {
    switch (e.CurrStep()) {
        case UG_UpdateStepType::Check:
            Notify("Check", UG_LuaData{});
            return;
        case UG_UpdateStepType::Update:
            Notify("BeginUpdate", UG_LuaData{});
            return;
        case UG_UpdateStepType::ToUrl: {
            engine::Log::Info("send toUrl to lua");
            UG_LuaData data;
            data.url = e.Url();
            Notify("ToUrl", data);
            return;
        }
        case UG_UpdateStepType::Done:
            Notify("OnUpdateDone", UG_LuaData{});
            return;
        case UG_UpdateStepType::DownApp:
            break;
        default:
            return;  // Compress, CompressApk, CompressApkDone and unknown values
    }
    if (!m_appDownloadInfo) {
        m_appDownloadInfo = UG_ComponentPool::Acquire<UG_AppDownloadInfo>();
    }
    m_appDownloadInfo->md5 = e.MD5();
    m_appDownloadInfo->url = e.Url();
    m_appDownloadInfo->size = e.Size();
    m_appDownloadInfo->version = e.Version();

    std::vector<std::string> installers;
    std::error_code error;
    for (fs::directory_iterator it(UG_GameConfig::Instance().PersistentPath, error), end;
         !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".apk") {
            installers.push_back(it->path().string());
        }
    }
    std::sort(installers.begin(), installers.end());
    UG_LuaData data;
    data.isSuccess = true;
    data.url = e.Url();
    data.maxSize = e.Size();
    if (installers.empty()) {
        engine::Log::Info("DownApp to lua");
        Notify("DownApp", data);
        return;
    }
    bool matched = false;
    for (auto it = installers.rbegin(); it != installers.rend(); ++it) {
        if (VersionPart(*it) != std::to_string(e.Version())) {
            continue;
        }
        std::string md5;
        try {
            md5 = UG_Tools::GetMD5Hash(*it);
        } catch (const engine::IOError& failure) {
            engine::Log::Warning(failure.what());
            continue;
        }
        if (md5 != e.MD5()) {
            continue;
        }
        matched = true;
        UG_Config::SetLocalAppPath(*it);
        engine::Log::Info("DownAppSuccess to lua");
        UG_LuaData success;
        success.isSuccess = true;
        success.url = UG_Config::LocalAppPath();
        success.maxSize = e.Size();
        Notify("DownAppSuccess", success);
    }
    if (!matched) {
        engine::Log::Info("DownApp to lua: apk is not curr version");
        Notify("DownApp", data);
    }
}

void Main::OnContinueDownAppEvent(const std::string&) {
    if (!m_appDownloadInfo) {
        return;
    }
    engine::Log::Info("OnContinueDownAppEvent:" + m_appDownloadInfo->url + " " +
                      std::to_string(m_appDownloadInfo->version));
    DownloadApp(m_appDownloadInfo->url, m_appDownloadInfo->version);
}

std::string Main::InstallerSavePath(const std::string& url, int version) {
    std::string normalised = url;
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    const std::string file = normalised.substr(normalised.rfind('/') + 1);
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : file.substr(dot);
    return UG_GameConfig::Instance().PersistentPath + stem + "_" + std::to_string(version) +
           extension;
}

void Main::DownloadApp(const std::string& url, int version) {
    engine::Log::Info("下载app");
    UG_AppDownloadManager::Instance().Init(url, InstallerSavePath(url, version));
}

void Main::OnInstallAppEvent(const std::string&) {
    engine::Log::Info("安装app");
    const UG_GameConfig& names = UG_GameConfig::Instance();
    UG_Tools::DeleteFile(
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath, names.ConfigName));
    UG_Tools::DelectDir(
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath, names.Bundle));
    engine::Prefs::SetInt(names.FIRSTSTART, engine::Prefs::GetInt(names.FIRSTSTART, 0) - 1);
    UG_AppDownloadManager::Instance().Clear();
}

void Main::WarnIfWaiting() {
    if (m_warned ||
        (m_phase != Phase::WaitingForConfiguration && m_phase != Phase::WaitingForPermissions)) {
        return;
    }
    if (engine::Time::RealtimeSinceStartup() - m_phaseStarted < s_waitWarningSeconds) {
        return;
    }
    m_warned = true;
    engine::Log::WarningFormat(
        "The boot has waited {0} s for {1}", s_waitWarningSeconds,
        m_phase == Phase::WaitingForConfiguration
            ? "the configuration (GameConfig.ini)"
            : "the native side's answer to the permission request (\"LimitCB\")");
}

void Main::Update() {
    UG_CoroutinerManager::Instance().Update();
    UG_DownLoadManager::Instance().Update();
    UG_CoroutinerManager::Instance().Update();
    UG_NetManager::Instance().Update();
    if (m_luaApp) {
        TimerTool::tick(engine::Time::DeltaTime());
    }
    if (m_compress) {
        m_compress->Update();
    }
    WarnIfWaiting();
}
