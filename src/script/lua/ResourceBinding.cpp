#include "script/lua/ResourceBinding.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Sprite.h"
#include "engine/core/SpriteAtlas.h"
#include "lua/LuaClass.h"
#include "script/ResourceManager.h"

namespace {

// One asset name (a text) or several (a table of texts).
std::vector<std::string> AssetNames(const lua::Any& names) {
    if (names.IsString()) {
        return {names.AsString()};
    }
    if (!names.IsTable()) {
        throw engine::ArgumentError("assetName must be a text or a table of texts");
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : names.AsTable()) {
        if (!key.IsNumber() || !value.IsString()) {
            throw engine::ArgumentError("assetNames must be a list of texts");
        }
        out.push_back(value.AsString());
    }
    return out;
}

void LoadPrefab(ResourceManager& m, const std::string& abName, const lua::Any& names,
                std::shared_ptr<lua::LuaFunction> func) {
    m.LoadPrefab(abName, AssetNames(names), std::move(func));
}

void Initialize(ResourceManager& m, const std::string& manifestName,
                std::shared_ptr<lua::LuaFunction> initOK) {
    std::function<void()> done;
    if (initOK) {
        done = [initOK] { initOK->Call({}); };
    }
    m.Initialize(manifestName, std::move(done));
}

void UnloadAssetBundle(ResourceManager& m, const std::string& abName,
                       std::optional<bool> isThorough) {
    m.UnloadAssetBundle(abName, isThorough.value_or(false));
}

std::optional<std::string> GetRealAssetPath(ResourceManager& m, const std::string& abName) {
    return m.GetRealAssetPath(abName);
}

// The bundle's reference count, or nil when it is not loaded: for scripts that check what
// they hold.
std::optional<int> ReferencedCount(ResourceManager& m, const std::string& abName) {
    std::optional<std::string> path = m.GetRealAssetPath(abName);
    AssetBundleInfo* info = path ? m.GetLoadedAssetBundle(*path) : nullptr;
    return info ? std::optional<int>(info->m_ReferencedCount) : std::nullopt;
}

const std::string& BaseUrl(ResourceManager& m) {
    return m.m_BaseDownloadingURL;
}

void RequestAtlas(AtlasLoader& loader, const std::string& tag,
                  std::shared_ptr<lua::LuaFunction> callback) {
    loader.RequestAtlas(tag, [callback](std::shared_ptr<engine::SpriteAtlas> atlas) {
        if (callback) {
            callback->Call({lua::ObjectAny(atlas.get())});
        }
    });
}

}  // namespace

void RegisterResourceBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<ResourceManager>(L, "ResourceManager")
        .Base<Manager>()
        .Method<&Initialize>("Initialize")
        .Method<&LoadPrefab>("LoadPrefab")
        .Method<&UnloadAssetBundle>("UnloadAssetBundle")
        .Method<&GetRealAssetPath>("GetRealAssetPath")
        .Method<&ReferencedCount>("ReferencedCount")
        .Method<&ResourceManager::InitPrefabPathConfig>("InitPrefabPathConfig")
        .ReadOnly<&ResourceManager::AllManifest>("m_AllManifest")
        .ReadOnly<&BaseUrl>("m_BaseDownloadingURL")
        .ReadOnly<&ResourceManager::LoadedCount>("loadedCount");

    lua::LuaClass<engine::SpriteAtlas>(L, "SpriteAtlas")
        .Base<engine::Asset>()
        .Constructor<std::string, std::vector<std::shared_ptr<engine::Sprite>>>()
        .ReadOnly<&engine::SpriteAtlas::Tag>("tag")
        .ReadOnly<&engine::SpriteAtlas::SpriteCount>("spriteCount")
        .Method<&engine::SpriteAtlas::GetSprite>("GetSprite")
        .Method<&engine::SpriteAtlas::GetSprites>("GetSprites");

    lua::LuaClass<AtlasLoader>(L, "AtlasLoader")
        .Base<engine::Behaviour>()
        .Method<&RequestAtlas>("RequestAtlas");
}
