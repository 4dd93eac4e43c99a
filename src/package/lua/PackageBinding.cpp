#include "package/lua/PackageBinding.h"

#include "lua/LuaClass.h"
#include "package/UG_UPKFolder.h"
#include "package/un7z/LZMABridge.h"

namespace {

using Compress::UPK::UG_UPKFolder;

void PackFolder(const std::string& inpath, const std::string& outpath,
                const Compress::Info::UG_ProgressDelegate& progress) {
    UG_UPKFolder::PackFolder(inpath, outpath, progress);
}
void PackFiles(const std::vector<std::string>& fileList, const std::string& inpath,
               const std::string& outpath, const Compress::Info::UG_ProgressDelegate& progress) {
    UG_UPKFolder::PackFolder(fileList, inpath, outpath, progress);
}
void UnPackFolder(const std::string& inpath, const std::string& outpath,
                  const Compress::Info::UG_ProgressDelegate& progress) {
    UG_UPKFolder::UnPackFolder(inpath, outpath, progress);
}
int LzmaExtract(const std::string& src, const std::string& dst,
                const LZMABridge::Callback& callback) {
    return LZMABridge::lzmaExtract(src, dst, callback);
}

}  // namespace

void RegisterPackageBinding(lua_State* L) {
    lua::LuaClass<UG_UPKFolder>(L, "UG_UPKFolder")
        .StaticOverloads<&PackFolder, &PackFiles>("PackFolder")
        .StaticFunction<&UnPackFolder>("UnPackFolder");
    lua::LuaClass<LZMABridge>(L, "LZMABridge").StaticFunction<&LzmaExtract>("lzmaExtract");
}
