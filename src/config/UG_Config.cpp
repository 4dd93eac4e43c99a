#include "config/UG_Config.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "config/NumberText.h"
#include "config/UG_GameConfig.h"
#include "config/UG_PlatformPathType.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "script/UG_ComponentPool.h"
#include "update/DownloadLimits.h"
#include "update/UG_DownLoadManager.h"
#include "update/UG_Tools.h"

using engine::Log;

namespace {

struct State {
    std::shared_ptr<UG_ConfigUtlis> m_config;
    std::int32_t m_appVersion = 0;
    std::int32_t m_resVersion = 1;
    std::int32_t m_pkgVersion = 0;
    std::string m_version;
    std::vector<std::string> m_abServerIPs;
    std::optional<std::string> m_appUrl = "Demo.apk";
    std::optional<std::string> m_apkMd5 = "";
    std::int32_t m_installType = 0;
    std::optional<std::string> m_url = "";
    std::int32_t m_appDownLoadCount = 0;
    std::int32_t m_pkgDownLoadCount = 0;
    std::int32_t m_updateDownLoadCount = 0;
    std::int32_t m_maxCount = 0;
    std::optional<std::string> m_bundleFileName = "";
    std::int64_t m_limitSize = 0;
    bool m_isPkgSubfolderCompress = false;
    std::int32_t m_width = 1920;
    std::int32_t m_height = 1080;
    std::int32_t m_diffResCount = 10;
    std::optional<std::string> m_localAppPath = "";
    std::int32_t m_downloadAppOutTime = 600;
    std::int64_t m_appSize = 0;
    std::optional<std::string> m_webUrl = "";
    std::int32_t m_splitMaxSize = UG_GameConfig::DEFAULT_SPLIT_MAX_SIZE;
    bool m_isShowFps = false;
    std::int32_t m_maxDownloadCount = 5;
    std::int32_t m_backGroundDownloadCount = 1;
};

State& S() {
    static State state;
    return state;
}

const UG_GameConfig& Names() {
    return UG_GameConfig::Instance();
}

void InstallDownloadLimits() {
    update::DownloadLimits::SetSource([] { return UG_Config::MaxDownloadCount(); },
                                      [] { return UG_Config::BackGroundDownloadCount(); });
}

// The download manager reads its two limits from here from the start of the program (and
// again from the boot's Init, should a host have reset the source meanwhile).
const struct InstallAtStart {
    InstallAtStart() { InstallDownloadLimits(); }
} s_installAtStart;

UG_ConfigUtlis& RequireStore(const char* property) {
    if (!S().m_config) {
        throw engine::InvalidOperationError(std::string("UG_Config: cannot set ") + property +
                                            ": GameConfig.ini is not loaded");
    }
    return *S().m_config;
}

// Writes through the store, then assigns the field. A value the store refused leaves both
// unchanged; a value stored in memory whose file write failed is kept in the field too.
template <typename T, typename Write>
void Persist(const char* property, T& field, const T& value, Write write,
             bool resetVersion = false) {
    UG_ConfigUtlis& store = RequireStore(property);
    try {
        write(store);
    } catch (const engine::IOError&) {
        field = value;
        if (resetVersion) {
            UG_Config::ResetVersion();
        }
        throw;
    }
    field = value;
    if (resetVersion) {
        UG_Config::ResetVersion();
    }
}

void PersistInt(const char* property, std::int32_t& field, std::int32_t value,
                const std::string& key, bool resetVersion = false) {
    Persist(
        property, field, value,
        [&](UG_ConfigUtlis& store) { store.SetInt(Names().GameData, key, value); }, resetVersion);
}

void PersistText(const char* property, std::optional<std::string>& field,
                 const std::optional<std::string>& value, const std::string& section,
                 const std::string& key) {
    Persist(property, field, value,
            [&](UG_ConfigUtlis& store) { store.SetString(section, key, value); });
}

std::int64_t ParseSizeText(const std::optional<std::string>& text) {
    return text ? config::NumberText::ParseInt64(*text).value_or(0) : 0;
}

std::string FormatVersion(std::int64_t n, std::int64_t patch, bool isNext) {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    if (n >= 1) {
        major = (n - 1) / 10 + 1;
        minor = (n - 1) % 10;
    } else if (n > -10) {
        major = 1;
        minor = isNext ? n - 1 : 1;
    }
    return fmt::format("{0}.{1}.{2}", major, minor, patch);
}

void OnShippedConfig(const std::string& shippedPath, const std::string& persistentPath,
                     engine::WebRequest* request, bool isDone) {
    if (!isDone || request == nullptr) {
        Log::ErrorFormat("{0} is null", shippedPath);
        return;
    }
    const std::vector<std::uint8_t> bytes = request->ReceivedData();
    // Checked before it replaces anything: a damaged shipped copy must not become the
    // persistent one, which every later start would fail to read.
    try {
        UG_ConfigUtlis check;
        check.Init(bytes, shippedPath);
        UG_Tools::CopyByteToFile(bytes, persistentPath);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("GameConfig.ini is not usable: {0}", error.what());
        return;
    }
    UG_EventManager::Instance().Trigger(UG_GameconfigIsOkEvent::Get().Reset(true, bytes),
                                        UG_EventManager::BROADCAST);
    try {
        UG_Config::GetData(false);
    } catch (const engine::Error& error) {
        Log::ErrorFormat("GameConfig.ini is not usable: {0}", error.what());
        return;
    }
    engine::Prefs::SetInt(Names().RESVERSION, UG_Config::ResVersion());
}

}  // namespace

