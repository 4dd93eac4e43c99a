// ResourceManager: loads the game's assets for the scripts from asset bundles in the shell's
// data directory (registered as "ResourceManager").
//
// `Initialize` reads the bundle manifest once. `LoadPrefab` loads a bundle together with
// every bundle it depends on, then its object templates one by one, and hands them to the
// caller's callback (a native callable or a Lua function) on a later frame. Requests for a
// bundle that is already being loaded join that load: the bundle is fetched once and the
// requests are served in the order they came. `UnloadAssetBundle` releases what one served
// request took.
//
// Bundles are fetched from `m_BaseDownloadingURL` + the bundle's path through the engine's
// bundle cache, keyed by the bundle's content hash in the manifest
// (engine::AssetBundleWebRequest), and loaded in frame-stepped routines on the manager's
// object (`OnLoadAsset`, `OnLoadAssetBundle`).
//
// Reference counts: a bundle counts one reference per served request and one per loaded
// bundle that depends on it (each bundle's dependency record holds each of its
// dependencies once). `UnloadAssetBundle` takes one reference away; a bundle whose count
// reaches 0 while no request waits for it is unloaded, and its dependency record gives its
// references back, so a shared dependency stays loaded until the last bundle that needs it
// goes. A dependency already being loaded (for a request or for another bundle) is waited
// for, not loaded twice; a dependency cycle is broken at the bundle that closes it (that
// edge holds no reference).
//
// Failures: an unknown bundle name (no "/" and not in the manifest) logs
// "GetRealAssetPath Error:>>" + the name and raises ArgumentError to the caller, and no
// callback is called. A bundle that cannot be fetched or opened, or one of whose
// dependencies cannot, logs "OnLoadAsset--->>>" + the name as an error; its dependency
// record and the references it took are given back, and every waiting request's callback
// is called with none (nil for Lua), so that no script waits for ever. A template missing
// from a loaded bundle is a none in its slot of the result. An error raised by a callback
// is logged and the other requests are still served.
//
// In a debug build (AppConst::DebugMode) LoadPrefab reads the templates from the built-in
// resources instead, through the path table of InitPrefabPathConfig (loaded on first use).
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boot/framework/Manager.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Routine.h"
#include "engine/core/SpriteAtlas.h"
#include "lua/LuaFunction.h"

// A loaded bundle and its reference count.
class AssetBundleInfo {
public:
    explicit AssetBundleInfo(std::shared_ptr<engine::AssetBundle> assetBundle)
        : m_AssetBundle(std::move(assetBundle)) {}

    std::shared_ptr<engine::AssetBundle> m_AssetBundle;
    int m_ReferencedCount = 0;
};

class ResourceManager : public Manager {
public:
    using ObjectArray = std::vector<std::shared_ptr<engine::Object>>;
    // What a native callback receives: the loaded objects, or none after a failure.
    using NativeCallback = std::function<void(const std::optional<ObjectArray>& objects)>;

    class LoadAssetRequest {
    public:
        engine::AssetKind assetType = engine::AssetKind::Template;
        std::vector<std::string> assetNames;
        std::shared_ptr<lua::LuaFunction> luaFunc;
        NativeCallback sharpFunc;
    };

    // Name lookups take string_view without copying.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    template <typename V>
    using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

    static inline const std::string BUNDLE_EXTENSION = ".vexel3d";
    static inline const std::string MANIFEST_BUNDLE = "StreamingAssets";

    std::string m_BaseDownloadingURL;
    std::shared_ptr<engine::AssetBundleManifest> m_AssetBundleManifest;
    NameMap<std::vector<std::string>> m_Dependencies;
    NameMap<std::shared_ptr<AssetBundleInfo>> m_LoadedAssetBundles;
    NameMap<std::deque<LoadAssetRequest>> m_LoadRequests;
    std::vector<std::vector<std::string>> m_PrefabPathData;

