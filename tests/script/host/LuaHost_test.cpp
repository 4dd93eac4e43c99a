#include "HostFixture.h"
#include "lua/LuaError.h"

namespace host_test {
namespace {

using LuaHostTest = HostTest;

constexpr const char* MAIN = R"(
local embedded = require "embedded"
local bundled = require "Game.Core.Thing"
result = embedded.name .. "+" .. bundled.name
function Main() mainCalled = true end
function OnEvent() end
)";

TEST_F(LuaHostTest, StartRunsMainFromEmbeddedScriptsAndEncryptedBundles) {
    Embed({{"Main", MAIN}, {"embedded", "return { name = 'embed' }"}});
    Bundle("android/game_core.lab",
           {{"Assets/TempLuaTxt/Game/Core/Thing.lua.bytes", "return { name = 'bundle' }"}});
    BundleList("android/game_core.lab|0123\nignored.txt\n");

    auto m = MakeManager();
    m->InitStart();
    EXPECT_EQ(Global(*m, "result"), lua::Any("embed+bundle"));
    EXPECT_EQ(Global(*m, "mainCalled"), lua::Any(true));
    EXPECT_TRUE(m->luaEvent);
    EXPECT_TRUE(engine::Object::IsValid(m->loop));
    EXPECT_EQ(Sharper::abnames().count("android/game_core.lab"), 1u);

    auto lines = VexelCore::Logger::Lines();
    std::vector<std::string> expected = {"LuaManager.InitStart", "InitLuaPath", "InitLuaBundle",
                                         "lua.Start()"};
    std::size_t at = 0;
    for (const auto& line : lines) {
        if (at < expected.size() && line.ends_with("][DEBUG] " + expected[at])) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << "the start-up log lines, in order";
}

TEST_F(LuaHostTest, AwakeOpensTheNativeModulesInOrderEachAfterItsLogLine) {
    auto m = MakeManager();
    std::vector<std::string> numbered;
    for (const auto& line : VexelCore::Logger::Lines()) {
        std::size_t at = line.find("LuaManager.OpenLibs() -> ");
        if (at != std::string::npos) {
            numbered.push_back(line.substr(at + 25));
        }
    }
    EXPECT_EQ(numbered, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    m->DoString(R"(
        kinds = type(require("pb").encode) .. type(require("sproto.core").newproto) ..
                type(require("protobuf.c")._env_new)
    )");
    EXPECT_EQ(Global(*m, "kinds"), lua::Any("functionfunctionfunction"));
}

TEST_F(LuaHostTest, BundleModeReadsTheEmbeddedCopyFirst) {
    Embed({{"Main", "picked = require('Game.Core.Thing')"},
           {"Game/Core/Thing", "return 'embedded'"}});
    Bundle("android/game_core.lab",
           {{"Assets/TempLuaTxt/Game/Core/Thing.lua.bytes", "return 'bundled'"}});
    BundleList("android/game_core.lab\n");
    auto m = MakeManager();
    m->InitStart();
    EXPECT_EQ(Global(*m, "picked"), lua::Any("embedded"));
}

TEST_F(LuaHostTest, DevelopmentBuildWithDebugModeReadsOnlySearchPaths) {
    AppConst::DebugMode = true;
    AppConst::LuaBundleMode = false;
    Embed({{"Main", "from = 'embedded'"}});
    WriteFile(root / "app" / "Main.lua", "from = 'search path'");
    auto m = MakeManager();
    m->loader->beZip = false;
    m->InitStart();
    EXPECT_EQ(Global(*m, "from"), lua::Any("search path"));
}

TEST_F(LuaHostTest, BadBundlesFailClearlyAndTheHostKeepsRunning) {
    Embed({{"Main", "x = 1"}});
    struct Case {
        const char* name;
        std::string content;
        bool raises;
    };
    std::vector<std::uint8_t> good = VexelCore::AES::Encrypt(
        engine::AssetBundle::Build("b", {{"a.txt", Bytes("a")}}), Sharper::DEFAULT_KEY);
    std::vector<std::uint8_t> wrongKey = VexelCore::AES::Encrypt(
        engine::AssetBundle::Build("b", {{"a.txt", Bytes("a")}}), "another key 24 chars!!!!");
    std::vector<std::uint8_t> notBundle =
        VexelCore::AES::Encrypt(Bytes("plain text, not a bundle"), Sharper::DEFAULT_KEY);
    for (const Case& c : std::vector<Case>{
             {"truncated", std::string(good.begin(), good.begin() + 20), true},
             {"wrong key", std::string(wrongKey.begin(), wrongKey.end()), true},
             {"not a bundle", std::string(notBundle.begin(), notBundle.end()), false},
         }) {
        SCOPED_TRACE(c.name);
        WriteFile(root / "persistent/brannic/android/x.lab", c.content);
        BundleList("android/x.lab\n");
        auto m = MakeManager();
        if (c.raises) {
            EXPECT_THROW(m->InitStart(), engine::Error);
        } else {
            EXPECT_NO_THROW(m->InitStart());
            EXPECT_EQ(m->loader->zipMap.count("android/x.lab"), 0u);
        }
        m->DoString("y = 2");
        EXPECT_EQ(Global(*m, "y"), lua::Any(2));
        AppFacade::Instance().RemoveManager("LuaManager");
        engine::Engine::Step(0.0f);
    }
}

TEST_F(LuaHostTest, ScriptErrorsAreLoggedAndRaised) {
    Embed({{"Main", "x = 1"}, {"broken", "this is not lua"}});
    auto m = MakeManager();
    m->InitStart();
    struct Case {
        std::string chunk;
        std::string fragment;
    };
    for (const Case& c : std::vector<Case>{{"require 'broken'", "broken.lua"},
                                           {"require 'nowhere'", "no script 'nowhere'"},
                                           {"error('boom')", "boom"},
                                           {"local t = nil; t.x = 1", "attempt to index"}}) {
        VexelCore::Logger::ResetForTesting();
        try {
            m->DoString(c.chunk);
            ADD_FAILURE() << c.chunk;
        } catch (const lua::LuaError& e) {
            EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
        }
        auto lines = VexelCore::Logger::Lines();
        ASSERT_EQ(lines.size(), 1u) << c.chunk;
        EXPECT_NE(lines[0].find("][ERROR] "), std::string::npos);
        EXPECT_NE(lines[0].find(c.fragment), std::string::npos);
    }
    EXPECT_THROW(m->DoFile("Missing.lua"), lua::LuaError);
}

TEST_F(LuaHostTest, CallFunctionWithDottedNamesAndClose) {
    Embed({{"Main", "Mod = { Func = function(a, b) return a + b, 'ok' end }"}});
    auto m = MakeManager();
    EXPECT_FALSE(m->IsClose());
    m->InitStart();
    auto results = m->CallFunction("Mod.Func", {lua::Any(2), lua::Any(3)});
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0], lua::Any(5));
    EXPECT_EQ(m->CallFunction("Mod.Missing", {}), std::nullopt);
    auto viaUtil = Util::CallMethod("Mod", "Func", {lua::Any(1), lua::Any(1)});
    ASSERT_TRUE(viaUtil);
    EXPECT_EQ((*viaUtil)[0], lua::Any(2));

    m->Close();
    EXPECT_TRUE(m->IsClose());
    EXPECT_THROW(m->DoString("x = 1"), engine::InvalidOperationError);
    EXPECT_EQ(Util::CallMethod("Mod", "Func", {}), std::nullopt);
}

TEST_F(LuaHostTest, AScriptMayCloseItsOwnHost) {
    Embed({{"Main", R"(
        function Main() end
        -- Finalized when the VM closes.
        sentinel = newproxy(true)
        getmetatable(sentinel).__gc = function() Util.Log('state closed') end
    )"}});
    auto m = MakeManager();
    m->InitStart();
    auto mainFunction = m->lua->GetFunction("Main");
    auto closedLines = [] {
        int n = 0;
        for (const auto& line : VexelCore::Logger::Lines()) {
            n += line.ends_with("][DEBUG] state closed") ? 1 : 0;
        }
        return n;
    };
    m->DoString(R"(
        local manager = GameObject.Find('GameManager'):GetComponent('LuaManager')
        manager:Close()
        closedInside = manager:IsClose()
        local t = {}
        for i = 1, 1000 do t[i] = { i } end  -- the script goes on in the open VM
    )");
    EXPECT_TRUE(m->IsClose());
    EXPECT_FALSE(mainFunction->Valid()) << "its callables do nothing after Close";
    EXPECT_THROW(m->DoString("x = 1"), engine::InvalidOperationError);
    EXPECT_EQ(closedLines(), 0) << "not disposed while the script ran";
    engine::Engine::Step(0.1f);
    EXPECT_EQ(closedLines(), 1) << "disposed on the next frame";
}

TEST_F(LuaHostTest, LooperDrivesBeatsAndRoutinesEveryFrame) {
    Embed({{"Main", R"(
        frames, fixed, late = 0, 0, 0
        UpdateBeat:Add(function(dt) frames = frames + 1 end)
        LateUpdateBeat:Add(function() late = late + 1 end)
        FixedUpdateBeat:Add(function() fixed = fixed + 1 end)
        function Main()
          coroutine.start(function() coroutine.wait(0.2) waited = Time.frameCount end)
        end)"}});
    auto m = MakeManager();
    m->InitStart();
    for (int i = 0; i < 5; ++i) {
        engine::Engine::Step(0.1f);
    }
    EXPECT_EQ(Global(*m, "frames"), lua::Any(5));
    EXPECT_EQ(Global(*m, "late"), lua::Any(5));
    EXPECT_EQ(Global(*m, "fixed"), lua::Any(25));  // 0.1 s frames, 0.02 s fixed steps
    EXPECT_EQ(Global(*m, "waited"), lua::Any(2));
}

TEST_F(LuaHostTest, AddBundleRemovesTheOldKeyAndRegistersTheStrippedOne) {
    Embed({{"Main", ""}});
    auto m = MakeManager();
    engine::AssetBundle::EntryList entries{{"Foo.lua.bytes", Bytes("return 'foo'")}};
    std::vector<std::uint8_t> plain = engine::AssetBundle::Build("foo", entries);
    WriteFile(root / "persistent/brannic/lua/foo.vexel3d", std::string(plain.begin(), plain.end()));
    m->loader->zipMap["lua/foo.vexel3d"] = nullptr;
    m->loader->AddBundle("Lua/Foo.vexel3d");
    EXPECT_EQ(m->loader->zipMap.count("lua/foo.vexel3d"), 0u);
    ASSERT_EQ(m->loader->zipMap.count("foo"), 1u);
    m->loader->AddBundle("missing.lab");  // skipped silently
    EXPECT_EQ(m->loader->zipMap.size(), 1u);
}

TEST_F(LuaHostTest, ABundleThatDoesNotDecryptKeepsTheOneRegisteredBefore) {
    Embed({{"Main", ""}});
    auto m = MakeManager();
    Bundle("android/game_core.lab",
           {{"Assets/TempLuaTxt/Game/Core/Thing.lua.bytes", "return 'first'"}});
    m->loader->AddBundleWithDecrypt("android/game_core.lab");
    ASSERT_EQ(m->loader->zipMap.count("android/game_core.lab"), 1u);
    // The next update's copy was encrypted with another key.
    Bundle("android/game_core.lab",
           {{"Assets/TempLuaTxt/Game/Core/Thing.lua.bytes", "return 'second'"}},
           "another key 24 chars!!!!");
    EXPECT_THROW(m->loader->AddBundleWithDecrypt("android/game_core.lab"), engine::FormatError);
    ASSERT_EQ(m->loader->zipMap.count("android/game_core.lab"), 1u);
    Sharper::abnames()["android/game_core.lab"] = "android/game_core.lab";
    EXPECT_EQ(m->loader->ReadZipFile("Assets/Game/Core/Thing"),
              std::optional<std::string>("return 'first'"));
}

TEST_F(LuaHostTest, ABundleListNamingAPathOutsideTheDataDirectoryIsRefused) {
    Embed({{"Main", ""}});
    auto m = MakeManager();
    const std::vector<std::pair<std::string, std::string>> assets{
        {"Assets/TempLuaTxt/Thing.lua.bytes", "return 1"}};
    Bundle("android/game_core.lab", assets);
    Bundle("../android/outside.lab", assets);  // beside the data directory
    for (const char* list : {"android/game_core.lab\n../android/outside.lab\n",
                             "android/game_core.lab\n/abs/outside.lab|1\n"}) {
        SCOPED_TRACE(list);
        BundleList(list);
        EXPECT_THROW(Sharper::AddLuaBundles(*m->loader), engine::FormatError);
        EXPECT_TRUE(m->loader->zipMap.empty()) << "nothing registered";
        EXPECT_TRUE(Sharper::abnames().empty());
    }
}

TEST_F(LuaHostTest, ReadZipFileUsesStandardNamesWithoutProbeMatch) {
    Embed({{"Main", ""}});
    auto m = MakeManager();
    engine::AssetBundle::EntryList entries{{"Panel.lua.bytes", Bytes("return 'panel'")},
                                           {"Main.lua.bytes", Bytes("return 'main'")}};
    auto bundle = engine::AssetBundle::LoadFromMemory(engine::AssetBundle::Build("ui", entries));
    ASSERT_TRUE(bundle);
    m->loader->zipMap["lua_game_ui"] = bundle;
    EXPECT_EQ(m->loader->ReadZipFile("Game/UI/Panel"),
              std::optional<std::string>("return 'panel'"));
    m->loader->zipMap["lua"] = bundle;
    EXPECT_EQ(m->loader->ReadZipFile("Main.lua"), std::optional<std::string>("return 'main'"));
    EXPECT_EQ(m->loader->ReadZipFile("Game/UI/Nothing"), std::nullopt);
}

}  // namespace
}  // namespace host_test
