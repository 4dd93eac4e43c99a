// Asset: the base of the engine's loaded data objects (text assets, sound clips, sprites,
// object templates, bundle manifests), as opposed to scene objects and components.
//
// An asset has a name (its file name without the last extension) and its data. It is
// shared: the built-in resources and the asset bundles hand out `std::shared_ptr`s and
// may cache them. `Unload()` frees the data at once; the object stays safe to hold and
// then reads as unloaded (empty data, `IsUnloaded()` true). Assets are not registered
// with the scene world, so `Object::FindByInstanceId` does not find them.
//
// `AssetKind` names the types that the built-in resources and the bundles can load, and
// `AssetLoader` is how an object template reaches the assets its fields refer to (the
// built-in resources, or the bundle it came from). Kinds whose type lives in a library
// above the core (fonts, in the UI library) are made by the decoder that library
// registers (`SetDecoder`); without one, loading such a file raises FormatError.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

enum class AssetKind {
    Text,       // TextAsset: any file that is not one of the kinds below
    AudioClip,  // AudioClip: ".wav", ".ogg", ".mp3"
    Sprite,     // Sprite: ".png"
    Template,   // GameObjectTemplate: ".template" (JSON)
    Manifest,   // AssetBundleManifest: JSON, in bundles only
    Font,       // Font (engine/ui): ".ttf", ".otf", ".ttc"
};

// Loads the asset at `path` of `kind`; null when there is none.
using AssetLoader = std::function<std::shared_ptr<Object>(const std::string& path, AssetKind kind)>;

class Asset;

// Makes the asset named `name` from the whole file; `source` names the file in errors
// (the resource path, or "bundle:entry"). Raises FormatError for bytes it cannot read.
using AssetDecoder = std::function<std::shared_ptr<Asset>(
    const std::string& name, std::vector<std::uint8_t> bytes, const std::string& source)>;

class Asset : public Object {
public:
    const std::string& Name() const override { return m_name; }
    void SetName(std::string name) override { m_name = std::move(name); }

    // Frees the data; later reads see an empty asset. Idempotent.
    void Unload();
    bool IsUnloaded() const { return m_unloaded; }

    // The kind whose files carry this extension (lower case, with the dot: ".png").
    // Extensions of no other kind, and the empty one, are Text. Manifest is never
    // answered: a manifest is asked for by kind.
    static AssetKind KindForExtension(std::string_view extension);
    // Whether a file with `extension` can be loaded as `kind` (Text and Manifest accept
    // any file whose extension belongs to no other kind).
    static bool KindAcceptsExtension(AssetKind kind, std::string_view extension);
    // The last extension of a file name or path ("Main.lua.bytes" -> ".bytes"), lower
    // case; empty when the last path part has no ".".
    static std::string ExtensionOf(std::string_view path);
    // The last path part without its last extension ("UI/Main.lua.bytes" -> "Main.lua").
    static std::string StemOf(std::string_view path);
    static const char* KindName(AssetKind kind);

    // The decoder of a kind whose type the core does not know (Font); registering again
    // replaces it. Frame thread, at start-up.
    static void SetDecoder(AssetKind kind, AssetDecoder decoder);
    // Decodes with the registered decoder; FormatError naming `source` when there is none.
    static std::shared_ptr<Asset> Decode(AssetKind kind, const std::string& name,
                                         std::vector<std::uint8_t> bytes,
                                         const std::string& source);

protected:
    explicit Asset(std::string name) : m_name(std::move(name)) {}
    // Frees the data of the derived asset.
    virtual void ReleaseData() {}

private:
    std::string m_name;
    bool m_unloaded = false;
};

}  // namespace engine
