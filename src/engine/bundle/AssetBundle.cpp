#include "engine/bundle/AssetBundle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "engine/core/AudioClip.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextAsset.h"
#include "engine/core/TextUtil.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_NAME_BYTES = 1024;

struct PendingWork {
    std::int64_t frame;
    std::function<void()> run;
};

struct BundleState {
    std::vector<std::shared_ptr<AssetBundle>> loaded;
    std::vector<PendingWork> pending;
    bool hooked = false;
};

BundleState& S() {
    static BundleState state;
    static bool hooked = [] {
        // A fresh run starts without loaded bundles or pending loads.
        Engine::AddResetHook([] {
            state.pending.clear();
            AssetBundle::UnloadAllAssetBundles(true);
        });
        return true;
    }();
    (void)hooked;
    return state;
}

void RunPending() {
    BundleState& s = S();
    const std::int64_t frame = Time::FrameCount();
    auto work = std::move(s.pending);
    s.pending.clear();
    std::vector<PendingWork> later;
    for (auto& w : work) {
        if (w.frame == frame) {
            later.push_back(std::move(w));
            continue;
        }
        GuardedCall("asynchronous asset bundle work", w.run);
    }
    // Work queued while running waits behind the work that was not due yet.
    later.insert(later.end(), std::make_move_iterator(s.pending.begin()),
                 std::make_move_iterator(s.pending.end()));
    s.pending = std::move(later);
}

// Runs `run` in the bundle frame hook of a later frame than the current one.
void Defer(std::function<void()> run) {
    BundleState& s = S();
    if (!s.hooked) {
        s.hooked = true;
        Engine::AddFrameHook(&RunPending);
    }
    s.pending.push_back({Time::FrameCount(), std::move(run)});
}

std::string FileName(std::string_view path) {
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathWithoutExtension(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string dir = slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
    return dir + Asset::StemOf(path);
}

// The bundle name from the descriptor's bytes, or empty with `reason` set.
std::string ReadDescriptor(std::span<const std::uint8_t> bytes, std::string& reason) {
    nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        reason = "the descriptor is not a JSON object";
        return {};
    }
    std::string name;
    bool haveVersion = false;
    for (const auto& [key, value] : doc.items()) {
        if (key == "bundle") {
            if (!value.is_number_integer() ||
                value.get<std::int64_t>() != AssetBundle::FORMAT_VERSION) {
                reason = "unsupported descriptor version";
                return {};
            }
            haveVersion = true;
        } else if (key == "name") {
            if (!value.is_string()) {
                reason = "the descriptor's \"name\" is not a string";
                return {};
            }
            name = value.get<std::string>();
        } else {
            reason = "unknown descriptor member \"" + key + "\"";
            return {};
        }
    }
    if (!haveVersion) {
        reason = "the descriptor has no format version";
        return {};
    }
    if (name.empty() || name.size() > MAX_NAME_BYTES || name.find('\0') != std::string::npos) {
        reason = "the descriptor's bundle name is empty, too long or contains NUL";
        return {};
    }
    return name;
}

}  // namespace

AssetBundle::AssetBundle(std::string name, std::vector<std::uint8_t> data,
                         std::vector<BundleContainer::Entry> entries)
    : Asset(std::move(name)), m_data(std::move(data)), m_entries(std::move(entries)) {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::string& path = m_entries[i].path;
        m_keys[0][AsciiLower(path)].push_back(i);
        m_keys[1][AsciiLower(PathWithoutExtension(path))].push_back(i);
        m_keys[2][AsciiLower(FileName(path))].push_back(i);
        m_keys[3][AsciiLower(Asset::StemOf(path))].push_back(i);
    }
}

AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::Open(std::vector<std::uint8_t> bytes,
                                               const std::string& source) {
    std::string reason;
    auto entries = BundleContainer::ReadIndex(bytes, reason);
    if (entries && (entries->empty() || entries->front().path != DESCRIPTOR_PATH)) {
        reason = "the first entry is not the bundle descriptor";
        entries.reset();
    }
    std::string name;
    if (entries) {
        const auto& d = entries->front();
        name =
            ReadDescriptor(std::span<const std::uint8_t>(bytes).subspan(d.offset, d.size), reason);
    }
    if (name.empty()) {
        Log::WarningFormat("{0} is not an asset bundle: {1}", source, reason);
        return nullptr;
    }
    BundleState& s = S();
    for (const auto& loaded : s.loaded) {
        if (loaded->Name() == name) {
            Log::ErrorFormat(
                "The asset bundle '{0}' ({1}) cannot be loaded because another asset bundle "
                "with the same name is already loaded.",
                name, source);
            return nullptr;
        }
    }
    entries->erase(entries->begin());
    auto bundle = std::make_shared<AssetBundle>(name, std::move(bytes), std::move(*entries));
    s.loaded.push_back(bundle);
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFileBytes(path, BundleContainer::MAX_SIZE);
    } catch (const IOError& error) {
        Log::WarningFormat("cannot read the asset bundle file {0}: {1}", path, error.what());
        return nullptr;
    }
    return Open(std::move(bytes), path);
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes) {
    return Open(std::move(bytes), "bundle data in memory");
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(std::string path) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    Defer([request, path = std::move(path)] { request->Complete(LoadFromFile(path)); });
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(
    std::vector<std::uint8_t> bytes) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    Defer([request, bytes = std::move(bytes)]() mutable {
        request->Complete(LoadFromMemory(std::move(bytes)));
    });
    return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    return S().loaded;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    auto loaded = S().loaded;
    for (const auto& bundle : loaded) {
        bundle->Unload(unloadAllObjects);
    }
}

int AssetBundle::Find(std::string_view name, AssetKind kind, bool anyKind) const {
    const std::string key = AsciiLower(name);
    for (const auto& rule : m_keys) {
        auto it = rule.find(key);
        if (it == rule.end()) {
            continue;
        }
        for (std::size_t index : it->second) {
            if (anyKind ||
                Asset::KindAcceptsExtension(kind, Asset::ExtensionOf(m_entries[index].path))) {
                return static_cast<int>(index);
            }
        }
    }
    return -1;
}

bool AssetBundle::Contains(std::string_view name) const {
    return IsLoaded() && Find(name, AssetKind::Text, true) >= 0;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) {
        out.push_back(e.path);
    }
    return out;
}

