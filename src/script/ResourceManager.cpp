#include "script/ResourceManager.h"

#include <algorithm>
#include <filesystem>

#include "boot/framework/AppConst.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SpriteAtlas.h"
#include "engine/core/TextUtil.h"
#include "engine/web/AssetBundleWebRequest.h"
#include "lua/LuaValue.h"
#include "script/Util.h"

namespace {

// The length of "Assets/Resources/", which the path table's third column starts with.
constexpr std::size_t RESOURCES_PREFIX_LENGTH = 17;

lua::Any LuaArray(const std::optional<ResourceManager::ObjectArray>& objects) {
    if (!objects) {
        return lua::Any();
    }
    lua::Any::Table table;
    table.reserve(objects->size());
    for (std::size_t i = 0; i < objects->size(); ++i) {
        table.emplace_back(lua::Any(static_cast<double>(i + 1)),
                           lua::ObjectAny((*objects)[i].get()));
    }
    return lua::Any(std::move(table));
}

}  // namespace

// --- names ---

void ResourceManager::SetManifest(std::shared_ptr<engine::AssetBundleManifest> manifest) {
    m_AssetBundleManifest = std::move(manifest);
    m_AllManifest = m_AssetBundleManifest->GetAllAssetBundles();
    m_ManifestByFileName.clear();
    m_ManifestByFileName.reserve(m_AllManifest.size());
    for (const std::string& entry : m_AllManifest) {
        const std::size_t slash = entry.find_last_of('/');
        // The first entry of a file name wins, as a scan of the list in order would find.
        m_ManifestByFileName.emplace(slash == std::string::npos ? entry : entry.substr(slash + 1),
                                     entry);
    }
}