void UG_Config::Init() {
    InstallDownloadLimits();
    const UG_GameConfig& names = Names();
    const std::string persistentPath =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_PersistentDataPath, names.ConfigName);
    std::error_code error;
    if (std::filesystem::is_regular_file(persistentPath, error)) {
        UG_EventManager::Instance().Trigger(UG_GameconfigIsOkEvent::Get().Reset(true, std::nullopt),
                                            UG_EventManager::BROADCAST);
        GetData(false);
        return;
    }
    const std::string shippedPath =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_StreamingPath, names.ConfigName);
    UG_DownLoadManager::Instance().RequestUWRFile(
        shippedPath,
        [shippedPath, persistentPath](engine::WebRequest* request, bool isDone) {
            OnShippedConfig(shippedPath, persistentPath, request, isDone);
        },
        "");
}

void UG_Config::InitEditor() {
    const std::string shipped =
        UG_Tools::GetPlatformPath(UG_PlatformPathType::PPT_FileStreamingPath, Names().ConfigName);
    std::error_code error;
    if (!std::filesystem::exists(shipped, error)) {
        CreatNewFile();
    }
    GetData(true);
}

void UG_Config::GetData(bool isEditor) {
    State& s = S();
    const UG_GameConfig& n = Names();
    if (!s.m_config) {
        s.m_config = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
    }
    UG_ConfigUtlis& c = *s.m_config;
    if (isEditor) {
        c.Init(false, n.ConfigName);
    } else {
        c.Init(n.ConfigName, false);
    }
    const std::string& g = n.GameData;
    s.m_appVersion = c.GetInt(g, n.AppVersion);
    s.m_pkgVersion = c.GetInt(g, n.PkgVersion);
    s.m_resVersion = c.GetInt(g, n.ResVersion);
    s.m_appUrl = c.GetString(g, n.AppUrl);
    s.m_appDownLoadCount = c.GetInt(g, n.AppDownLoadCount);
    s.m_pkgDownLoadCount = c.GetInt(g, n.PkgDownLoadCount);
    s.m_updateDownLoadCount = c.GetInt(g, n.UpdateDownLoadCount);
    s.m_maxCount = c.GetInt(g, n.MaxCount);
    s.m_url = c.GetString(g, n.AppWWWUrl);
    s.m_downloadAppOutTime = c.GetInt(g, n.DownloadAppOutTime);
    s.m_bundleFileName = c.GetString(g, n.BundleFileName);
    s.m_isPkgSubfolderCompress = c.GetBool(g, n.IsPkgSubfolderCompress);
    s.m_limitSize = ParseSizeText(c.GetString(g, n.LimitSize));
    s.m_width = c.GetInt(g, n.Width);
    s.m_height = c.GetInt(g, n.Heigth);
    s.m_diffResCount = c.GetInt(g, n.DiffResCount);
    s.m_apkMd5 = c.GetString(g, n.ApkMd5);
    s.m_installType = c.GetInt(g, n.Install_Type);
    s.m_localAppPath = c.GetString(g, n.LocalAppPath);
    s.m_appSize = ParseSizeText(c.GetString(g, n.AppSize));
    s.m_webUrl = c.GetString(n.Https, n.WebUrl);
    s.m_splitMaxSize = c.GetInt(g, n.AppSplitMaxSize);
    s.m_isShowFps = c.GetBool(g, n.IsShowFps);
    s.m_maxDownloadCount = c.GetInt(g, n.MaxDownloadCount);
    if (s.m_maxDownloadCount == 0) {
        s.m_maxDownloadCount = 1;
    }
    GetABServerIP();
    ResetVersion();
}

