// Sharper: where scripts come from. It keeps the registered script bundles ("abnames"),
// the require aliases and the content key, and turns a script name into a bundle and an
// asset name (RequireLua) or reads the embedded-script index (GenEmbedLuaFileList).
//
// The content key `TheKey` decrypts script bundles and the other protected files; it is
// a setting whose default is the key the content tools use by default
// ("QWE#@!^ptrm58b3d9z^#&kwq"). Hosts set it with SetTheKey (for example from the
// environment) and never log it.
//
// Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class LuaLoader;

namespace engine {
class GameObject;
}

class Sharper {
public:
    Sharper() = delete;

    static inline const std::string DEFAULT_KEY = "QWE#@!^ptrm58b3d9z^#&kwq";

    // The content key (24 ASCII characters select AES-192).
    static const std::string& TheKey();
    static void SetTheKey(std::string key);

    // Registered script bundles: name -> name, exactly as listed in "files.txt".
    static std::map<std::string, std::string>& abnames();
    static std::map<std::string, std::string>& requireAlias();

    // Reads Util.DataPath + "files.txt" and registers every ".lab" bundle it lists with
    // the loader (decrypting them when AppConst.LuaEncryptAssetBundle is set). A failure
    // in one bundle (a decryption error) ends the registration and reaches the caller. A
    // listed name that is not a safe relative path (absolute, or with a ".." segment)
    // raises engine::FormatError before any bundle is registered.
    static void AddLuaBundles(LuaLoader& loader);

    // The bundle (registered in abnames) and the asset name inside it that hold the
    // script `fileName`; nothing (and `fileName` as asset name) when no bundle matches.
    static std::pair<std::optional<std::string>, std::string> RequireLua(
        const std::string& fileName);

    static void AddLuaAlias(std::string name, std::string alias);
    // `name` with every "Assets/" removed (recorded aliases are not consulted).
    static std::string GetLuaAlias(const std::string& name);

    // The embedded-script index: one "<script>.lua.bytes" key per line of the built-in
    // text resource "Lua_LFV2/embed_files", each mapped to "embed".
    static std::map<std::string, std::string> GenEmbedLuaFileList();

    // "android", "ios" or "windows", as the bundles of this platform are named.
    static std::string PlatformString();

    // Places the built-in window `name` (a template of the built-in resources): an
    // existing object of that name is destroyed first; the window goes under the canvas a
    // progress window names (UIProgressClass::OnGetCanvasName), under "DebugTopCanvas"
    // for the log console's windows (made when missing: an overlay canvas of sorting order
    // 10001 with a scaler and a raycaster), else under "Canvas". Without a template
    // nothing is placed. Answers the new object, or null.
    static std::shared_ptr<engine::GameObject> PopupEmbed(const std::string& name);
    static std::shared_ptr<engine::GameObject> PopupLogger() { return PopupEmbed("EmbedUILogger"); }
    static std::shared_ptr<engine::GameObject> PopupLoggerEB() {
        return PopupEmbed("EmbedUILoggerEB");
    }

    // Forgets the registered bundles and aliases (hosts and tests).
    static void Reset();
};
