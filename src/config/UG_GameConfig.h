// UG_GameConfig: the fixed table of file names, directory names, INI section and key
// names, preference keys, size limits and the device directories derived from them.
//
// Every part of the boot, update, extraction and installer flow takes its names from
// this table, and the scripts read (and may write) every field. The table is a
// process-wide instance made at its first use: the device paths are computed then from
// the application directories (engine::Application), so hosts set those directories
// before anything touches the table. Nothing in the shell changes a field afterwards;
// hosts and tests that point the application at other directories call
// UG_GameConfig::ResetInstance() so that the next use computes the paths again.
//
// Frame thread, like the scripts that may write the fields.
#pragma once

#include <cstdint>
#include <string>

#include "events/UG_Singleton.h"

class UG_GameConfig : public UG_Singleton<UG_GameConfig> {
public:
    // The default piece size of a split installer, also the initial UG_Config value.
    static constexpr std::int32_t DEFAULT_SPLIT_MAX_SIZE = 52428800;  // 50 MiB

    UG_GameConfig();

    // --- File and directory names ---
    // Package list shipped with the installer and with each package update.
    std::string PkgInfoName = "pkgInfo.txt";
    // Resource directory under the persistent data directory, prefix of shipped package
    // files, directory of update files on the server.
    std::string Bundle = "brannic";
    // Directory of the secondary asset set.
    std::string OtherBundle = "OtherBundle";
    std::string PkgSuffix = ".pkg";
    std::string UpkSuffix = ".upk";
    std::string ConfigName = "GameConfig.ini";
    std::string AppConfigName = "AppConfig.txt";
    std::string FileToBundleXmlName = "FileToBundleName.xml";
    std::string UpdateXmlName = "UpdateFile.xml";
    // Names kept for the scripts.
    std::string VexelCoreManifestName = "vexel_core.manifest";
    std::string bundlePathFileName = "BunldePath.bytes";
    std::string TopPath = "Top";
    std::string CommonPath = "Common";
    std::string BasePath = "Base";
    std::string AssetFolder = "AssetFolder";
    // Build-tool directory and file names.
    std::string AllBundle = "Bundle";
    std::string TempBundleVersion = "TempBundleVersion";
    std::string UpdateBundle = "UpdateBundle";
    std::string AppAssets = "AppAssets";
    std::string AppUpdateAssets = "AppUpdateAssets";
    std::string FragmentingConfigName = "FragmentingConfig.txt";
    std::string App = "App";
    std::string ModifyApp = "ModifyApp";

    // --- INI sections ---
    std::string GameData = "GameData";
    std::string Https = "Https";
    std::string UserData = "UserData";  // kept for the scripts
    // Section of update server addresses, and prefix of its keys.
    std::string ABServerIP = "ABServerIP";
    // Section of the server's copy only.
    std::string VersionDiff = "VersionDiff";

    // --- INI keys (section GameData unless noted) ---
    std::string AppVersion = "AppVersion";
    std::string PkgVersion = "PkgVersion";
    std::string ResVersion = "ResVersion";
    std::string AppUrl = "APK_URL";
    std::string AppWWWUrl = "AppWWWUrl";
    std::string WebUrl = "WEB_URL";  // section Https
    std::string AppDownLoadCount = "AppDownLoadCount";
    std::string PkgDownLoadCount = "PkgDownLoadCount";
    std::string UpdateDownLoadCount = "UpdateDownLoadCount";
    std::string MaxCount = "MaxCout";
    std::string MaxDownloadCount = "MaxDownloadCount";
    std::string BackGroundDownloadCount = "BackGroundDownloadCount";
    std::string BundleFileName = "BundleFileName";
    std::string LimitSize = "LimitSize";
    std::string IsPkgSubfolderCompress = "IsPkgSubfolderCompress";
    std::string Width = "Width";
    std::string Heigth = "Height";
    std::string ApkMd5 = "APK_MD5";
    std::string Install_Type = "INSTALL_TYPE";
    std::string LocalAppPath = "LocalAppPath";
    std::string DownloadAppOutTime = "DownloadAppOutTime";
    std::string AppSize = "AppSize";
    std::string DiffResCount = "DiffResCount";
    std::string AppSplitMaxSize = "AppSplitMaxSize";
    std::string IsShowFps = "IsShowFps";
    std::string Version = "Version";

    // --- Preference keys (engine::Prefs) and other names ---
    // Package version of the last first-start extraction.
    std::string FIRSTSTART = "FIRSTSTART";
    // Resource version of the shipped configuration.
    std::string RESVERSION = "RESVERSION";
    // Compared with the key of an update request; not an INI key.
    std::string UpdateKey = "UpdateKey";

    // --- Numbers ---
    // Server INSTALL_TYPE value meaning: never update the installer.
    std::int32_t JumpVersionMark = -1;
    // Server INSTALL_TYPE value meaning: send the player to the download web page.
    std::int32_t ForceJumpUrlMark = 1;
    std::int32_t currDownLoadCount = 0;
    std::int32_t CopySize = 4194304;   // 4 MiB
    std::int64_t MaxSize = 209715200;  // 200 MiB
    // Default piece size of a split installer.
    std::int32_t SplitMaxSize = DEFAULT_SPLIT_MAX_SIZE;

    // --- Device paths (computed at first use; the ones of an empty name end in "/") ---
    std::string DataPath;
    std::string StreamPath;
    std::string FileStreamPath;
    std::string PersistentPath;
    std::string ChchePath;
    // "<dir>/brannic/Android/" for the data, streaming, persistent and cache directories.
    std::string DataBundlePath;
    std::string StreamBundlePath;
    std::string PersistentBundlePath;
    std::string ChcheBundlePath;
    std::string tempBundlePath;
    // <persistent>/brannic
    std::string BundlePath;
    // <persistent>/OtherBundle
    std::string OtherBundlePath;
    // <persistent>/brannic/UpdateFile.xml
    std::string PersistentUpdateXmlPath;
    std::string PkgTextStreamPath;
    std::string PkgTextPersistentPath;

    // --- Build-tool paths, rooted at DataPath with every "Assets/" removed ---
    std::string FragmentingConfigPath;
    std::string BuildBundlePath;
    std::string BuildAllBundlePath;
    std::string BuildUpdateBundlePath;
    std::string BuildAppAssetsBundlePath;
    std::string BuildPkgPath;
    std::string PkgTextPath;
    std::string BuildUploadBundlePath;
    std::string BuildPath;
    std::string AppPath;
    std::string ModifyAppPath;
    std::string AppConfigPath;
};
