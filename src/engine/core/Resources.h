// Resources: the built-in resources shipped with the application (`APP_DIR/Resources/`):
// text files, sound clips, sprites, object templates and fonts, loaded by path.
//
// The host sets the root directory before the first load. A resource path is relative to
// the root, uses "/" and normally leaves out the file's last extension: the file
// "Lua_LFV2/Main.lua.bytes" is the resource "Lua_LFV2/Main.lua", the file
// "Lua_LFV2/embed_files.txt" the resource "Lua_LFV2/embed_files". Lookup, for a path P
// and a wanted type:
//   1. the files named P + "." + extension (one more extension, whatever it is) whose
//      extension suits the type (Asset::KindAcceptsExtension: ".template" for templates,
//      ".png" for sprites, ".wav"/".ogg"/".mp3" for sound clips, ".ttf"/".otf"/".ttc"
//      for fonts, any other for text);
//      with several, the first in byte order of file names;
//   2. otherwise the file named exactly P, when its extension suits the type (so
//      "Lua_LFV2/embed_files.txt" is found too).
// Names are compared exactly (case matters). The root is indexed on first use; files
// added to it later are seen after `Refresh()` (the built-in resources do not change
// while the application runs).
//
// Resources built into the program (AddBuiltIn) are found the same way, after the files
// under the root of the same path.
//
// Results: the asset, shared and cached (loading the same file as the same type again
// answers the same object until `UnloadUnusedAssets` drops it); null when there is no
// such resource (callers check), also for paths that are absolute, contain "..", "\" or
// NUL, or when no root is set. A file that exists but cannot be read raises IOError; one
// that cannot be read as its type (a malformed template, a broken WAV or PNG header)
// raises FormatError naming the path and the reason. A sprite reads its sidecar
// ("UI/bar.png.json", see Sprite.h) when there is one; image files above 256 MiB are
// refused with FormatError.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/Asset.h"
#include "engine/core/AudioClip.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextAsset.h"

namespace engine {

class Resources {
public:
    // The built-in resources directory ("APP_DIR/Resources"); a trailing "/" is optional.
    // Setting it clears the cache and the index.
    static void SetRootPath(std::string path);
    static const std::string& RootPath();

    // T is TextAsset, AudioClip, Sprite, GameObjectTemplate or Font (whose decoder the UI
    // library registers).
    template <typename T>
    static std::shared_ptr<T> Load(std::string_view path) {
        static_assert(std::is_base_of_v<Asset, T>, "T must be an asset type");
        return std::dynamic_pointer_cast<T>(Load(path, T::KIND));
    }
    static std::shared_ptr<Asset> Load(std::string_view path, AssetKind kind);
    // The first of template, text, sprite, sound clip, font found at `path`.
    static std::shared_ptr<Asset> LoadAny(std::string_view path);

    // Drops cached assets that nobody else holds; answers how many were dropped.
    static int UnloadUnusedAssets();
    // Adds a resource built into the program: `path` is the file's path with its extension
    // ("UI/Loading.template"), `bytes` must stay valid for the run (static data). Lookups
    // find it as if it lay under the root; a file of the same path under the root takes its
    // place, so an app can replace the program's own screens. Built-in resources survive
    // SetRootPath, Refresh and Reset.
    static void AddBuiltIn(std::string path, std::string_view bytes);
    // Forgets the index, so that files added under the root are found.
    static void Refresh();
    // Forgets the root, the index and the cache. For hosts and tests.
    static void Reset();
};

}  // namespace engine
