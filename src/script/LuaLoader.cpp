#include "script/LuaLoader.h"

#include <filesystem>

#include "boot/framework/AppConst.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/TextAsset.h"
#include "engine/core/TextUtil.h"
#include "net/AES.h"
#include "script/Sharper.h"
#include "script/Util.h"
#include "update/UG_Tools.h"

namespace {

// "Lua/Foo.vexel3d" is registered as "foo": lower case first, then without the prefix
// and the extension.
std::string BundleKey(const std::string& bundleName) {
    return engine::ReplaceAll(engine::ReplaceAll(engine::AsciiLower(bundleName), "lua/", ""),
                              ".vexel3d", "");
}

}  // namespace

LuaLoader::LuaLoader()
    : beZip(AppConst::LuaBundleMode), embedPaths(Sharper::GenEmbedLuaFileList()) {}

LuaLoader::~LuaLoader() {
    Unregister("");
}

void LuaLoader::Unregister(const std::string& key) {
    if (key.empty()) {
        for (auto& [name, bundle] : zipMap) {
            if (bundle) {
                bundle->Unload(true);
            }
        }
        zipMap.clear();
        return;
    }
    auto it = zipMap.find(key);
    if (it != zipMap.end()) {
        if (it->second) {
            it->second->Unload(true);
        }
        zipMap.erase(it);
    }
}

void LuaLoader::Register(const std::string& bundleName, std::vector<std::uint8_t> bytes) {
    auto bundle = engine::AssetBundle::LoadFromMemory(std::move(bytes));
    if (!bundle) {
        return;
    }
    zipMap[BundleKey(bundleName)] = std::move(bundle);
}

void LuaLoader::AddBundle(const std::string& bundleName) {
    std::string path = Util::DataPath() + engine::AsciiLower(bundleName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    std::vector<std::uint8_t> bytes = UG_Tools::ReadFile(path);
    Unregister(engine::AsciiLower(bundleName));
    Register(bundleName, std::move(bytes));
}

void LuaLoader::AddBundleWithDecrypt(const std::string& bundleName) {
    std::string path = Util::DataPath() + engine::AsciiLower(bundleName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    // Decrypted before the old registration goes: a file that does not decrypt raises
    // and leaves the bundle registered before it in place.
    std::vector<std::uint8_t> plain =
        VexelCore::AES::Decrypt(UG_Tools::ReadFile(path), Sharper::TheKey());
    Unregister(engine::AsciiLower(bundleName));
    Register(bundleName, std::move(plain));
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& fileName) {
    if (beZip) {
        if (auto bytes = TryReadEmbedLFV2_Lua(fileName)) {
            return bytes;
        }
        return ReadZipFile(fileName);
    }
    if (!AppConst::DebugMode) {
        if (auto bytes = TryReadEmbedLFV2_Lua(fileName)) {
            return bytes;
        }
    }
    return LuaFileSource::ReadFile(fileName);
}

std::optional<std::string> LuaLoader::FindFile(const std::string& fileName) {
    return LuaFileSource::FindFile(Sharper::GetLuaAlias(fileName));
}

std::optional<std::string> LuaLoader::TryReadEmbedLFV2_Lua(const std::string& fileName) {
    std::string key = engine::ReplaceAll(fileName + ".lua.bytes", ".lua.lua", ".lua");
    if (embedPaths.count(key) == 0) {
        return std::nullopt;
    }
    std::string path = engine::ReplaceAll("Lua_LFV2/" + fileName + ".lua", ".lua.lua", ".lua");
    auto asset = engine::Resources::Load<engine::TextAsset>(path);
    if (!asset) {
        engine::Log::Error("ReadFile \"" + fileName + "\" Error! (" + path + ")");
        return std::nullopt;
    }
    return asset->Text();
}

std::optional<std::string> LuaLoader::ReadZipFile(const std::string& fileName) {
    auto [bundle, asset] = Sharper::RequireLua(fileName);
    std::string key;
    std::string assetName;
    if (!bundle) {
        key = "lua";
        auto slash = fileName.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            key += "_" + fileName.substr(0, slash);
            key = engine::ReplaceAll(engine::AsciiLower(key), "/", "_");
        }
        assetName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
        if (!engine::EndsWith(assetName, ".lua")) {
            assetName += ".lua";
        }
        assetName += ".bytes";
    } else {
        key = *bundle;
        assetName = asset;
    }
    auto it = zipMap.find(key);
    if (it == zipMap.end() || !it->second) {
        return std::nullopt;
    }
    auto text = it->second->LoadAsset<engine::TextAsset>(assetName);
    if (!text) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes = text->Bytes();
    text->Unload();
    return std::string(bytes.begin(), bytes.end());
}

std::string LuaLoader::ToString() const {
    return "LuaLoader (" + std::to_string(zipMap.size()) + " bundles, " +
           std::to_string(embedPaths.size()) + " embedded scripts)";
}