std::optional<std::string> ResourceManager::GetRealAssetPath(const std::string& abName) {
    if (abName == MANIFEST_BUNDLE) {
        return abName;
    }
    std::string name = engine::AsciiLower(abName);
    if (!name.ends_with(BUNDLE_EXTENSION)) {
        name += BUNDLE_EXTENSION;
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    auto found = m_ManifestByFileName.find(name);
    if (found != m_ManifestByFileName.end()) {
        return found->second;
    }
    engine::Log::Error("GetRealAssetPath Error:>>" + name);
    return std::nullopt;
}

AssetBundleInfo* ResourceManager::GetLoadedAssetBundle(std::string_view abName) {
    auto loaded = m_LoadedAssetBundles.find(abName);
    if (loaded == m_LoadedAssetBundles.end()) {
        return nullptr;
    }
    auto record = m_Dependencies.find(abName);
    if (record != m_Dependencies.end()) {
        for (const std::string& dependency : record->second) {
            if (m_LoadedAssetBundles.find(dependency) == m_LoadedAssetBundles.end()) {
                return nullptr;
            }
        }
    }
    return loaded->second.get();
}

// --- loading ---

void ResourceManager::Initialize(const std::string& manifestName, std::function<void()> initOK) {
    m_BaseDownloadingURL = Util::GetRelativePath();
    LoadAsset(
        manifestName, {"AssetBundleManifest"}, engine::AssetKind::Manifest,
        [this, initOK = std::move(initOK)](const std::optional<ObjectArray>& objects) {
            if (objects && !objects->empty()) {
                auto manifest =
                    std::dynamic_pointer_cast<engine::AssetBundleManifest>(objects->front());
                if (manifest) {
                    SetManifest(std::move(manifest));
                }
            }
            if (initOK) {
                initOK();
            }
        },
        nullptr);
}

void ResourceManager::LoadPrefab(const std::string& abName, const std::string& assetName,
                                 NativeCallback func) {
    LoadPrefab(abName, std::vector<std::string>{assetName}, std::move(func));
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames, NativeCallback func) {
    if (AppConst::DebugMode) {
        LoadFromResources(abName, assetNames, func, nullptr);
        return;
    }
    LoadAsset(abName, assetNames, engine::AssetKind::Template, std::move(func), nullptr);
}

void ResourceManager::LoadPrefab(const std::string& abName,
                                 const std::vector<std::string>& assetNames,
                                 std::shared_ptr<lua::LuaFunction> func) {
    if (AppConst::DebugMode) {
        LoadFromResources(abName, assetNames, nullptr, func);
        return;
    }
    LoadAsset(abName, assetNames, engine::AssetKind::Template, nullptr, std::move(func));
}

void ResourceManager::LoadAsset(const std::string& abName, std::vector<std::string> assetNames,
                                engine::AssetKind type, NativeCallback action,
                                std::shared_ptr<lua::LuaFunction> func) {
    std::optional<std::string> path = GetRealAssetPath(abName);
    if (!path) {
        throw engine::ArgumentError("there is no asset bundle named '" + abName + "'");
    }
    LoadAssetRequest request;
    request.assetType = type;
    request.assetNames = std::move(assetNames);
    request.sharpFunc = std::move(action);
    request.luaFunc = std::move(func);
    auto waiting = m_LoadRequests.find(*path);
    if (waiting != m_LoadRequests.end()) {
        waiting->second.push_back(std::move(request));  // the running routine serves it
        return;
    }
    m_LoadRequests[*path].push_back(std::move(request));
    if (!StartCoroutine(OnLoadAsset(*path))) {
        // The manager's object is inactive (logged): the request is answered with none.
        auto list = m_LoadRequests.find(*path);
        if (list == m_LoadRequests.end()) {
            return;  // the routine ended in its first step and answered
        }
        std::deque<LoadAssetRequest> refused = std::move(list->second);
        m_LoadRequests.erase(list);
        for (LoadAssetRequest& unserved : refused) {
            Deliver(unserved, std::nullopt, *path);
        }
    }
}

void ResourceManager::Deliver(LoadAssetRequest& request, const std::optional<ObjectArray>& objects,
                              const std::string& abName) {
    if (request.sharpFunc) {
        NativeCallback callback = std::move(request.sharpFunc);
        request.sharpFunc = nullptr;
        engine::GuardedCall([&] { return "the LoadPrefab callback for " + abName; },
                            [&] { callback(objects); });
    }
    if (request.luaFunc) {
        std::shared_ptr<lua::LuaFunction> func = std::move(request.luaFunc);
        request.luaFunc.reset();
        engine::GuardedCall([&] { return "the LoadPrefab Lua callback for " + abName; },
                            [&] { func->Call({LuaArray(objects)}); });
    }
}

engine::Generator ResourceManager::OnLoadAsset(std::string abName) {
    std::shared_ptr<AssetBundleInfo> info;
    if (AssetBundleInfo* loaded = GetLoadedAssetBundle(abName)) {
        info = m_LoadedAssetBundles.find(abName)->second;
        (void)loaded;
    } else {
        engine::AssetKind type = engine::AssetKind::Template;
        if (auto list = m_LoadRequests.find(abName);
            list != m_LoadRequests.end() && !list->second.empty()) {
            type = list->second.front().assetType;
        }
        std::shared_ptr<engine::Coroutine> load = StartBundleLoad(abName, type, {});
        if (load && !load->IsFinished()) {
            co_yield load;
        }
        if (GetLoadedAssetBundle(abName) == nullptr) {
            engine::Log::Error("OnLoadAsset--->>>" + abName);
            auto list = m_LoadRequests.find(abName);
            if (list == m_LoadRequests.end()) {
                co_return;
            }
            std::deque<LoadAssetRequest> failed = std::move(list->second);
            m_LoadRequests.erase(list);
            for (LoadAssetRequest& request : failed) {
                Deliver(request, std::nullopt, abName);
            }
            co_return;
        }
        info = m_LoadedAssetBundles.find(abName)->second;
    }
    if (m_LoadRequests.find(abName) == m_LoadRequests.end()) {
        co_return;
    }
    // Requests that join while earlier ones are served are served too, in order.
    for (std::size_t i = 0;; ++i) {
        auto list = m_LoadRequests.find(abName);
        if (list == m_LoadRequests.end() || i >= list->second.size()) {
            break;
        }
        LoadAssetRequest request = std::move(list->second[i]);
        ObjectArray objects;
        objects.reserve(request.assetNames.size());
        for (const std::string& name : request.assetNames) {
            std::shared_ptr<engine::AssetBundleRequest> load =
                info->m_AssetBundle->LoadAssetAsync(name, request.assetType);
            co_yield load;
            objects.push_back(load->GetAsset());
        }
        // Counted before the callbacks, so that one that unloads at once finds its reference.
        ++info->m_ReferencedCount;
        Deliver(request, objects, abName);
    }
    m_LoadRequests.erase(abName);
}

std::shared_ptr<engine::Coroutine> ResourceManager::StartBundleLoad(
    const std::string& abName, engine::AssetKind type, std::vector<std::string> chain) {
    auto running = m_BundleLoads.find(abName);
    if (running != m_BundleLoads.end()) {
        if (!running->second->IsFinished()) {
            return running->second;
        }
        m_BundleLoads.erase(running);
    }
    std::shared_ptr<engine::Coroutine> load =
        StartCoroutine(OnLoadAssetBundle(abName, type, std::move(chain)));
    if (load && !load->IsFinished()) {
        m_BundleLoads[abName] = load;
    }
    return load;
}

void ResourceManager::Hold(AssetBundleInfo& info) {
    ++info.m_ReferencedCount;
}

engine::Generator ResourceManager::OnLoadAssetBundle(std::string abName, engine::AssetKind type,
                                                     std::vector<std::string> chain) {
    const std::string url = m_BaseDownloadingURL + abName;
    std::shared_ptr<engine::AssetBundleWebRequest> fetch;
    if (type == engine::AssetKind::Manifest) {
        fetch = engine::AssetBundleWebRequest::Get(url);
    } else {
        std::vector<std::string> dependencies;
        if (m_AssetBundleManifest) {
            dependencies = m_AssetBundleManifest->GetAllDependencies(abName);
        }
        if (!dependencies.empty()) {
            if (m_Dependencies.find(abName) != m_Dependencies.end()) {
                engine::Log::ErrorFormat(
                    "The asset bundle {0} already has a dependency record; it is not loaded again",
                    abName);
                m_BundleLoads.erase(abName);
                co_return;
            }
            m_Dependencies[abName];  // the record, filled with what it holds
            chain.push_back(abName);
            bool failed = false;
            for (const std::string& dependency : dependencies) {
                if (std::find(chain.begin(), chain.end(), dependency) != chain.end()) {
                    continue;  // a cycle back to a bundle waiting for this one
                }
                if (GetLoadedAssetBundle(dependency) == nullptr) {
                    std::shared_ptr<engine::Coroutine> load =
                        StartBundleLoad(dependency, type, chain);
                    if (load && !load->IsFinished()) {
                        co_yield load;
                    }
                }
                AssetBundleInfo* info = GetLoadedAssetBundle(dependency);
                if (info == nullptr) {
                    failed = true;
                    break;
                }
                Hold(*info);
                m_Dependencies[abName].push_back(dependency);
            }
            if (failed) {
                UnloadDependencies(abName, false);
                m_BundleLoads.erase(abName);
                co_return;
            }
        }
        const std::string hash =
            m_AssetBundleManifest ? m_AssetBundleManifest->GetAssetBundleHash(abName) : "";
        fetch = engine::AssetBundleWebRequest::Get(url, hash, 0);
    }
    co_yield fetch;
    if (const std::shared_ptr<engine::AssetBundle>& bundle = fetch->GetAssetBundle()) {
        m_LoadedAssetBundles[abName] = std::make_shared<AssetBundleInfo>(bundle);
    } else {
        engine::Log::WarningFormat("The asset bundle {0} did not load: {1}", url, fetch->Error());
        UnloadDependencies(abName, false);  // gives back what its record took
    }
    m_BundleLoads.erase(abName);
}

// --- unloading ---

void ResourceManager::UnloadAssetBundle(const std::string& abName, bool isThorough) {
    std::optional<std::string> path = GetRealAssetPath(abName);
    if (!path) {
        throw engine::ArgumentError("there is no asset bundle named '" + abName + "'");
    }
    engine::Log::InfoFormat("{0} assetbundle(s) in memory before unloading {1}",
                            m_LoadedAssetBundles.size(), *path);
    UnloadAssetBundleInternal(*path, isThorough);
    engine::Log::InfoFormat("{0} assetbundle(s) in memory after unloading {1}",
                            m_LoadedAssetBundles.size(), *path);
}

void ResourceManager::UnloadAssetBundleInternal(const std::string& abName, bool isThorough) {
    AssetBundleInfo* info = GetLoadedAssetBundle(abName);
    if (info == nullptr) {
        return;
    }
    --info->m_ReferencedCount;
    if (info->m_ReferencedCount > 0) {
        return;
    }
    if (m_LoadRequests.find(abName) != m_LoadRequests.end()) {
        return;  // being served
    }
    info->m_AssetBundle->Unload(isThorough);
    m_LoadedAssetBundles.erase(abName);
    engine::Log::Info(abName + " has been unloaded successfully");
    // What this bundle held goes back only now that it is gone.
    UnloadDependencies(abName, isThorough);
}

void ResourceManager::UnloadDependencies(const std::string& abName, bool isThorough) {
    auto record = m_Dependencies.find(abName);
    if (record == m_Dependencies.end()) {
        return;
    }
    const std::vector<std::string> dependencies = std::move(record->second);
    m_Dependencies.erase(record);
    for (const std::string& dependency : dependencies) {
        UnloadAssetBundleInternal(dependency, isThorough);
    }
}

// --- debug builds ---

void ResourceManager::LoadFromResources(const std::string& abName,
                                        const std::vector<std::string>& assetNames,
                                        const NativeCallback& action,
                                        const std::shared_ptr<lua::LuaFunction>& func) {
    if (!m_prefabPathLoaded) {
        InitPrefabPathConfig();
    }
    const std::string folder = FindLoadPrefabPath(abName);
    ObjectArray objects;
    for (const std::string& name : assetNames) {
        const std::string path = folder + "/" + name;
        if (auto prefab = engine::Resources::Load<engine::GameObjectTemplate>(path)) {
            objects.push_back(std::move(prefab));
        } else {
            engine::Log::Info(path + "  file not to exist !");
        }
    }
    if (action) {
        action(objects);
    } else if (func) {
        func->Call({LuaArray(objects)});
    }
}

std::string ResourceManager::FindLoadPrefabPath(const std::string& abName) const {
    const std::string wanted = engine::AsciiLower(abName) + BUNDLE_EXTENSION;
    for (const auto& row : m_PrefabPathData) {
        if (row.size() >= 3 && row[0] == wanted) {
            return row[2].substr(std::min(RESOURCES_PREFIX_LENGTH, row[2].size()));
        }
    }
    return std::string();
}

void ResourceManager::InitPrefabPathConfig() {
    m_prefabPathLoaded = true;
    m_PrefabPathData = Util::ReadAssetTxtFile("Assets/Brannic/Editor/PackagerConfig.txt", 3);
    const std::string streaming = engine::Application::StreamingAssetsPath();
    if (m_PrefabPathData.empty()) {
        const std::string folder =
            AppConst::DebugMode ? std::filesystem::current_path().string() : streaming;
        m_PrefabPathData = Util::ReadAssetTxtFile(folder + "/PackagerConfig.txt", 3);
    }
    engine::Log::Info("InitPrefabPathConfig:" + streaming);
    engine::Log::Info("InitCustomizeLuaBundle.PackagerConfig.txt:" +
                      std::to_string(m_PrefabPathData.size()));
}

void ResourceManager::OnDestroy() {
    m_BundleLoads.clear();  // the routines end with the component
}

// --- AtlasLoader ---

void AtlasLoader::OnEnable() {
    m_listener = engine::SpriteAtlasManager::AddAtlasRequested(
        [this](const std::string& tag, const engine::SpriteAtlasManager::Callback& callback) {
            RequestAtlas(tag, callback);
        });
}

void AtlasLoader::OnDisable() {
    engine::SpriteAtlasManager::RemoveAtlasRequested(m_listener);
    m_listener = 0;
}

void AtlasLoader::RequestAtlas(
    const std::string& tag,
    const std::function<void(std::shared_ptr<engine::SpriteAtlas>)>& callback) {
    std::optional<std::vector<lua::Any>> results =
        Util::CallMethod("ResMgr", "OnRequestAtlas", {lua::Any(tag)});
    std::shared_ptr<engine::SpriteAtlas> atlas;
    if (results && !results->empty() && results->front().IsObject()) {
        const lua::Any::Object& object = results->front().AsObject();
        const lua::ClassInfo* wanted = &lua::ClassOf<engine::SpriteAtlas>();
        if (object.cls != nullptr && object.cls->IsA(wanted)) {
            atlas = std::shared_ptr<engine::SpriteAtlas>(
                object.keep,
                static_cast<engine::SpriteAtlas*>(object.cls->CastTo(object.ptr, wanted)));
        }
    }
    if (callback) {
        callback(std::move(atlas));
    }
}