    // Every bundle of the manifest, with its directory part (empty before Initialize).
    const std::vector<std::string>& AllManifest() const { return m_AllManifest; }

    // Sets the base address and loads the manifest bundle `manifestName`; calls `initOK`
    // (when given) once that is over, whether the manifest loaded or not.
    void Initialize(const std::string& manifestName, std::function<void()> initOK);

    void LoadPrefab(const std::string& abName, const std::string& assetName, NativeCallback func);
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    NativeCallback func);
    // The Lua function receives one table of the objects (nil in a missing one's slot), or
    // nil after a failure.
    void LoadPrefab(const std::string& abName, const std::vector<std::string>& assetNames,
                    std::shared_ptr<lua::LuaFunction> func);

    void UnloadAssetBundle(const std::string& abName, bool isThorough);

    // The bundle's path: "StreamingAssets" as it is; otherwise lower case with ".vexel3d";
    // a name with "/" as it is then; else the manifest's entry whose last part it is. None
    // (logged) when there is no such entry.
    std::optional<std::string> GetRealAssetPath(const std::string& abName);
    // The loaded bundle, or null when it is not loaded or one of its recorded dependencies
    // is not.
    AssetBundleInfo* GetLoadedAssetBundle(std::string_view abName);

    // Debug builds.
    std::string FindLoadPrefabPath(const std::string& abName) const;
    void InitPrefabPathConfig();

    // How many bundles are loaded.
    int LoadedCount() const { return static_cast<int>(m_LoadedAssetBundles.size()); }

protected:
    void OnDestroy() override;

private:
    void LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                   engine::AssetKind type, NativeCallback action,
                   std::shared_ptr<lua::LuaFunction> func);
    void LoadFromResources(const std::string& abName, const std::vector<std::string>& assetNames,
                           const NativeCallback& action,
                           const std::shared_ptr<lua::LuaFunction>& func);
    engine::Generator OnLoadAsset(std::string abName);
    engine::Generator OnLoadAssetBundle(std::string abName, engine::AssetKind type,
                                        std::vector<std::string> chain);
    // Starts OnLoadAssetBundle for `abName` unless one runs; the routine to wait for, or
    // null when the load already ended.
    std::shared_ptr<engine::Coroutine> StartBundleLoad(const std::string& abName,
                                                       engine::AssetKind type,
                                                       std::vector<std::string> chain);
    void UnloadDependencies(const std::string& abName, bool isThorough);
    void UnloadAssetBundleInternal(const std::string& abName, bool isThorough);
    // Takes one reference on a loaded dependency for a dependency record.
    void Hold(AssetBundleInfo& info);
    void Deliver(LoadAssetRequest& request, const std::optional<ObjectArray>& objects,
                 const std::string& abName);
    void SetManifest(std::shared_ptr<engine::AssetBundleManifest> manifest);

    std::vector<std::string> m_AllManifest;
    // The last part of each manifest entry ("login.vexel3d") -> the first entry with it.
    NameMap<std::string> m_ManifestByFileName;
    // The bundle loads running now, by bundle.
    NameMap<std::shared_ptr<engine::Coroutine>> m_BundleLoads;
    bool m_prefabPathLoaded = false;
};

// AtlasLoader: answers the engine's sprite-atlas requests by asking the scripts: while it
// is enabled it listens to engine::SpriteAtlasManager, and each request calls the Lua
// function ResMgr.OnRequestAtlas(tag) through Util.CallMethod; its first result, when it
// is a SpriteAtlas, goes to the callback (none otherwise, also without Lua or without the
// function). A Lua error reaches the engine's guarded dispatch, which logs it. Frame thread.
class AtlasLoader : public engine::Behaviour {
public:
    void RequestAtlas(const std::string& tag,
                      const std::function<void(std::shared_ptr<engine::SpriteAtlas>)>& callback);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    int m_listener = 0;
};
