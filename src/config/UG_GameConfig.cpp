#include "config/UG_GameConfig.h"

#include <fmt/format.h>

#include "config/UG_PlatformPathType.h"

namespace {

std::string RemoveAll(std::string text, std::string_view part) {
    std::size_t at = 0;
    while ((at = text.find(part, at)) != std::string::npos) {
        text.erase(at, part.size());
    }
    return text;
}

}  // namespace

UG_GameConfig::UG_GameConfig() {
    using Type = UG_PlatformPathType;
    auto path = [](Type type, const std::string& name) { return config::PlatformPath(type, name); };
    auto bundlePath = [&](Type type) {
        return fmt::format("{0}/{1}/", path(type, Bundle), "Android");
    };

    DataPath = path(Type::PPT_DataPath, "");
    StreamPath = path(Type::PPT_StreamingPath, "");
    FileStreamPath = path(Type::PPT_FileStreamingPath, "");
    PersistentPath = path(Type::PPT_PersistentDataPath, "");
    ChchePath = path(Type::PPT_TemporaryCachePath, "");
    DataBundlePath = bundlePath(Type::PPT_DataPath);
    StreamBundlePath = bundlePath(Type::PPT_StreamingPath);
    PersistentBundlePath = bundlePath(Type::PPT_PersistentDataPath);
    ChcheBundlePath = bundlePath(Type::PPT_TemporaryCachePath);
    tempBundlePath = Bundle;
    BundlePath = path(Type::PPT_PersistentDataPath, Bundle);
    OtherBundlePath = path(Type::PPT_PersistentDataPath, OtherBundle);
    PersistentUpdateXmlPath = BundlePath + "/" + UpdateXmlName;
    PkgTextStreamPath = FileStreamPath + PkgInfoName;
    PkgTextPersistentPath = PersistentPath + PkgInfoName;

    const std::string root = RemoveAll(DataPath, "Assets/");
    FragmentingConfigPath = root + FragmentingConfigName;
    BuildBundlePath = root + Bundle + "/";
    BuildAllBundlePath = root + AllBundle + "/";
    BuildUpdateBundlePath = root + UpdateBundle + "/";
    BuildAppAssetsBundlePath = root + AppAssets + "/";
    BuildPkgPath = root + "Pkg/";
    PkgTextPath = BuildPkgPath + PkgInfoName;
    BuildUploadBundlePath = root + "UploadBundle/";
    BuildPath = root + "ConfigurationFile/BuildPath.txt";
    AppPath = root + App + "/";
    ModifyAppPath = root + ModifyApp;
    AppConfigPath = ModifyAppPath + "/" + AppConfigName;
}
