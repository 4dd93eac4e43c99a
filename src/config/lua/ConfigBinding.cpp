#include "config/lua/ConfigBinding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/UG_Config.h"
#include "config/UG_ConfigUtlis.h"
#include "config/UG_DownloadType.h"
#include "config/UG_GameConfig.h"
#include "config/UG_HttpsData.h"
#include "config/UG_LuaData.h"
#include "config/UG_PlatformPathType.h"
#include "config/UG_RequestHttpData.h"
#include "engine/core/Errors.h"
#include "lua/LuaClass.h"
#include "update/UG_Tools.h"

namespace {

using Store = UG_ConfigUtlis;

// The setter of a read-only static property. Without it an assignment would store a
// plain field in the class table that hides the property from then on.
void RefuseWrite(const lua::Any&) {
    throw engine::InvalidOperationError("the property is read-only");
}

// --- Sections as Lua values ---

lua::Any ValueAny(const Store::Value& value) {
    switch (value.index()) {
        case 1:
            return lua::Any(std::get<std::string>(value));
        case 2:
            return lua::Any(static_cast<double>(std::get<std::int32_t>(value)));
        case 3:
            return lua::Any(std::get<bool>(value));
        case 4:
            return lua::Any(static_cast<double>(std::get<float>(value)));
        default:
            return lua::Any();  // an absent value
    }
}

// A copy of a section: a table key -> value (an absent value is nil) and, second, the
// keys in file order. Both nil when there is no such section. A copy, since the store's
// section lives only until the store is loaded again.
std::pair<lua::Any, lua::Any> SectionResult(const Store::Section* section) {
    if (section == nullptr) {
        return {lua::Any(), lua::Any()};
    }
    lua::Any::Table values;
    lua::Any::Table keys;
    values.reserve(section->Count());
    keys.reserve(section->Count());
    int position = 1;
    for (const auto& [key, value] : *section) {
        values.emplace_back(lua::Any(key), ValueAny(value));
        keys.emplace_back(lua::Any(position++), lua::Any(key));
    }
    return {lua::Any(std::move(values)), lua::Any(std::move(keys))};
}

// --- UG_Config ---

std::pair<lua::Any, lua::Any> ConfigGetSection(const std::string& section) {
    return SectionResult(UG_Config::GetSection(section));
}

// --- UG_GameConfig: every field of the process-wide table as a static property ---

template <typename T, T UG_GameConfig::*M>
T GameConfigGet() {
    return UG_GameConfig::Instance().*M;
}

template <typename T, T UG_GameConfig::*M>
void GameConfigSet(T value) {
    UG_GameConfig::Instance().*M = std::move(value);
}

template <auto M>
void GameConfigField(lua::LuaClass<UG_GameConfig>& table, const char* name) {
    using T = typename lua::MemberTraits<decltype(M)>::Type;
    table.template StaticProperty<&GameConfigGet<T, M>, &GameConfigSet<T, M>>(name);
}

void RegisterGameConfig(lua_State* L) {
    lua::LuaClass<UG_GameConfig> table(L, "UG_GameConfig");
#define BRANNIC_GAME_CONFIG_FIELD(name) GameConfigField<&UG_GameConfig::name>(table, #name)
    // File and directory names.
    BRANNIC_GAME_CONFIG_FIELD(PkgInfoName);
    BRANNIC_GAME_CONFIG_FIELD(Bundle);
    BRANNIC_GAME_CONFIG_FIELD(OtherBundle);
    BRANNIC_GAME_CONFIG_FIELD(PkgSuffix);
    BRANNIC_GAME_CONFIG_FIELD(UpkSuffix);
    BRANNIC_GAME_CONFIG_FIELD(ConfigName);
    BRANNIC_GAME_CONFIG_FIELD(AppConfigName);
    BRANNIC_GAME_CONFIG_FIELD(FileToBundleXmlName);
    BRANNIC_GAME_CONFIG_FIELD(UpdateXmlName);
    BRANNIC_GAME_CONFIG_FIELD(VexelCoreManifestName);
    BRANNIC_GAME_CONFIG_FIELD(bundlePathFileName);
    BRANNIC_GAME_CONFIG_FIELD(TopPath);
    BRANNIC_GAME_CONFIG_FIELD(CommonPath);
    BRANNIC_GAME_CONFIG_FIELD(BasePath);
    BRANNIC_GAME_CONFIG_FIELD(AssetFolder);
    BRANNIC_GAME_CONFIG_FIELD(AllBundle);
    BRANNIC_GAME_CONFIG_FIELD(TempBundleVersion);
    BRANNIC_GAME_CONFIG_FIELD(UpdateBundle);
    BRANNIC_GAME_CONFIG_FIELD(AppAssets);
    BRANNIC_GAME_CONFIG_FIELD(AppUpdateAssets);
    BRANNIC_GAME_CONFIG_FIELD(FragmentingConfigName);
    BRANNIC_GAME_CONFIG_FIELD(App);
    BRANNIC_GAME_CONFIG_FIELD(ModifyApp);
    // INI sections.
    BRANNIC_GAME_CONFIG_FIELD(GameData);
    BRANNIC_GAME_CONFIG_FIELD(Https);
    BRANNIC_GAME_CONFIG_FIELD(UserData);
    BRANNIC_GAME_CONFIG_FIELD(ABServerIP);
    BRANNIC_GAME_CONFIG_FIELD(VersionDiff);
    // INI keys.
    BRANNIC_GAME_CONFIG_FIELD(AppVersion);
    BRANNIC_GAME_CONFIG_FIELD(PkgVersion);
    BRANNIC_GAME_CONFIG_FIELD(ResVersion);
    BRANNIC_GAME_CONFIG_FIELD(AppUrl);
    BRANNIC_GAME_CONFIG_FIELD(AppWWWUrl);
    BRANNIC_GAME_CONFIG_FIELD(WebUrl);
    BRANNIC_GAME_CONFIG_FIELD(AppDownLoadCount);
    BRANNIC_GAME_CONFIG_FIELD(PkgDownLoadCount);
    BRANNIC_GAME_CONFIG_FIELD(UpdateDownLoadCount);
    BRANNIC_GAME_CONFIG_FIELD(MaxCount);
    BRANNIC_GAME_CONFIG_FIELD(MaxDownloadCount);
    BRANNIC_GAME_CONFIG_FIELD(BackGroundDownloadCount);
    BRANNIC_GAME_CONFIG_FIELD(BundleFileName);
    BRANNIC_GAME_CONFIG_FIELD(LimitSize);
    BRANNIC_GAME_CONFIG_FIELD(IsPkgSubfolderCompress);
    BRANNIC_GAME_CONFIG_FIELD(Width);
    BRANNIC_GAME_CONFIG_FIELD(Heigth);
    BRANNIC_GAME_CONFIG_FIELD(ApkMd5);
    BRANNIC_GAME_CONFIG_FIELD(Install_Type);
    BRANNIC_GAME_CONFIG_FIELD(LocalAppPath);
    BRANNIC_GAME_CONFIG_FIELD(DownloadAppOutTime);
    BRANNIC_GAME_CONFIG_FIELD(AppSize);
    BRANNIC_GAME_CONFIG_FIELD(DiffResCount);
    BRANNIC_GAME_CONFIG_FIELD(AppSplitMaxSize);
    BRANNIC_GAME_CONFIG_FIELD(IsShowFps);
    BRANNIC_GAME_CONFIG_FIELD(Version);
    // Preference keys and other names.
    BRANNIC_GAME_CONFIG_FIELD(FIRSTSTART);
    BRANNIC_GAME_CONFIG_FIELD(RESVERSION);
    BRANNIC_GAME_CONFIG_FIELD(UpdateKey);
    // Numbers.
    BRANNIC_GAME_CONFIG_FIELD(JumpVersionMark);
    BRANNIC_GAME_CONFIG_FIELD(ForceJumpUrlMark);
    BRANNIC_GAME_CONFIG_FIELD(currDownLoadCount);
    BRANNIC_GAME_CONFIG_FIELD(CopySize);
    BRANNIC_GAME_CONFIG_FIELD(MaxSize);
    BRANNIC_GAME_CONFIG_FIELD(SplitMaxSize);
    // Device paths.
    BRANNIC_GAME_CONFIG_FIELD(DataPath);
    BRANNIC_GAME_CONFIG_FIELD(StreamPath);
    BRANNIC_GAME_CONFIG_FIELD(FileStreamPath);
    BRANNIC_GAME_CONFIG_FIELD(PersistentPath);
    BRANNIC_GAME_CONFIG_FIELD(ChchePath);
    BRANNIC_GAME_CONFIG_FIELD(DataBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(StreamBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(PersistentBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(ChcheBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(tempBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BundlePath);
    BRANNIC_GAME_CONFIG_FIELD(OtherBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(PersistentUpdateXmlPath);
    BRANNIC_GAME_CONFIG_FIELD(PkgTextStreamPath);
    BRANNIC_GAME_CONFIG_FIELD(PkgTextPersistentPath);
    // Build-tool paths.
    BRANNIC_GAME_CONFIG_FIELD(FragmentingConfigPath);
    BRANNIC_GAME_CONFIG_FIELD(BuildBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BuildAllBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BuildUpdateBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BuildAppAssetsBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BuildPkgPath);
    BRANNIC_GAME_CONFIG_FIELD(PkgTextPath);
    BRANNIC_GAME_CONFIG_FIELD(BuildUploadBundlePath);
    BRANNIC_GAME_CONFIG_FIELD(BuildPath);
    BRANNIC_GAME_CONFIG_FIELD(AppPath);
    BRANNIC_GAME_CONFIG_FIELD(ModifyAppPath);
    BRANNIC_GAME_CONFIG_FIELD(AppConfigPath);
#undef BRANNIC_GAME_CONFIG_FIELD
}

// --- UG_ConfigUtlis ---

void StoreSave(Store& store, const std::optional<std::string>& savePath,
               std::optional<bool> isForce) {
    store.Save(savePath.value_or(std::string()), isForce.value_or(false));
}

std::pair<lua::Any, lua::Any> StoreGetSection(Store& store, const std::string& section) {
    return SectionResult(store.GetSection(section));
}

void RegisterStore(lua_State* L) {
    // Each name takes the key-only form first: with the section form first, a call with
    // (key, value) would be read as (section, key) with a missing value.
    lua::LuaClass<Store>(L, "UG_ConfigUtlis")
        .Constructor<>()
        .Overloads<static_cast<void (Store::*)(const std::string&, bool)>(&Store::Init),
                   static_cast<void (Store::*)(bool, const std::string&)>(&Store::Init),
                   static_cast<void (Store::*)(const std::vector<std::uint8_t>&,
                                               const std::string&)>(&Store::Init)>("Init")
        .Method<&Store::ParseContent>("ParseContent")
        .StaticFunction<&Store::GetValueType>("GetValueType")
        .Overloads<static_cast<std::int32_t (Store::*)(const std::string&) const>(&Store::GetInt),
                   static_cast<std::int32_t (Store::*)(const std::string&, const std::string&)
                                   const>(&Store::GetInt)>("GetInt")
        .Overloads<static_cast<bool (Store::*)(const std::string&) const>(&Store::GetBool),
                   static_cast<bool (Store::*)(const std::string&, const std::string&) const>(
                       &Store::GetBool)>("GetBool")
        .Overloads<static_cast<float (Store::*)(const std::string&) const>(&Store::GetFloat),
                   static_cast<float (Store::*)(const std::string&, const std::string&) const>(
                       &Store::GetFloat)>("GetFloat")
        .Overloads<static_cast<std::optional<std::string> (Store::*)(const std::string&) const>(
                       &Store::GetString),
                   static_cast<std::optional<std::string> (Store::*)(
                       const std::string&, const std::string&) const>(&Store::GetString)>(
            "GetString")
        .Overloads<static_cast<void (Store::*)(const std::string&, std::int32_t)>(&Store::SetInt),
                   static_cast<void (Store::*)(const std::string&, const std::string&,
                                               std::int32_t)>(&Store::SetInt)>("SetInt")
        .Overloads<static_cast<void (Store::*)(const std::string&, bool)>(&Store::SetBool),
                   static_cast<void (Store::*)(const std::string&, const std::string&, bool)>(
                       &Store::SetBool)>("SetBool")
        .Overloads<static_cast<void (Store::*)(const std::string&, float)>(&Store::SetFloat),
                   static_cast<void (Store::*)(const std::string&, const std::string&, float)>(
                       &Store::SetFloat)>("SetFloat")
        .Overloads<
            static_cast<void (Store::*)(const std::string&, const std::optional<std::string>&)>(
                &Store::SetString),
            static_cast<void (Store::*)(const std::string&, const std::string&,
                                        const std::optional<std::string>&)>(&Store::SetString)>(
            "SetString")
        .Method<&StoreSave>("Save")
        .Overloads<static_cast<void (Store::*)(const std::string&)>(&Store::Delete),
                   static_cast<void (Store::*)(const std::string&, const std::string&)>(
                       &Store::Delete)>("Delete")
        .Method<&StoreGetSection>("GetSection")
        .Method<&Store::GetAllLines>("GetAllLines")
        .Method<&Store::GetSectionLines>("GetSectionLines")
        .Method<&Store::Clear>("Clear")
        .Method<&Store::ToText>("ToText")
        .Method<&Store::Path>("Path")
        .Method<&Store::IsDirty>("IsDirty")
        .Method<&Store::DefaultSection>("DefaultSection");

    lua::StackCheck check(L);
    lua_getglobal(L, "UG_ConfigUtlis");
    lua_createtable(L, 0, 5);
    for (const auto& [name, value] :
         {std::pair{"Invalid", Store::ValueType::Invalid},
          std::pair{"String", Store::ValueType::String}, std::pair{"Int", Store::ValueType::Int},
          std::pair{"Bool", Store::ValueType::Bool}, std::pair{"Float", Store::ValueType::Float}}) {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        lua_setfield(L, -2, name);
    }
    lua_setfield(L, -2, "ValueType");
    lua_pop(L, 1);
}

void RegisterConfig(lua_State* L) {
    using C = UG_Config;
    lua::LuaClass<C>(L, "UG_Config")
        .StaticVariable<&C::MAXABIPCOUNT>("MAXABIPCOUNT")
        .StaticVariable<&C::PatchExt>("PatchExt")
        .StaticFunction<&C::Init>("Init")
        .StaticFunction<&C::InitEditor>("InitEditor")
        .StaticFunction<&C::GetData>("GetData")
        .StaticFunction<&C::GetABServerIP>("GetABServerIP")
        .StaticFunction<&ConfigGetSection>("GetSection")
        .StaticFunction<&C::CreatNewFile>("CreatNewFile")
        .StaticFunction<&C::ResetVersion>("ResetVersion")
        .StaticFunction<&C::NextVersion>("NextVersion")
        .StaticProperty<&C::AppVersion, &C::SetAppVersion>("AppVersion")
        .StaticProperty<&C::PkgVersion, &C::SetPkgVersion>("PkgVersion")
        .StaticProperty<&C::ResVersion, &C::SetResVersion>("ResVersion")
        .StaticProperty<&C::AppUrl, &C::SetAppUrl>("AppUrl")
        .StaticProperty<&C::AppWWWUrl, &C::SetAppWWWUrl>("AppWWWUrl")
        .StaticProperty<&C::ApkMd5, &C::SetApkMd5>("ApkMd5")
        .StaticProperty<&C::LocalAppPath, &C::SetLocalAppPath>("LocalAppPath")
        .StaticProperty<&C::BundleFileName, &C::SetBundleFileName>("BundleFileName")
        .StaticProperty<&C::WebUrl, &C::SetWebUrl>("WebUrl")
        .StaticProperty<&C::InstallType, &C::SetInstallType>("InstallType")
        .StaticProperty<&C::DownloadAppOutTime, &C::SetDownloadAppOutTime>("DownloadAppOutTime")
        .StaticProperty<&C::SplitMaxSize, &C::SetSplitMaxSize>("SplitMaxSize")
        .StaticProperty<&C::AppDownLoadCount, &C::SetAppDownLoadCount>("AppDownLoadCount")
        .StaticProperty<&C::UpdateDownLoadCount, &C::SetUpdateDownLoadCount>("UpdateDownLoadCount")
        .StaticProperty<&C::PkgDownLoadCount, &C::SetPkgDownLoadCount>("PkgDownLoadCount")
        .StaticProperty<&C::MaxCount, &C::SetMaxCount>("MaxCount")
        .StaticProperty<&C::AppSize, &C::SetAppSize>("AppSize")
        .StaticProperty<&C::ABServerIPs, &C::SetABServerIPs>("ABServerIPs")
        .StaticProperty<&C::Config, &C::SetConfig>("Config")
        .StaticProperty<&C::Version, &RefuseWrite>("Version")
        .StaticProperty<&C::BuildAsPkg, &RefuseWrite>("BuildAsPkg")
        .StaticProperty<&C::MaxDownloadCount, &RefuseWrite>("MaxDownloadCount")
        .StaticProperty<&C::BackGroundDownloadCount, &RefuseWrite>("BackGroundDownloadCount")
        .StaticProperty<&C::IsShowFps, &RefuseWrite>("IsShowFps")
        .StaticProperty<&C::DiffResCount, &RefuseWrite>("DiffResCount")
        .StaticProperty<&C::Width, &RefuseWrite>("Width")
        .StaticProperty<&C::Height, &RefuseWrite>("Height")
        .StaticProperty<&C::IsPkgSubfolderCompress, &RefuseWrite>("IsPkgSubfolderCompress")
        .StaticProperty<&C::LimitSize, &RefuseWrite>("LimitSize");
}

// --- Records ---

void RegisterRecords(lua_State* L) {
    lua::LuaClass<UG_LuaData>(L, "UG_LuaData")
        .Constructor<>()
        .Field<&UG_LuaData::url>("url")
        .Field<&UG_LuaData::progress>("progress")
        .Field<&UG_LuaData::currCount>("currCount")
        .Field<&UG_LuaData::currSize>("currSize")
        .Field<&UG_LuaData::maxCount>("maxCount")
        .Field<&UG_LuaData::maxSize>("maxSize")
        .Field<&UG_LuaData::downloadSize>("downloadSize")
        .Field<&UG_LuaData::isSuccess>("isSuccess")
        .Field<&UG_LuaData::type>("type")
        .Field<&UG_LuaData::step>("step")
        .Field<&UG_LuaData::errorType>("errorType")
        .Field<&UG_LuaData::errorCode>("errorCode")
        .Method<&UG_LuaData::ToJson>("ToJson")
        .StaticFunction<&UG_LuaData::FromJson>("FromJson");

    lua::LuaClass<UG_HttpsData>(L, "UG_HttpsData")
        .Constructor<>()
        .Field<&UG_HttpsData::data>("data")
        .Field<&UG_HttpsData::success>("success")
        .Field<&UG_HttpsData::code>("code")
        .Field<&UG_HttpsData::error>("error")
        .Field<&UG_HttpsData::responseTime>("responseTime")
        .Method<&UG_HttpsData::ToJson>("ToJson")
        .StaticFunction<&UG_HttpsData::FromJson>("FromJson");

    lua::LuaClass<UG_RequestHttpData>(L, "UG_RequestHttpData")
        .Constructor<>()
        .Field<&UG_RequestHttpData::AppWWWUrl>("AppWWWUrl")
        .Field<&UG_RequestHttpData::WEB_URL>("WEB_URL")
        .Field<&UG_RequestHttpData::ABServerIP>("ABServerIP")
        .Field<&UG_RequestHttpData::defaultChannelNo>("defaultChannelNo")
        .Method<&UG_RequestHttpData::ToJson>("ToJson")
        .StaticFunction<&UG_RequestHttpData::FromJson>("FromJson");
}

}  // namespace

void RegisterConfigBinding(lua_State* L) {
    lua::StackCheck check(L);
    RegisterStore(L);
    RegisterConfig(L);
    RegisterGameConfig(L);
    RegisterRecords(L);

    using P = UG_PlatformPathType;
    lua::RegisterEnum<P>(L, "UG_PlatformPathType",
                         {{"PPT_None", P::PPT_None},
                          {"PPT_StreamingPath", P::PPT_StreamingPath},
                          {"PPT_FileStreamingPath", P::PPT_FileStreamingPath},
                          {"PPT_PersistentDataPath", P::PPT_PersistentDataPath},
                          {"PPT_TemporaryCachePath", P::PPT_TemporaryCachePath},
                          {"PPT_DataPath", P::PPT_DataPath}});
    using D = UG_DownloadType;
    lua::RegisterEnum<D>(L, "UG_DownloadType",
                         {{"check", D::check},
                          {"downloadRes", D::downloadRes},
                          {"downloadPkgInfo", D::downloadPkgInfo},
                          {"downloadApp", D::downloadApp},
                          {"downloadGameconfig", D::downloadGameconfig}});

    // The path resolver belongs with the configuration; the update binding adds the
    // file tools to the same class table.
    lua::LuaClass<UG_Tools>(L, "UG_Tools")
        .StaticFunction<&UG_Tools::GetPlatformPath>("GetPlatformPath");
}
