#include "config/UG_GameConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ConfigTestSupport.h"
#include "engine/core/Application.h"
#include "update/UG_Tools.h"

namespace {

using Type = UG_PlatformPathType;

class GameConfigTest : public configtest::AppDirsTest {
protected:
    std::string Data() const { return m_dir / "data/Assets"; }
    std::string Cache() const { return m_dir / "cache"; }
};

TEST_F(GameConfigTest, NamesKeysAndNumbersHaveTheirFixedValues) {
    const UG_GameConfig& n = UG_GameConfig::Instance();
    const std::vector<std::pair<std::string, std::string>> texts = {
        {n.PkgInfoName, "pkgInfo.txt"},
        {n.Bundle, "brannic"},
        {n.OtherBundle, "OtherBundle"},
        {n.PkgSuffix, ".pkg"},
        {n.UpkSuffix, ".upk"},
        {n.ConfigName, "GameConfig.ini"},
        {n.AppConfigName, "AppConfig.txt"},
        {n.FileToBundleXmlName, "FileToBundleName.xml"},
        {n.UpdateXmlName, "UpdateFile.xml"},
        {n.VexelCoreManifestName, "vexel_core.manifest"},
        {n.bundlePathFileName, "BunldePath.bytes"},
        {n.TopPath, "Top"},
        {n.CommonPath, "Common"},
        {n.BasePath, "Base"},
        {n.AllBundle, "Bundle"},
        {n.TempBundleVersion, "TempBundleVersion"},
        {n.UpdateBundle, "UpdateBundle"},
        {n.AppAssets, "AppAssets"},
        {n.AppUpdateAssets, "AppUpdateAssets"},
        {n.FragmentingConfigName, "FragmentingConfig.txt"},
        {n.App, "App"},
        {n.ModifyApp, "ModifyApp"},
        {n.AssetFolder, "AssetFolder"},
        {n.GameData, "GameData"},
        {n.Https, "Https"},
        {n.UserData, "UserData"},
        {n.ABServerIP, "ABServerIP"},
        {n.VersionDiff, "VersionDiff"},
        {n.AppVersion, "AppVersion"},
        {n.PkgVersion, "PkgVersion"},
        {n.ResVersion, "ResVersion"},
        {n.AppUrl, "APK_URL"},
        {n.AppWWWUrl, "AppWWWUrl"},
        {n.WebUrl, "WEB_URL"},
        {n.AppDownLoadCount, "AppDownLoadCount"},
        {n.PkgDownLoadCount, "PkgDownLoadCount"},
        {n.UpdateDownLoadCount, "UpdateDownLoadCount"},
        {n.MaxCount, "MaxCout"},
        {n.MaxDownloadCount, "MaxDownloadCount"},
        {n.BackGroundDownloadCount, "BackGroundDownloadCount"},
        {n.BundleFileName, "BundleFileName"},
        {n.LimitSize, "LimitSize"},
        {n.IsPkgSubfolderCompress, "IsPkgSubfolderCompress"},
        {n.Width, "Width"},
        {n.Heigth, "Height"},
        {n.ApkMd5, "APK_MD5"},
        {n.Install_Type, "INSTALL_TYPE"},
        {n.LocalAppPath, "LocalAppPath"},
        {n.DownloadAppOutTime, "DownloadAppOutTime"},
        {n.AppSize, "AppSize"},
        {n.DiffResCount, "DiffResCount"},
        {n.AppSplitMaxSize, "AppSplitMaxSize"},
        {n.IsShowFps, "IsShowFps"},
        {n.Version, "Version"},
        {n.FIRSTSTART, "FIRSTSTART"},
        {n.RESVERSION, "RESVERSION"},
        {n.UpdateKey, "UpdateKey"},
    };
    for (const auto& [actual, expected] : texts) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(n.JumpVersionMark, -1);
    EXPECT_EQ(n.ForceJumpUrlMark, 1);
    EXPECT_EQ(n.currDownLoadCount, 0);
    EXPECT_EQ(n.CopySize, 4194304);
    EXPECT_EQ(n.MaxSize, 209715200);
    EXPECT_EQ(n.SplitMaxSize, 52428800);
}

TEST_F(GameConfigTest, DevicePathsComeFromTheApplicationDirectories) {
    const UG_GameConfig& n = UG_GameConfig::Instance();
    const std::string p = Persistent();
    const std::string s = Streaming();
    const std::vector<std::pair<std::string, std::string>> paths = {
        {n.DataPath, Data() + "/"},
        {n.StreamPath, s + "/"},
        {n.FileStreamPath, s + "/"},
        {n.PersistentPath, p + "/"},
        {n.ChchePath, Cache() + "/"},
        {n.DataBundlePath, Data() + "/brannic/Android/"},
        {n.StreamBundlePath, s + "/brannic/Android/"},
        {n.PersistentBundlePath, p + "/brannic/Android/"},
        {n.ChcheBundlePath, Cache() + "/brannic/Android/"},
        {n.tempBundlePath, "brannic"},
        {n.BundlePath, p + "/brannic"},
        {n.OtherBundlePath, p + "/OtherBundle"},
        {n.PersistentUpdateXmlPath, p + "/brannic/UpdateFile.xml"},
        {n.PkgTextStreamPath, s + "/pkgInfo.txt"},
        {n.PkgTextPersistentPath, p + "/pkgInfo.txt"},
    };
    for (const auto& [actual, expected] : paths) {
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(GameConfigTest, BuildToolPathsAreRootedAtTheDataPathWithoutAssets) {
    const UG_GameConfig& n = UG_GameConfig::Instance();
    const std::string root = m_dir / "data/";
    const std::vector<std::pair<std::string, std::string>> paths = {
        {n.FragmentingConfigPath, root + "FragmentingConfig.txt"},
        {n.BuildBundlePath, root + "brannic/"},
        {n.BuildAllBundlePath, root + "Bundle/"},
        {n.BuildUpdateBundlePath, root + "UpdateBundle/"},
        {n.BuildAppAssetsBundlePath, root + "AppAssets/"},
        {n.BuildPkgPath, root + "Pkg/"},
        {n.PkgTextPath, root + "Pkg/pkgInfo.txt"},
        {n.BuildUploadBundlePath, root + "UploadBundle/"},
        {n.BuildPath, root + "ConfigurationFile/BuildPath.txt"},
        {n.AppPath, root + "App/"},
        {n.ModifyAppPath, root + "ModifyApp"},
        {n.AppConfigPath, root + "ModifyApp/AppConfig.txt"},
    };
    for (const auto& [actual, expected] : paths) {
        EXPECT_EQ(actual, expected);
    }
    EXPECT_EQ(UG_Tools::GetPlatformBuildPath("/", "x.xml"), root + "brannic/Android/x.xml");
}

TEST_F(GameConfigTest, PathsAreComputedOnceAtFirstUse) {
    const std::string before = UG_GameConfig::Instance().PersistentPath;
    engine::Application::SetPersistentDataPath(m_dir / "elsewhere");
    EXPECT_EQ(UG_GameConfig::Instance().PersistentPath, before);
    UG_GameConfig::ResetInstance();
    EXPECT_EQ(UG_GameConfig::Instance().PersistentPath, m_dir / "elsewhere/");
}

TEST_F(GameConfigTest, PlatformPathJoinsTheDirectoryOfEachKind) {
    const std::vector<std::pair<Type, std::string>> cases = {
        {Type::PPT_StreamingPath, Streaming() + "/a.txt"},
        {Type::PPT_FileStreamingPath, Streaming() + "/a.txt"},
        {Type::PPT_PersistentDataPath, Persistent() + "/a.txt"},
        {Type::PPT_TemporaryCachePath, Cache() + "/a.txt"},
        {Type::PPT_DataPath, Data() + "/a.txt"},
        {Type::PPT_None, ""},
        {static_cast<Type>(6), ""},
        {static_cast<Type>(-1), ""},
    };
    for (const auto& [type, expected] : cases) {
        EXPECT_EQ(UG_Tools::GetPlatformPath(type, "a.txt"), expected) << static_cast<int>(type);
    }
    EXPECT_EQ(UG_Tools::GetPlatformPath(Type::PPT_PersistentDataPath, ""), Persistent() + "/");
}

}  // namespace
