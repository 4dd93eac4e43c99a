// Writes the app and persistent directories that the bundle-mode Lua script test runs
// against: embedded scripts in Resources/Lua_LFV2 and two encrypted script bundles
// listed in files.txt. Usage: lua_host_fixture OUT_DIR TESTLIB.lua
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/bundle/AssetBundle.h"
#include "net/AES.h"
#include "script/Sharper.h"

namespace fs = std::filesystem;

namespace {
// Missing parent directories are created first, since opening the stream does not make them.
// Binary mode keeps newlines and encrypted bytes exactly as given, and an existing file is
// replaced.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Builds a bundle holding one asset in memory, encrypts the whole image with the key from Sharper
// and writes the result. The string passed to Write is only a byte container, so zero bytes in the
// ciphertext survive.
void WriteBundle(const fs::path& path, const std::string& name, const std::string& asset,
                 const std::string& source) {
    auto plain = engine::AssetBundle::Build(name, {{asset, Bytes(source)}});
    auto encrypted = VexelCore::AES::Encrypt(plain, Sharper::DEFAULT_KEY);
    Write(path, std::string(encrypted.begin(), encrypted.end()));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lua_host_fixture OUT_DIR TESTLIB.lua\n");
        return 2;
    }
    fs::path out = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream testlib;
    testlib << in.rdbuf();
    // Clearing the old tree drops files left by an earlier run. It comes after the library text
    // has been read into memory.
    fs::remove_all(out);

    fs::path embedded = out / "app/Resources/Lua_LFV2";
    Write(embedded / "testlib.lua.bytes", testlib.str());
    Write(embedded / "Embedded.lua.bytes", "return { where = 'embedded' }");
    // Shared exists here and in a bundle with different `where` values, so the value a script gets
    // back tells which copy was loaded.
    Write(embedded / "Shared.lua.bytes", "return { where = 'embedded' }");
    Write(embedded / "embed_files.txt",
          "testlib.lua.bytes\nEmbedded.lua.bytes\nShared.lua.bytes\n");

    Write(out / "app/Resources/UI/Panel.template", R"({"template": 1, "root": {"children": [
        {"name": "Title", "position": [0, 5, 0]}, {"name": "Body", "active": false}]}})");

    fs::path data = out / "persistent/brannic";
    WriteBundle(data / "android/game_core.lab", "game_core",
                "Assets/TempLuaTxt/Game/Core/Bundled.lua.bytes", "return { where = 'bundle' }");
    WriteBundle(data / "android/shared.lab", "shared", "Assets/TempLuaTxt/Shared.lua.bytes",
                "return { where = 'bundle' }");
    // The third entry names a file that this program does not create.
    Write(data / "files.txt", "android/game_core.lab|1\nandroid/shared.lab|2\nres/other.bin|3\n");
    return 0;
}