void UG_Config::GetABServerIP() {
    State& s = S();
    if (!s.m_config) {
        Log::Error("GameConfig.ini 没有初始化。");
        return;
    }
    const std::string& sectionName = Names().ABServerIP;
    const UG_ConfigUtlis::Section* section = s.m_config->GetSection(sectionName);
    std::vector<std::string> list;
    if (section != nullptr) {
        for (const auto& [key, value] : *section) {
            // A value that is not a text raises; an absent one is an empty address.
            list.push_back(s.m_config->GetString(sectionName, key).value_or(std::string()));
        }
    }
    s.m_abServerIPs = std::move(list);
}

const UG_ConfigUtlis::Section* UG_Config::GetSection(const std::string& section) {
    return S().m_config ? S().m_config->GetSection(section) : nullptr;
}

void UG_Config::CreatNewFile() {
    State& s = S();
    const UG_GameConfig& n = Names();
    s.m_config = UG_ComponentPool::Acquire<UG_ConfigUtlis>();
    UG_ConfigUtlis& c = *s.m_config;
    c.Init(false, n.ConfigName);
    const std::string& g = n.GameData;
    c.SetInt(g, n.AppVersion, 0);
    c.SetInt(g, n.PkgVersion, 0);
    c.SetInt(g, n.ResVersion, 0);
    c.SetInt(g, n.AppDownLoadCount, 0);
    c.SetInt(g, n.PkgDownLoadCount, 0);
    c.SetInt(g, n.UpdateDownLoadCount, 0);
    c.SetInt(g, n.MaxCount, 3);
    c.SetString(g, n.BundleFileName, n.Bundle);
    c.SetString(g, n.LimitSize, "0");
    c.SetString(g, n.AppUrl, "Demo.apk");
    c.SetString(g, n.AppWWWUrl, "");
    c.SetInt(g, n.DownloadAppOutTime, 600);
    c.SetBool(g, n.IsPkgSubfolderCompress, false);
    c.SetInt(g, n.Width, 1920);
    c.SetInt(g, n.Heigth, 1080);
    c.SetInt(g, n.DiffResCount, 10);
    c.SetString(g, n.ApkMd5, "");
    c.SetInt(g, n.Install_Type, 0);
    c.SetString(g, n.LocalAppPath, "");
    c.SetString(g, n.AppSize, "0");
    c.SetString(n.Https, n.WebUrl, "");
    c.SetInt(g, n.AppSplitMaxSize, n.SplitMaxSize);
    c.SetString(g, n.Version, Version());
    c.SetBool(g, n.IsShowFps, false);
    c.SetInt(g, n.MaxDownloadCount, 5);
    for (std::int32_t i = 0; i < MAXABIPCOUNT; ++i) {
        c.SetString(n.ABServerIP, n.ABServerIP + std::to_string(i), std::to_string(i));
    }
}

