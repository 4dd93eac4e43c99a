#include "engine/core/Resources.h"

#include "engine/core/Engine.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// An image file larger than this is refused before it is read.
constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 256 * 1024 * 1024;

struct State {
    std::string root;
    // Resources built into the program (relative path with extension -> bytes); a file of
    // the same path under the root takes their place.
    std::map<std::string, std::string_view, std::less<>> builtIn;
    std::set<std::string, std::less<>> diskFiles;
    bool indexed = false;
    // Resource path without the last extension -> file paths, sorted.
    std::map<std::string, std::vector<std::string>, std::less<>> byStem;
    std::set<std::string, std::less<>> files;
    std::map<std::pair<AssetKind, std::string>, std::shared_ptr<Asset>> cache;
};

State& S() {
    static State state;
    static bool hooked = [] {
        // A fresh run forgets cached assets and re-reads the directory; the root stays.
        Engine::AddResetHook([] {
            state.cache.clear();
            state.indexed = false;
            state.byStem.clear();
            state.files.clear();
        });
        return true;
    }();
    (void)hooked;
    return state;
}

void AddToIndex(State& s, const std::string& rel) {
    if (!s.files.insert(rel).second) {
        return;
    }
    const auto slash = rel.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    const std::string stem = Asset::StemOf(rel);
    if (!stem.empty() && stem.size() + dir.size() < rel.size()) {
        s.byStem[dir + stem].push_back(rel);
    }
}

void BuildIndex(State& s) {
    s.indexed = true;
    s.byStem.clear();
    s.files.clear();
    s.diskFiles.clear();
    if (!s.root.empty()) {
        std::error_code ec;
        const fs::path root(s.root);
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code fileEc;
            if (!it->is_regular_file(fileEc)) {
                continue;
            }
            std::string rel = it->path().lexically_relative(root).generic_string();
            if (!rel.empty()) {
                s.diskFiles.insert(rel);
                AddToIndex(s, rel);
            }
        }
    }
    for (const auto& [rel, bytes] : s.builtIn) {
        AddToIndex(s, rel);
    }
    for (auto& [stem, list] : s.byStem) {
        std::sort(list.begin(), list.end());
    }
}

// The first `limit` bytes of the resource file `rel` (all of it with SIZE_MAX), from the
// root or from the built-in ones; `size` receives its whole length.
std::vector<std::uint8_t> ReadFile(const State& s, const std::string& rel, std::size_t limit,
                                   std::uint64_t* size) {
    if (s.diskFiles.count(rel) == 0) {
        if (auto it = s.builtIn.find(rel); it != s.builtIn.end()) {
            const std::string_view bytes = it->second;
            if (size != nullptr) {
                *size = bytes.size();
            }
            const std::size_t take = std::min(bytes.size(), limit);
            return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + take);
        }
    }
    const std::string path = s.root + "/" + rel;
    UniqueFd fd = OpenForReading(path);
    const std::uint64_t total = RegularFileSize(fd.Get(), path);
    if (size != nullptr) {
        *size = total;
    }
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(total, limit)));
    bytes.resize(ReadFully(fd.Get(), bytes.data(), bytes.size(), path));
    return bytes;
}

