#include "package/lua/PackageBinding.h"

#include "lua/LuaClass.h"
#include "package/UG_UPKFolder.h"
#include "package/un7z/LZMABridge.h"

void RegisterPackageBinding(lua_State* L) {
    using Compress::Info::UG_ProgressDelegate;
    using Compress::UPK::UG_UPKFolder;
    using lua::Select;
    lua::LuaClass<UG_UPKFolder>(L, "UG_UPKFolder")
        .StaticOverloads<
            Select<void(const std::string&, const std::string&, const UG_ProgressDelegate&)>(
                &UG_UPKFolder::PackFolder),
            Select<void(const std::vector<std::string>&, const std::string&, const std::string&,
                        const UG_ProgressDelegate&)>(&UG_UPKFolder::PackFolder)>("PackFolder")
        .StaticFunction<Select<void(const std::string&, const std::string&,
                                    const UG_ProgressDelegate&)>(&UG_UPKFolder::UnPackFolder)>(
            "UnPackFolder");
    lua::LuaClass<LZMABridge>(L, "LZMABridge")
        .StaticFunction<Select<std::int32_t(const std::string&, const std::string&,
                                            const LZMABridge::Callback&)>(
            &LZMABridge::lzmaExtract)>("lzmaExtract");
}