std::shared_ptr<Asset> AssetBundle::Make(std::size_t index, AssetKind kind) {
    const auto& entry = m_entries[index];
    std::span<const std::uint8_t> bytes =
        std::span<const std::uint8_t>(m_data).subspan(entry.offset, entry.size);
    const std::string source = Name() + ":" + entry.path;
    const std::string name = Asset::StemOf(entry.path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (kind) {
        case AssetKind::Text:
            return TextAsset::Create(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        case AssetKind::AudioClip: {
            std::optional<std::string> sidecar;
            auto it = m_keys[0].find(AsciiLower(entry.path + ".json"));
            if (it != m_keys[0].end()) {
                const auto& side = m_entries[it->second.front()];
                sidecar.emplace(reinterpret_cast<const char*>(m_data.data() + side.offset),
                                side.size);
            }
            return AudioClip::FromFileData(name, Asset::ExtensionOf(entry.path), bytes,
                                           bytes.size(), sidecar ? &*sidecar : nullptr, source);
        }
        case AssetKind::Sprite: {
            std::optional<std::string> sidecar;
            auto it = m_keys[0].find(AsciiLower(entry.path + ".json"));
            if (it != m_keys[0].end()) {
                const auto& side = m_entries[it->second.front()];
                sidecar.emplace(reinterpret_cast<const char*>(m_data.data() + side.offset),
                                side.size);
            }
            return Sprite::FromPng(name, bytes, source, sidecar ? &*sidecar : nullptr);
        }
        case AssetKind::Template: {
            std::weak_ptr<AssetBundle> self =
                std::static_pointer_cast<AssetBundle>(shared_from_this());
            return GameObjectTemplate::Parse(
                name, text, source,
                [self](const std::string& path, AssetKind k) -> std::shared_ptr<Object> {
                    auto bundle = self.lock();
                    return bundle && bundle->IsLoaded() ? bundle->LoadAsset(path, k) : nullptr;
                });
        }
        case AssetKind::Manifest:
            return AssetBundleManifest::Parse(name, text, source);
        case AssetKind::Font:
            return Asset::Decode(kind, name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                 source);
    }
    return nullptr;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, AssetKind kind) {
    if (!IsLoaded()) {
        Log::WarningFormat("cannot load '{0}' from the unloaded asset bundle '{1}'", name, Name());
        return nullptr;
    }
    const int found = Find(name, kind, false);
    if (found < 0) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(found);
    auto key = std::make_pair(kind, index);
    if (auto it = m_loaded.find(key); it != m_loaded.end()) {
        if (auto asset = it->second.lock(); asset && !asset->IsUnloaded()) {
            return asset;
        }
    }
    auto asset = Make(index, kind);
    m_loaded[key] = asset;
    return asset;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name) {
    if (!IsLoaded()) {
        Log::WarningFormat("cannot load '{0}' from the unloaded asset bundle '{1}'", name, Name());
        return nullptr;
    }
    const int found = Find(name, AssetKind::Text, true);
    if (found < 0) {
        return nullptr;
    }
    const std::string& path = m_entries[static_cast<std::size_t>(found)].path;
    return LoadAsset(path, Asset::KindForExtension(Asset::ExtensionOf(path)));
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string name, AssetKind kind) {
    auto request = std::make_shared<AssetBundleRequest>();
    std::weak_ptr<AssetBundle> self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    Defer([request, self, name = std::move(name), kind] {
        std::shared_ptr<Asset> asset;
        auto bundle = self.lock();
        try {
            if (bundle && bundle->IsLoaded()) {
                asset = bundle->LoadAsset(name, kind);
            }
        } catch (const Error& e) {
            Log::ErrorFormat("{0}", e.what());
        }
        request->Complete(std::move(asset));
    });
    return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (!IsLoaded()) {
        return;
    }
    if (unloadAllLoadedObjects) {
        for (auto& [key, weak] : m_loaded) {
            if (auto asset = weak.lock()) {
                asset->Unload();
            }
        }
    }
    Asset::Unload();
}

void AssetBundle::ReleaseData() {
    // Keep this bundle alive until the end of this call: the list may hold the last owner.
    auto self = std::static_pointer_cast<AssetBundle>(shared_from_this());
    auto& loaded = S().loaded;
    loaded.erase(std::remove(loaded.begin(), loaded.end(), self), loaded.end());
    m_loaded.clear();
    m_data.clear();
    m_data.shrink_to_fit();
    m_entries.clear();
    for (auto& rule : m_keys) {
        rule.clear();
    }
}

std::vector<std::uint8_t> AssetBundle::Build(const std::string& name, const EntryList& entries) {
    if (name.empty() || name.size() > MAX_NAME_BYTES || name.find('\0') != std::string::npos) {
        throw ArgumentError("a bundle name must be 1 to 1024 bytes without NUL");
    }
    std::string descriptor;
    try {
        descriptor = nlohmann::json{{"bundle", FORMAT_VERSION}, {"name", name}}.dump();
    } catch (const nlohmann::json::exception&) {
        throw ArgumentError("a bundle name must be UTF-8 text");
    }
    EntryList all;
    all.reserve(entries.size() + 1);
    all.emplace_back(DESCRIPTOR_PATH,
                     std::vector<std::uint8_t>(descriptor.begin(), descriptor.end()));
    all.insert(all.end(), entries.begin(), entries.end());
    return BundleContainer::Write(all);
}

void AssetBundle::Write(const std::string& dir, const std::string& outPath,
                        const std::string& name) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        throw IOError("not a directory: " + dir);
    }
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) {
            files.push_back(it->path().lexically_relative(dir).generic_string());
        }
    }
    if (ec) {
        throw IOError("cannot list " + dir + ": " + ec.message());
    }
    std::sort(files.begin(), files.end());
    EntryList entries;
    entries.reserve(files.size());
    for (const auto& rel : files) {
        entries.emplace_back(rel, ReadWholeFileBytes(dir + "/" + rel, BundleContainer::MAX_SIZE));
    }
    const auto bytes = Build(name, entries);
    WriteFileAtomically(
        outPath, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace engine
