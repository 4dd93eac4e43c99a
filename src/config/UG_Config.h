// UG_Config: the live game configuration.
//
// Loads GameConfig.ini from the persistent data directory (copying it there from the
// installer's shipped files on the first start), exposes its values as typed properties,
// persists every change at once through its store (UG_ConfigUtlis), and computes the
// version text shown to the player. The boot controller calls Init(); the update
// manager, the extraction pipeline, the installer download, the UI manager and the
// scripts read and set the properties.
//
// A class of static members (scripts use the class name). A property is a getter `Name()`
// and, where the property can be set, a setter `SetName(v)`. Persisting setters need a
// loaded store: before one is loaded they raise engine::InvalidOperationError and change
// nothing, and so they do after GameConfig.ini failed to load (the store then refuses to
// write a file it read only in part, which would lose the rest of it). A setter whose
// write the store refuses (a type mismatch, a text the file cannot hold) changes nothing
// either; when the store took the value but the file could not be written (IOError), the
// property keeps the new value, like the store, and the error is raised.
//
// Texts that the file may lack are std::optional: no text (a missing key) and the empty
// text stay apart.
//
// Static initialisation connects the download manager's limits (DownloadLimits) to
// MaxDownloadCount and BackGroundDownloadCount.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/UG_ConfigUtlis.h"

class UG_Config {
public:
    UG_Config() = delete;

    // Placeholder server entries written into a new file.
    static inline std::int32_t MAXABIPCOUNT = 2;
    static inline std::string PatchExt = ".pkg";

    // Boot: when <persistent>/GameConfig.ini exists, triggers UG_GameconfigIsOkEvent (true,
    // no bytes) and loads it (GetData(false)) inside this call. Otherwise requests the
    // shipped copy through UG_DownLoadManager; when it arrives (on a later frame) it is
    // checked, written to the persistent path, the event is triggered with its bytes, the
    // values are loaded and the preference RESVERSION is set to ResVersion. A shipped copy
    // that cannot be read logs "{path} is null"; one that cannot be parsed or stored logs
    // the reason; the boot then does not go on. In both branches the event comes before
    // the values are loaded, so its listeners see the initial values.
    static void Init();
    // Tooling: writes a new GameConfig.ini into the shipped-files directory when there is
    // none (CreatNewFile), then GetData(true).
    static void InitEditor();
    // Loads the store (from the pool when there is none) from the shipped-files directory
    // (`isEditor`) or from the persistent copy when it exists, and reads every value.
    // Format and type errors of the file reach the caller; the values read before the
    // failing one keep their new values. After a format error (or a file that cannot be
    // read) the persisting setters are refused until a later GetData reads the file.
    static void GetData(bool isEditor);
    // Reloads the ABServerIP list from the store's section of that name (every value, in
    // file order; they must be texts). Without a store logs "GameConfig.ini 没有初始化。".
    static void GetABServerIP();
    // The store's live section, or null.
    static const UG_ConfigUtlis::Section* GetSection(const std::string& section);
    // Takes a fresh store as the configuration, loads GameConfig.ini of the shipped-files
    // directory (creating it empty when missing) and writes every key of a new file.
    static void CreatNewFile();

    // Version text "{major}.{minor}.{patch}" from AppVersion and PkgVersion + ResVersion.
    static void ResetVersion();
    // The version the next update brings (a new installer when `isAllApp`, else a
    // resource update, which first persists AppVersion 1 when it is 0); stores and
    // answers it.
    static std::string NextVersion(bool isAllApp);

    // --- Properties (persisting setters write GameData keys unless noted) ---
    static std::int32_t AppVersion();
    static void SetAppVersion(std::int32_t value);  // also ResetVersion()
    static std::int32_t PkgVersion();
    static void SetPkgVersion(std::int32_t value);  // also ResetVersion()
    static std::int32_t ResVersion();
    static void SetResVersion(std::int32_t value);  // also ResetVersion()

    static const std::optional<std::string>& AppUrl();  // APK_URL
    static void SetAppUrl(const std::optional<std::string>& value);
    static const std::optional<std::string>& AppWWWUrl();
    static void SetAppWWWUrl(const std::optional<std::string>& value);
    static const std::optional<std::string>& ApkMd5();  // APK_MD5
    static void SetApkMd5(const std::optional<std::string>& value);
    static const std::optional<std::string>& LocalAppPath();
    static void SetLocalAppPath(const std::optional<std::string>& value);
    static const std::optional<std::string>& BundleFileName();
    static void SetBundleFileName(const std::optional<std::string>& value);
    static const std::optional<std::string>& WebUrl();  // WEB_URL in section Https
    static void SetWebUrl(const std::optional<std::string>& value);

    static std::int32_t InstallType();  // INSTALL_TYPE
    static void SetInstallType(std::int32_t value);
    static std::int32_t DownloadAppOutTime();
    static void SetDownloadAppOutTime(std::int32_t value);
    static std::int32_t SplitMaxSize();  // AppSplitMaxSize
    static void SetSplitMaxSize(std::int32_t value);
    static std::int32_t AppDownLoadCount();
    static void SetAppDownLoadCount(std::int32_t value);
    static std::int32_t UpdateDownLoadCount();
    static void SetUpdateDownLoadCount(std::int32_t value);
    static std::int32_t PkgDownLoadCount();
    static void SetPkgDownLoadCount(std::int32_t value);
    static std::int32_t MaxCount();  // MaxCout
    static void SetMaxCount(std::int32_t value);

    // Written as decimal text.
    static std::int64_t AppSize();
    static void SetAppSize(std::int64_t value);

    // The update server list; the setter replaces it and writes element i as text under
    // "ABServerIP" + i in section ABServerIP.
    static const std::vector<std::string>& ABServerIPs();
    static void SetABServerIPs(const std::vector<std::string>& value);

    // The store; the setter replaces it and then reloads every value from GameConfig.ini
    // into it (GetData(false)).
    static const std::shared_ptr<UG_ConfigUtlis>& Config();
    static void SetConfig(std::shared_ptr<UG_ConfigUtlis> value);

    // The version text, computed first when empty.
    static const std::string& Version();
    // True when ResVersion is 0.
    static bool BuildAsPkg();

    static std::int32_t MaxDownloadCount();
    static std::int32_t BackGroundDownloadCount();
    static bool IsShowFps();
    static std::int32_t DiffResCount();
    static std::int32_t Width();
    static std::int32_t Height();
    static bool IsPkgSubfolderCompress();
    static std::int64_t LimitSize();

    // Puts every value back to its value before any file was read and drops the store
    // (hosts and tests).
    static void ResetState();
};
