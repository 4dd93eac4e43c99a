// ScriptBundleWriter: turns a folder of Lua sources into what the Lua host reads on a
// device, for the build tooling (`brannic-pack lua bundle`, `lua embed`) and for tests.
//
// Script names. A source file below the folder is known to the loader by its path
// without ".lua": Game/Core/Thing.lua is the script "Game/Core/Thing", which
// `require "Game.Core.Thing"` asks for. The entry script Main.lua at the top of the folder
// is also asked for as "Main.lua" (the Lua manager runs that file by name).
//
// Script bundles (PlaceOfScript mirrors Sharper::RequireLua): every script of one folder
// goes into the bundle "<platform>/<folder with '/' as '_'>.lab", lower case, as the asset
// "Assets/TempLuaTxt/<script>.lua.bytes" (every "Assets/" removed from the folder and the
// script name first): Game/Core/Thing gives android/game_core.lab holding
// Assets/TempLuaTxt/Game/Core/Thing.lua.bytes. A script at the top of the folder is its
// own folder: Network gives android/network.lab holding Assets/TempLuaTxt/Network.lua.bytes,
// and the entry's file name gives android/main.lua.lab holding
// Assets/TempLuaTxt/Main.lua.lua.bytes. Each bundle is an engine asset bundle named as its
// file, encrypted as a whole with AES under the content key; `files.txt` lists one
// bundle per line as "<name>|<md5 of the file>".
//
// Embedded scripts: Resources/Lua_LFV2/<script>.lua.bytes and the index
// Resources/Lua_LFV2/embed_files.txt, one "<script>.lua.bytes" per line.
//
// Sources are checked before anything is written: every .lua file must be UTF-8 text the
// Lua compiler accepts, with a name a `require` can reach (no '.' besides the extension,
// no '|', no blanks or control characters, a safe relative path), and no two scripts may
// land on the same asset (asset lookups ignore case). Failures raise engine::FormatError
// or engine::ArgumentError naming the file; nothing has been written then. Plain
// functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script_tools {

// Where the loader finds a script on a platform ("android", "ios", "windows").
struct ScriptPlace {
    std::string bundle;  // as listed in files.txt: "android/game_core.lab"
    std::string asset;   // "Assets/TempLuaTxt/Game/Core/Thing.lua.bytes"
};

// The bundle and asset in which the loader looks for the script `scriptName` (the name
// it is asked for: "Game/Core/Thing", "Main.lua").
ScriptPlace PlaceOfScript(std::string_view platform, std::string_view scriptName);

// The platforms bundles are made for.
bool IsBundlePlatform(std::string_view platform);

struct LuaSource {
    std::string file;        // path below the source folder: "Game/Core/Thing.lua"
    std::string scriptName;  // "Game/Core/Thing"
    std::string text;
};

// Every ".lua" file below `folder`, in byte order of their paths, checked as above.
// `skipped` (optional) receives the other files found, which are not scripts.
// engine::ArgumentError when the folder does not exist or holds no .lua file.
std::vector<LuaSource> CollectLuaSources(const std::string& folder,
                                         std::vector<std::string>* skipped = nullptr);

// Why `key` cannot be the content key (the empty text when it can): it must be 16, 24 or
// 32 printable ASCII characters. The message never holds the key.
std::string CheckContentKey(std::string_view key);

struct BuiltBundle {
    std::string name;                 // "android/game_core.lab"
    std::vector<std::uint8_t> bytes;  // encrypted
    std::vector<std::string> assets;
};

// The encrypted bundles of `sources` for `platform`, ordered by name. The entry script
// (Main.lua at the top) is placed under both of its names. ArgumentError for an unknown
// platform or a bad key, FormatError for two scripts on one asset.
std::vector<BuiltBundle> BuildScriptBundles(const std::vector<LuaSource>& sources,
                                            std::string_view platform, std::string_view key);

// The files.txt text listing `bundles`.
std::string BundleListText(const std::vector<BuiltBundle>& bundles);

// Writes the bundles below `outDir` (created when missing), each file replaced
// atomically, then `outDir`/files.txt. Other files in `outDir` are left alone.
void WriteScriptBundles(const std::vector<BuiltBundle>& bundles, const std::string& outDir);

// The embedded-script index of `scripts` merged into `existingIndex` (the current
// embed_files.txt text, or empty): every key once, in the order first seen.
std::string MergeEmbedIndex(std::string_view existingIndex, const std::vector<LuaSource>& scripts);

// Writes `sources` as embedded scripts of the app directory `appDir` and updates its
// index; scripts already embedded and not among `sources` stay listed.
void WriteEmbeddedScripts(const std::vector<LuaSource>& sources, const std::string& appDir);

}  // namespace script_tools