std::shared_ptr<Asset> Make(const State& s, const std::string& rel, AssetKind kind) {
    const std::string name = Asset::StemOf(rel);
    switch (kind) {
        case AssetKind::Text:
            return TextAsset::Create(name, ReadFile(s, rel, SIZE_MAX, nullptr));
        case AssetKind::AudioClip: {
            std::uint64_t total = 0;
            auto head = ReadFile(s, rel, AudioClip::HEADER_BYTES, &total);
            std::optional<std::string> sidecar;
            if (s.files.count(rel + ".json") != 0) {
                auto bytes = ReadFile(s, rel + ".json", SIZE_MAX, nullptr);
                sidecar.emplace(bytes.begin(), bytes.end());
            }
            return AudioClip::FromFileData(name, Asset::ExtensionOf(rel), head, total,
                                           sidecar ? &*sidecar : nullptr, rel);
        }
        case AssetKind::Sprite: {
            std::uint64_t total = 0;
            auto bytes = ReadFile(s, rel, MAX_IMAGE_FILE_BYTES, &total);
            if (total > MAX_IMAGE_FILE_BYTES) {
                throw FormatError(rel + ": the image file is larger than " +
                                  std::to_string(MAX_IMAGE_FILE_BYTES) + " bytes");
            }
            std::optional<std::string> sidecar;
            if (s.files.count(rel + ".json") != 0) {
                auto text = ReadFile(s, rel + ".json", SIZE_MAX, nullptr);
                sidecar.emplace(text.begin(), text.end());
            }
            return Sprite::FromPng(name, bytes, rel, sidecar ? &*sidecar : nullptr);
        }
        case AssetKind::Template: {
            auto bytes = ReadFile(s, rel, SIZE_MAX, nullptr);
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return GameObjectTemplate::Parse(
                name, text, rel,
                [](const std::string& path, AssetKind k) -> std::shared_ptr<Object> {
                    return Resources::Load(path, k);
                });
        }
        case AssetKind::Font:
            return Asset::Decode(kind, name, ReadFile(s, rel, SIZE_MAX, nullptr), rel);
        case AssetKind::Manifest:
            break;
    }
    return nullptr;
}

// The file that `path` names for `kind`, or null.
const std::string* Resolve(const State& s, std::string_view path, AssetKind kind) {
    if (auto it = s.byStem.find(path); it != s.byStem.end()) {
        for (const auto& rel : it->second) {
            if (Asset::KindAcceptsExtension(kind, Asset::ExtensionOf(rel))) {
                return &rel;
            }
        }
    }
    if (auto it = s.files.find(path); it != s.files.end()) {
        if (Asset::KindAcceptsExtension(kind, Asset::ExtensionOf(*it))) {
            return &*it;
        }
    }
    return nullptr;
}

}  // namespace

void Resources::SetRootPath(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    State& s = S();
    s.root = std::move(path);
    s.indexed = false;
    s.cache.clear();
}

const std::string& Resources::RootPath() {
    return S().root;
}

std::shared_ptr<Asset> Resources::Load(std::string_view path, AssetKind kind) {
    State& s = S();
    if (kind == AssetKind::Manifest || (s.root.empty() && s.builtIn.empty()) ||
        !IsSafeRelativePath(path)) {
        return nullptr;
    }
    if (!s.indexed) {
        BuildIndex(s);
    }
    const std::string* rel = Resolve(s, path, kind);
    if (rel == nullptr) {
        return nullptr;
    }
    auto key = std::make_pair(kind, *rel);
    if (auto it = s.cache.find(key); it != s.cache.end()) {
        return it->second;
    }
    auto asset = Make(s, *rel, kind);
    if (asset) {
        s.cache.emplace(std::move(key), asset);
    }
    return asset;
}

std::shared_ptr<Asset> Resources::LoadAny(std::string_view path) {
    for (AssetKind kind : {AssetKind::Template, AssetKind::Text, AssetKind::Sprite,
                           AssetKind::AudioClip, AssetKind::Font}) {
        if (auto asset = Load(path, kind)) {
            return asset;
        }
    }
    return nullptr;
}

int Resources::UnloadUnusedAssets() {
    State& s = S();
    int dropped = 0;
    for (auto it = s.cache.begin(); it != s.cache.end();) {
        if (it->second.use_count() == 1) {
            it = s.cache.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

void Resources::AddBuiltIn(std::string path, std::string_view bytes) {
    if (!IsSafeRelativePath(path)) {
        throw ArgumentError("a built-in resource needs a plain relative path, not '" + path + "'");
    }
    State& s = S();
    s.builtIn[std::move(path)] = bytes;
    s.indexed = false;
}

void Resources::Refresh() {
    S().indexed = false;
}

void Resources::Reset() {
    State& s = S();
    s.root.clear();
    s.indexed = false;
    s.byStem.clear();
    s.files.clear();
    s.cache.clear();
}

}  // namespace engine
