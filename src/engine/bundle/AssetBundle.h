// AssetBundle: a loaded asset bundle — a named container of assets (text files, object
// templates, sprites, sound clips, a manifest) read from a file or from bytes in memory.
// The shell's resource manager loads the game's bundles through it, and the Lua loader
// reads the scripts of script bundles (decrypted by the shell beforehand) from it.
//
// Format: the UPK container layout whose first entry is the descriptor ".bundle" holding
// the bundle's name (docs/bundle_format.md). Data that is not such a bundle — including
// any corrupt or truncated container — loads as null with a warning; nothing outside the
// data is read. Only one bundle of a name can be loaded at a time: loading another one of
// the same name logs an error and answers null. A loaded bundle stays loaded (and listed
// by `GetAllLoadedAssetBundles`) until `Unload`, whether or not anyone holds it.
//
// Asset lookup by `name` (ASCII case-insensitive), among the entries that can be loaded
// as the wanted kind (Asset::KindAcceptsExtension); the first rule that matches wins, and
// within a rule the first entry in container order:
//   1. the entry's whole path ("Assets/TempLuaTxt/Game/Panel.lua.bytes");
//   2. the whole path without its last extension ("ui/login" for "ui/login.template");
//   3. the entry's file name ("Panel.lua.bytes");
//   4. the file name without its last extension ("AssetBundleManifest" for
//      "AssetBundleManifest.json").
// A loaded asset is cached while someone holds it: loading it again answers the same
// object. `Unload(false)` frees the bundle's data and leaves loaded assets usable;
// `Unload(true)` also unloads every asset loaded from it.
//
// Memory: the whole bundle is held in memory while loaded (a file is read at once).
// Asynchronous loads complete on a later frame, in a frame hook of this library.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/bundle/AssetBundleCreateRequest.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/AssetBundleRequest.h"
#include "engine/bundle/BundleContainer.h"
#include "engine/core/Asset.h"

namespace engine {

class AssetBundle : public Asset {
public:
    // Path of the descriptor entry, which must come first.
    static constexpr const char* DESCRIPTOR_PATH = ".bundle";
    static constexpr int FORMAT_VERSION = 1;

    using EntryList = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

    // Use the Load functions.
    AssetBundle(std::string name, std::vector<std::uint8_t> data,
                std::vector<BundleContainer::Entry> entries);
    ~AssetBundle() override;

    // The bundle, or null (logged) when the file cannot be read, is not a bundle, or a
    // bundle of its name is loaded.
    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes);
    // The same, on the next frame.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(std::string path);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(
        std::vector<std::uint8_t> bytes);

    // Loaded bundles, in load order.
    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    // Whether an asset of any kind answers to `name`.
    bool Contains(std::string_view name) const;
    // Every entry path except the descriptor's, in container order.
    std::vector<std::string> GetAllAssetNames() const;

    // The asset, or null when there is none (or the bundle is unloaded, with a warning).
    // Data that cannot be read as the kind raises FormatError naming the bundle, the entry
    // and the reason.
    template <typename T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        return std::dynamic_pointer_cast<T>(LoadAsset(name, T::KIND));
    }
    std::shared_ptr<Asset> LoadAsset(std::string_view name, AssetKind kind);
    // The kind comes from the extension of the entry the name finds.
    std::shared_ptr<Asset> LoadAsset(std::string_view name);
    // The same on the next frame; read errors are logged and give a null asset.
    template <typename T>
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string name) {
        return LoadAssetAsync(std::move(name), T::KIND);
    }
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string name, AssetKind kind);

    // Unloads the bundle (and, with `unloadAllLoadedObjects`, every asset loaded from it).
    // `Asset::Unload()` on a bundle is `Unload(false)`.
    void Unload(bool unloadAllLoadedObjects);
    bool IsLoaded() const { return !IsUnloaded(); }

    // Builds a bundle named `name` with `entries` (relative path, bytes) after the
    // descriptor. Raises ArgumentError for bad names or paths or a bundle of 2 GiB or more.
    static std::vector<std::uint8_t> Build(const std::string& name, const EntryList& entries);
    // Writes every file under `dir` (recursively, entry paths relative to `dir`, sorted) as
    // a bundle named `name` to `outPath` (through a temporary file that replaces it).
    // Raises IOError when reading or writing fails, ArgumentError as Build does.
    static void Write(const std::string& dir, const std::string& outPath, const std::string& name);

protected:
    void ReleaseData() override;

private:
    // Index of the entry `name` finds for `kind` (any kind when `anyKind`), or -1.
    int Find(std::string_view name, AssetKind kind, bool anyKind) const;
    std::shared_ptr<Asset> Make(std::size_t index, AssetKind kind);
    static std::shared_ptr<AssetBundle> Open(std::vector<std::uint8_t> bytes,
                                             const std::string& source);

    std::vector<std::uint8_t> m_data;
    std::vector<BundleContainer::Entry> m_entries;  // without the descriptor
    // Lower-case lookup keys of the four rules -> entry indexes in container order.
    std::map<std::string, std::vector<std::size_t>, std::less<>> m_keys[4];
    std::map<std::pair<AssetKind, std::size_t>, std::weak_ptr<Asset>> m_loaded;
};

}  // namespace engine
