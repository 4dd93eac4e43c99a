#include "script/ScriptBundleWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "net/AES.h"

namespace fs = std::filesystem;

namespace script_tools {

namespace {

constexpr std::string_view ENTRY_FILE = "Main.lua";
constexpr std::string_view INDEX_PATH = "Resources/Lua_LFV2/embed_files.txt";
constexpr std::uint64_t MAX_SOURCE_BYTES = 64 * 1024 * 1024;

std::string Md5Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw engine::IOError("cannot compute an MD5 digest");
    }
    static const char* HEX = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 15];
    }
    return text;
}

// Why `file` (a path below the source folder, "/"-separated) cannot be a script name.
std::string CheckScriptFile(const std::string& file) {
    const std::string problem = engine::CheckRelativePath(file);
    if (!problem.empty()) {
        return problem;
    }
    const std::string stem = file.substr(0, file.size() - 4);
    for (const char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '.') {
            return "a script name may hold no '.' besides its extension (require turns dots "
                   "into folders)";
        }
        if (c == '|') {
            return "a script name may hold no '|' (it separates the fields of files.txt)";
        }
        if (c == '\\') {
            return "a script name may hold no '\\'";
        }
        if (byte <= 0x20 || byte == 0x7f) {
            return "a script name may hold no blanks or control characters";
        }
    }
    return {};
}

// Compiles `source` without running it; the compiler's message on failure.
std::string CompileError(const LuaSource& source) {
    std::unique_ptr<lua_State, void (*)(lua_State*)> L(luaL_newstate(), lua_close);
    if (!L) {
        throw engine::IOError("cannot create a Lua state to check '" + source.file + "'");
    }
    const std::string chunk = "@" + source.file;
    if (luaL_loadbuffer(L.get(), source.text.data(), source.text.size(), chunk.c_str()) == 0) {
        return {};
    }
    const char* message = lua_tostring(L.get(), -1);
    return message != nullptr ? message : "unknown error";
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error) {
        throw engine::IOError("cannot create the folder of '" + path + "': " + error.message());
    }
    engine::WriteFileAtomically(path, bytes);
}

}  // namespace

bool IsBundlePlatform(std::string_view platform) {
    return platform == "android" || platform == "ios" || platform == "windows";
}

ScriptPlace PlaceOfScript(std::string_view platform, std::string_view scriptName) {
    const std::string name(scriptName);
    std::string folder = name;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && slash != 0) {
        folder = name.substr(0, slash);
    }
    const std::string flat =
        engine::ReplaceAll(engine::ReplaceAll(folder, "Assets/", ""), "/", "_");
    ScriptPlace place;
    place.bundle = engine::AsciiLower(std::string(platform) + "/" + flat + ".lab");
    place.asset = "Assets/TempLuaTxt/" + engine::ReplaceAll(name, "Assets/", "") + ".lua.bytes";
    return place;
}

std::vector<LuaSource> CollectLuaSources(const std::string& folder,
                                         std::vector<std::string>* skipped) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw engine::ArgumentError("the source folder '" + folder +
                                    "' does not exist or is not a directory");
    }
    std::vector<std::string> files;
    fs::recursive_directory_iterator walk(folder, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code typeError;
        if (walk->is_regular_file(typeError)) {
            files.push_back(fs::relative(walk->path(), folder).generic_string());
        }
    }
    if (error) {
        throw engine::IOError("cannot list the source folder '" + folder + "': " + error.message());
    }
    std::sort(files.begin(), files.end());

    std::vector<LuaSource> sources;
    for (const std::string& file : files) {
        if (!file.ends_with(".lua") || file.size() <= 4 || file.ends_with("/.lua")) {
            if (skipped != nullptr) {
                skipped->push_back(file);
            }
            continue;
        }
        const std::string problem = CheckScriptFile(file);
        if (!problem.empty()) {
            throw engine::FormatError("'" + file + "' cannot be a script: " + problem);
        }
        LuaSource source;
        source.file = file;
        source.scriptName = file.substr(0, file.size() - 4);
        source.text = engine::ReadWholeFile((fs::path(folder) / file).string(), MAX_SOURCE_BYTES);
        if (!engine::IsValidUtf8(source.text)) {
            throw engine::FormatError("'" + file + "' is not UTF-8 text");
        }
        const std::string compileError = CompileError(source);
        if (!compileError.empty()) {
            throw engine::FormatError("'" + file + "' does not compile: " + compileError);
        }
        sources.push_back(std::move(source));
    }
    if (sources.empty()) {
        throw engine::ArgumentError("the source folder '" + folder + "' holds no .lua file");
    }
    return sources;
}

std::string CheckContentKey(std::string_view key) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
        return "the content key must be 16, 24 or 32 characters long (the shell's default has "
               "24), not " +
               std::to_string(key.size());
    }
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e) {
            return "the content key must be printable ASCII characters";
        }
    }
    return {};
}

