// "brannic-pack lua bundle" and "lua embed" as programs, read back by the Lua host itself:
// the manager's start-up registers the bundles of files.txt, runs Main.lua and its Main(),
// whose requires reach scripts across bundles and embedded scripts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "PackageTestSupport.h"
#include "script/host/HostFixture.h"

namespace {

namespace fs = std::filesystem;
using host_test::WriteFile;

const std::string BRANNIC_PACK = BRANNIC_PACK_PROGRAM;

class LuaCommandsCliTest : public host_test::HostTest {
protected:
    package::test::ProgramResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), BRANNIC_PACK);
        return package::test::RunProgram(args, root.string());
    }
    std::string P(const std::string& relative) const { return (root / relative).string(); }
    std::string Data() const { return P("persistent/brannic"); }

    // A game whose Main() gathers a value from every kind of place a script can be.
    void WriteGame(const std::string& src) {
        WriteFile(src + "/Main.lua",
                  "local thing = require 'Game.Core.Thing'\n"
                  "local net = require 'Network'\n"
                  "local old = require 'Assets.Legacy.Old'\n"
                  "function Main() result = thing.Describe() .. '+' .. net.name .. '+' .. "
                  "old end\n");
        WriteFile(src + "/Game/Core/Thing.lua",
                  "local S = require 'Game.Util.Strings'\n"
                  "return { Describe = function() return S.Upper('thing') end }\n");
        WriteFile(src + "/Game/Util/Strings.lua",
                  "return { Upper = function(s) return string.upper(s) end }\n");
        WriteFile(src + "/Network.lua", "return { name = 'net' }\n");
        WriteFile(src + "/Assets/Legacy/Old.lua", "return 'old'\n");
        WriteFile(src + "/README.txt", "not a script");
    }
};

