#include "HostFixture.h"
#include "engine/core/Log.h"
#include "lua/LuaFileSource.h"

namespace host_test {
namespace {

using SourcesTest = HostTest;

TEST_F(SourcesTest, RequireLuaProbesPlatformBundles) {
    Sharper::abnames()["android/gamecore_login.lab"] = "android/gamecore_login.lab";
    Sharper::abnames()["android/luascripts_ui.lab"] = "android/luascripts_ui.lab";
    struct Case {
        std::string name;
        std::optional<std::string> bundle;
        std::string asset;
    };
    for (const Case& c : std::vector<Case>{
             {"Assets/GameCore/Login/LoginView", "android/gamecore_login.lab",
              "Assets/TempLuaTxt/GameCore/Login/LoginView.lua.bytes"},
             {"UI/Main", "android/luascripts_ui.lab",
              "Assets/TempLuaTxt/LuaScripts/UI/Main.lua.bytes"},
             {"Other/Thing", std::nullopt, "Other/Thing"},
             {"Main.lua", std::nullopt, "Main.lua"},
         }) {
        auto [bundle, asset] = Sharper::RequireLua(c.name);
        EXPECT_EQ(bundle, c.bundle) << c.name;
        EXPECT_EQ(asset, c.asset) << c.name;
    }
    engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    EXPECT_EQ(Sharper::RequireLua("Assets/GameCore/Login/LoginView").first, std::nullopt);
}

TEST_F(SourcesTest, AliasesAndFindFile) {
    engine::ScopedLogCapture log;
    Sharper::AddLuaAlias("a.b", "c.d");
    Sharper::AddLuaAlias("a.b", "e.f");
    EXPECT_EQ(Sharper::requireAlias().at("a/b"), "c/d");
    EXPECT_EQ(
        log.Sink().Count(engine::LogLevel::Error,
                         "重复添加Lua的require别名，不建议，觉得必须这样的话，可以屏蔽本打印"),
        1);
    EXPECT_EQ(Sharper::GetLuaAlias("Assets/X/Assets/Y"), "X/Y");

    Embed({{"Main", ""}});
    LuaLoader loader;
    EXPECT_EQ(loader.FindFile("/abs/path/script"),
              std::optional<std::string>("/abs/path/script.lua"));
    EXPECT_EQ(loader.FindFile(""), std::optional<std::string>(""));
    WriteFile(root / "app/Sub/Mod.lua", "return 1");
    loader.AddSearchPath((root / "app").string());
    EXPECT_EQ(loader.FindFile("Assets/Sub/Mod.lua"),
              std::optional<std::string>((root / "app/Sub/Mod.lua").string()));
    EXPECT_EQ(loader.FindFile("Sub/None"), std::nullopt);
}

TEST_F(SourcesTest, EmbeddedIndexTakesTerminatedLinesOnly) {
    WriteFile(root / "app/Resources/Lua_LFV2/embed_files.txt",
              "A.lua.bytes\r\nB.lua.bytes\nC.lua.bytes");
    engine::Resources::Refresh();
    auto index = Sharper::GenEmbedLuaFileList();
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.count("A.lua.bytes\r"), 1u) << "a carriage return stays part of the key";
    EXPECT_EQ(index.count("B.lua.bytes"), 1u);
    EXPECT_EQ(index.count("C.lua.bytes"), 0u) << "a last line without a line feed is not read";
}

TEST_F(SourcesTest, EmbeddedScriptListedButMissingIsLogged) {
    WriteFile(root / "app/Resources/Lua_LFV2/embed_files.txt", "Ghost.lua.bytes\n");
    engine::Resources::Refresh();
    engine::ScopedLogCapture log;
    LuaLoader loader;
    EXPECT_EQ(loader.TryReadEmbedLFV2_Lua("Ghost"), std::nullopt);
    EXPECT_TRUE(log.Sink().Contains("ReadFile \"Ghost\" Error! (Lua_LFV2/Ghost.lua)"));
}

}  // namespace
}  // namespace host_test