void UG_Config::ResetVersion() {
    State& s = S();
    s.m_version = FormatVersion(s.m_appVersion,
                                std::int64_t{s.m_pkgVersion} + std::int64_t{s.m_resVersion}, false);
}

std::string UG_Config::NextVersion(bool isAllApp) {
    State& s = S();
    const std::int64_t patch = std::int64_t{s.m_pkgVersion} + std::int64_t{s.m_resVersion};
    if (isAllApp) {
        s.m_version = FormatVersion(std::int64_t{s.m_appVersion} + 1, patch, true);
    } else {
        if (s.m_appVersion == 0) {
            SetAppVersion(1);
        }
        s.m_version = FormatVersion(s.m_appVersion, patch + 1, true);
    }
    return s.m_version;
}

// --- Properties ---

std::int32_t UG_Config::AppVersion() {
    return S().m_appVersion;
}
void UG_Config::SetAppVersion(std::int32_t value) {
    PersistInt("AppVersion", S().m_appVersion, value, Names().AppVersion, true);
}
std::int32_t UG_Config::PkgVersion() {
    return S().m_pkgVersion;
}
void UG_Config::SetPkgVersion(std::int32_t value) {
    PersistInt("PkgVersion", S().m_pkgVersion, value, Names().PkgVersion, true);
}
std::int32_t UG_Config::ResVersion() {
    return S().m_resVersion;
}
void UG_Config::SetResVersion(std::int32_t value) {
    PersistInt("ResVersion", S().m_resVersion, value, Names().ResVersion, true);
}

const std::optional<std::string>& UG_Config::AppUrl() {
    return S().m_appUrl;
}
void UG_Config::SetAppUrl(const std::optional<std::string>& value) {
    PersistText("AppUrl", S().m_appUrl, value, Names().GameData, Names().AppUrl);
}
const std::optional<std::string>& UG_Config::AppWWWUrl() {
    return S().m_url;
}
void UG_Config::SetAppWWWUrl(const std::optional<std::string>& value) {
    PersistText("AppWWWUrl", S().m_url, value, Names().GameData, Names().AppWWWUrl);
}
const std::optional<std::string>& UG_Config::ApkMd5() {
    return S().m_apkMd5;
}
void UG_Config::SetApkMd5(const std::optional<std::string>& value) {
    PersistText("ApkMd5", S().m_apkMd5, value, Names().GameData, Names().ApkMd5);
}
const std::optional<std::string>& UG_Config::LocalAppPath() {
    return S().m_localAppPath;
}
void UG_Config::SetLocalAppPath(const std::optional<std::string>& value) {
    PersistText("LocalAppPath", S().m_localAppPath, value, Names().GameData, Names().LocalAppPath);
}
const std::optional<std::string>& UG_Config::BundleFileName() {
    return S().m_bundleFileName;
}
void UG_Config::SetBundleFileName(const std::optional<std::string>& value) {
    PersistText("BundleFileName", S().m_bundleFileName, value, Names().GameData,
                Names().BundleFileName);
}
const std::optional<std::string>& UG_Config::WebUrl() {
    return S().m_webUrl;
}
void UG_Config::SetWebUrl(const std::optional<std::string>& value) {
    PersistText("WebUrl", S().m_webUrl, value, Names().Https, Names().WebUrl);
}