TEST_F(LuaCommandsCliTest, BundlesAreWhereTheLoaderLooksOnEveryPlatform) {
    WriteGame(P("src"));
    struct Case {
        const char* platform;
        engine::RuntimePlatform runtime;
        std::vector<std::string> keyArgs;
        std::string key;
    };
    ::setenv("BRANNIC_TEST_CONTENT_KEY", "0123456789abcdef0123456789abcdef", 1);
    const std::vector<Case> cases = {
        {"android", engine::RuntimePlatform::Android, {}, Sharper::DEFAULT_KEY},
        {"ios",
         engine::RuntimePlatform::IPhonePlayer,
         {"--key-env", "BRANNIC_TEST_CONTENT_KEY"},
         "0123456789abcdef0123456789abcdef"},
        {"windows",
         engine::RuntimePlatform::WindowsPlayer,
         {"--key", "sixteen-chars-ok"},
         "sixteen-chars-ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        fs::remove_all(Data());
        std::vector<std::string> args = {"lua",  "bundle",     P("src"),
                                         Data(), "--platform", c.platform};
        args.insert(args.end(), c.keyArgs.begin(), c.keyArgs.end());
        const auto made = Pack(args);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        EXPECT_NE(made.out.find("bundled 5 scripts into 6 bundles"), std::string::npos) << made.out;
        EXPECT_EQ((made.out + made.err).find(c.key), std::string::npos) << "the key is printed";
        const std::string p = c.platform;
        const std::string list = package::test::ReadFile(Data() + "/files.txt");
        std::vector<std::string> names;
        for (std::size_t at = 0; at < list.size();) {
            const std::size_t end = list.find('\n', at);
            names.push_back(list.substr(at, list.find('|', at) - at));
            at = end + 1;
        }
        EXPECT_EQ(names, (std::vector<std::string>{p + "/game_core.lab", p + "/game_util.lab",
                                                   p + "/legacy.lab", p + "/main.lab",
                                                   p + "/main.lua.lab", p + "/network.lab"}));

        Sharper::Reset();
        Sharper::SetTheKey(c.key);
        engine::Application::SetPlatform(c.runtime);
        auto m = MakeManager();
        m->InitStart();
        EXPECT_EQ(Global(*m, "result"), lua::Any("THING+net+old"));
        EXPECT_EQ(Sharper::abnames().size(), 6u);
        AppFacade::Instance().RemoveManager("LuaManager");
    }
    ::unsetenv("BRANNIC_TEST_CONTENT_KEY");

    // Under another key the bundles do not decrypt: the start-up fails on the first one.
    Sharper::Reset();
    Sharper::SetTheKey(Sharper::DEFAULT_KEY);
    auto m = MakeManager();
    EXPECT_ANY_THROW(m->InitStart());
}

TEST_F(LuaCommandsCliTest, EmbeddedScriptsAreReadFirstAndTheIndexKeepsEarlierOnes) {
    WriteFile(P("app/Resources/Lua_LFV2/Old.lua.bytes"), "return 'old'");
    WriteFile(P("app/Resources/Lua_LFV2/embed_files.txt"), "Old.lua.bytes\n");
    WriteFile(P("embedded/Main.lua"),
              "function Main() result = require('Game.Boot') .. '+' .. require('Old') .. '+' .. "
              "require('Game.Only') end\n");
    WriteFile(P("embedded/Game/Boot.lua"), "return 'embedded'\n");
    WriteFile(P("bundled/Game/Boot.lua"), "return 'bundled'\n");
    WriteFile(P("bundled/Game/Only.lua"), "return 'only-bundled'\n");
    const auto embedded = Pack({"lua", "embed", P("embedded"), P("app")});
    ASSERT_EQ(embedded.exitCode, 0) << embedded.err;
    ASSERT_EQ(Pack({"lua", "bundle", P("bundled"), Data()}).exitCode, 0);
    EXPECT_EQ(package::test::ReadFile(P("app/Resources/Lua_LFV2/embed_files.txt")),
              "Old.lua.bytes\nGame/Boot.lua.bytes\nMain.lua.bytes\n");
    engine::Resources::Refresh();

    auto m = MakeManager();
    m->InitStart();
    EXPECT_EQ(Global(*m, "result"), lua::Any("embedded+old+only-bundled"));
}

TEST_F(LuaCommandsCliTest, BadSourcesAndKeysAreRefusedAndNothingIsWritten) {
    WriteFile(P("good/Main.lua"), "function Main() end\n");
    WriteFile(P("syntax/Game/Broken.lua"), "local x = = 1\n");
    WriteFile(P("dotted/Game/my.module.lua"), "return 1\n");
    WriteFile(P("cases/Game/Panel.lua"), "return 1\n");
    WriteFile(P("cases/game/panel.lua"), "return 2\n");
    WriteFile(P("blank/Game/My Panel.lua"), "return 1\n");
    WriteFile(P("notutf8/Game/Bytes.lua"), "return '\xff\xfe'\n");
    WriteFile(P("none/readme.txt"), "no scripts here");
    WriteFile(P("out/files.txt"), "android/old.lab|1\n");
    WriteFile(P("out/android/old.lab"), "old bundle");
    WriteFile(P("app/Resources/Lua_LFV2/embed_files.txt"), "Old.lua.bytes\n");
    ::unsetenv("BRANNIC_TEST_NO_SUCH_KEY");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string out = P("out");
    const std::vector<Case> cases = {
        {"missing folder", {"lua", "bundle", P("nothing"), out}, 1, "does not exist"},
        {"no scripts", {"lua", "bundle", P("none"), out}, 1, "holds no .lua file"},
        {"syntax error",
         {"lua", "bundle", P("syntax"), out},
         1,
         "'Game/Broken.lua' does not compile: Game/Broken.lua:1:"},
        {"dots in a name", {"lua", "bundle", P("dotted"), out}, 1, "no '.' besides"},
        {"names equal but for case",
         {"lua", "bundle", P("cases"), out},
         1,
         "would both be the asset Assets/TempLuaTxt/game/panel.lua.bytes of android/game.lab"},
        {"blank in a name", {"lua", "bundle", P("blank"), out}, 1, "no blanks"},
        {"not UTF-8", {"lua", "bundle", P("notutf8"), out}, 1, "is not UTF-8 text"},
        {"short key",
         {"lua", "bundle", P("good"), out, "--key", "tooshort"},
         1,
         "must be 16, 24 or 32 characters long"},
        {"key not ASCII",
         {"lua", "bundle", P("good"), out, "--key", "0123456789abcd\xc3\xa9"},
         1,
         "printable ASCII"},
        {"key variable unset",
         {"lua", "bundle", P("good"), out, "--key-env", "BRANNIC_TEST_NO_SUCH_KEY"},
         1,
         "BRANNIC_TEST_NO_SUCH_KEY (--key-env) is not set"},
        {"two keys",
         {"lua", "bundle", P("good"), out, "--key", "0123456789abcdef", "--key-env", "X"},
         2,
         "excludes"},
        {"unknown platform", {"lua", "bundle", P("good"), out, "--platform", "linux"}, 2, "linux"},
        {"unknown grouping", {"lua", "bundle", P("good"), out, "--group-by", "file"}, 2, "file"},
        {"embed with a syntax error",
         {"lua", "embed", P("syntax"), P("app")},
         1,
         "does not compile"},
        {"embed into a file",
         {"lua", "embed", P("good"), P("out/files.txt")},
         1,
         "not a directory"},
    };
    const auto before = package::test::Snapshot(out);
    const auto appBefore = package::test::Snapshot(P("app"));
    for (const Case& c : cases) {
        const auto result = Pack(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
            << c.what << ": " << result.out << result.err;
        EXPECT_EQ(result.err.find("tooshort"), std::string::npos) << "the key is printed";
    }
    EXPECT_EQ(package::test::Snapshot(out), before);
    EXPECT_EQ(package::test::Snapshot(P("app")), appBefore);
}

}  // namespace