std::vector<BuiltBundle> BuildScriptBundles(const std::vector<LuaSource>& sources,
                                            std::string_view platform, std::string_view key) {
    if (!IsBundlePlatform(platform)) {
        throw engine::ArgumentError("unknown platform '" + std::string(platform) +
                                    "' (android, ios or windows)");
    }
    const std::string keyProblem = CheckContentKey(key);
    if (!keyProblem.empty()) {
        throw engine::ArgumentError(keyProblem);
    }
    struct Pending {
        engine::AssetBundle::EntryList entries;
        std::vector<std::string> assets;
    };
    std::map<std::string, Pending> bundles;
    // lower-case asset -> the file placed there, per bundle
    std::map<std::string, std::string> taken;
    auto place = [&](const LuaSource& source, const std::string& scriptName) {
        const ScriptPlace where = PlaceOfScript(platform, scriptName);
        const std::string slot = where.bundle + "\n" + engine::AsciiLower(where.asset);
        if (auto it = taken.find(slot); it != taken.end()) {
            throw engine::FormatError("'" + source.file + "' and '" + it->second +
                                      "' would both be the asset " + where.asset + " of " +
                                      where.bundle + " (names are compared ignoring case)");
        }
        taken.emplace(slot, source.file);
        Pending& bundle = bundles[where.bundle];
        bundle.entries.emplace_back(
            where.asset, std::vector<std::uint8_t>(source.text.begin(), source.text.end()));
        bundle.assets.push_back(where.asset);
    };
    for (const LuaSource& source : sources) {
        place(source, source.scriptName);
        if (source.file == ENTRY_FILE) {
            place(source, source.file);
        }
    }
    std::vector<BuiltBundle> built;
    for (auto& [name, pending] : bundles) {
        BuiltBundle bundle;
        bundle.name = name;
        bundle.assets = std::move(pending.assets);
        bundle.bytes =
            VexelCore::AES::Encrypt(engine::AssetBundle::Build(name, pending.entries), key);
        built.push_back(std::move(bundle));
    }
    return built;
}

std::string BundleListText(const std::vector<BuiltBundle>& bundles) {
    std::string text;
    for (const BuiltBundle& bundle : bundles) {
        text += bundle.name + "|" + Md5Hex(bundle.bytes) + "\n";
    }
    return text;
}

void WriteScriptBundles(const std::vector<BuiltBundle>& bundles, const std::string& outDir) {
    std::error_code error;
    fs::create_directories(outDir, error);
    if (error || !fs::is_directory(outDir, error)) {
        throw engine::IOError("cannot create the folder '" + outDir + "'" +
                              (error ? ": " + error.message() : std::string()));
    }
    for (const BuiltBundle& bundle : bundles) {
        WriteFile((fs::path(outDir) / bundle.name).string(),
                  std::string_view(reinterpret_cast<const char*>(bundle.bytes.data()),
                                   bundle.bytes.size()));
    }
    WriteFile((fs::path(outDir) / "files.txt").string(), BundleListText(bundles));
}

std::string MergeEmbedIndex(std::string_view existingIndex, const std::vector<LuaSource>& scripts) {
    std::vector<std::string> keys;
    std::set<std::string> seen;
    auto add = [&](const std::string& key) {
        if (!key.empty() && seen.insert(key).second) {
            keys.push_back(key);
        }
    };
    std::size_t start = 0;
    while (start < existingIndex.size()) {
        std::size_t end = existingIndex.find('\n', start);
        if (end == std::string_view::npos) {
            end = existingIndex.size();
        }
        std::string line(existingIndex.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        add(line);
        start = end + 1;
    }
    for (const LuaSource& script : scripts) {
        add(script.scriptName + ".lua.bytes");
    }
    std::string text;
    for (const std::string& key : keys) {
        text += key + "\n";
    }
    return text;
}

void WriteEmbeddedScripts(const std::vector<LuaSource>& sources, const std::string& appDir) {
    std::error_code error;
    if (fs::exists(appDir, error) && !fs::is_directory(appDir, error)) {
        throw engine::ArgumentError("the app directory '" + appDir + "' is not a directory");
    }
    const fs::path root = fs::path(appDir) / "Resources" / "Lua_LFV2";
    const std::string indexPath = (fs::path(appDir) / INDEX_PATH).string();
    std::string existing;
    if (fs::is_regular_file(indexPath, error)) {
        existing = engine::ReadWholeFile(indexPath, MAX_SOURCE_BYTES);
    }
    const std::string index = MergeEmbedIndex(existing, sources);
    for (const LuaSource& source : sources) {
        WriteFile((root / (source.scriptName + ".lua.bytes")).string(), source.text);
    }
    WriteFile(indexPath, index);
}

}  // namespace script_tools