std::int32_t UG_Config::InstallType() {
    return S().m_installType;
}
void UG_Config::SetInstallType(std::int32_t value) {
    PersistInt("InstallType", S().m_installType, value, Names().Install_Type);
}
std::int32_t UG_Config::DownloadAppOutTime() {
    return S().m_downloadAppOutTime;
}
void UG_Config::SetDownloadAppOutTime(std::int32_t value) {
    PersistInt("DownloadAppOutTime", S().m_downloadAppOutTime, value, Names().DownloadAppOutTime);
}
std::int32_t UG_Config::SplitMaxSize() {
    return S().m_splitMaxSize;
}
void UG_Config::SetSplitMaxSize(std::int32_t value) {
    PersistInt("SplitMaxSize", S().m_splitMaxSize, value, Names().AppSplitMaxSize);
}
std::int32_t UG_Config::AppDownLoadCount() {
    return S().m_appDownLoadCount;
}
void UG_Config::SetAppDownLoadCount(std::int32_t value) {
    PersistInt("AppDownLoadCount", S().m_appDownLoadCount, value, Names().AppDownLoadCount);
}
std::int32_t UG_Config::UpdateDownLoadCount() {
    return S().m_updateDownLoadCount;
}
void UG_Config::SetUpdateDownLoadCount(std::int32_t value) {
    PersistInt("UpdateDownLoadCount", S().m_updateDownLoadCount, value,
               Names().UpdateDownLoadCount);
}
std::int32_t UG_Config::PkgDownLoadCount() {
    return S().m_pkgDownLoadCount;
}
void UG_Config::SetPkgDownLoadCount(std::int32_t value) {
    PersistInt("PkgDownLoadCount", S().m_pkgDownLoadCount, value, Names().PkgDownLoadCount);
}
std::int32_t UG_Config::MaxCount() {
    return S().m_maxCount;
}
void UG_Config::SetMaxCount(std::int32_t value) {
    PersistInt("MaxCount", S().m_maxCount, value, Names().MaxCount);
}

std::int64_t UG_Config::AppSize() {
    return S().m_appSize;
}
void UG_Config::SetAppSize(std::int64_t value) {
    Persist("AppSize", S().m_appSize, value, [&](UG_ConfigUtlis& store) {
        store.SetString(Names().GameData, Names().AppSize, std::to_string(value));
    });
}

const std::vector<std::string>& UG_Config::ABServerIPs() {
    return S().m_abServerIPs;
}
void UG_Config::SetABServerIPs(const std::vector<std::string>& value) {
    Persist("ABServerIPs", S().m_abServerIPs, value, [&](UG_ConfigUtlis& store) {
        const std::string& section = Names().ABServerIP;
        for (std::size_t i = 0; i < value.size(); ++i) {
            store.SetString(section, section + std::to_string(i), value[i]);
        }
    });
}

const std::shared_ptr<UG_ConfigUtlis>& UG_Config::Config() {
    return S().m_config;
}
void UG_Config::SetConfig(std::shared_ptr<UG_ConfigUtlis> value) {
    S().m_config = std::move(value);
    GetData(false);
}

const std::string& UG_Config::Version() {
    if (S().m_version.empty()) {
        ResetVersion();
    }
    return S().m_version;
}
bool UG_Config::BuildAsPkg() {
    return S().m_resVersion == 0;
}

std::int32_t UG_Config::MaxDownloadCount() {
    return S().m_maxDownloadCount;
}
std::int32_t UG_Config::BackGroundDownloadCount() {
    return S().m_backGroundDownloadCount;
}
bool UG_Config::IsShowFps() {
    return S().m_isShowFps;
}
std::int32_t UG_Config::DiffResCount() {
    return S().m_diffResCount;
}
std::int32_t UG_Config::Width() {
    return S().m_width;
}
std::int32_t UG_Config::Height() {
    return S().m_height;
}
bool UG_Config::IsPkgSubfolderCompress() {
    return S().m_isPkgSubfolderCompress;
}
std::int64_t UG_Config::LimitSize() {
    return S().m_limitSize;
}

void UG_Config::ResetState() {
    S() = State();
}
