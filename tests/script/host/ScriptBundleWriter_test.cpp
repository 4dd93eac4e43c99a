// The places the build tooling gives scripts are the places the loader looks: for every
// name, Sharper::RequireLua finds the bundle and asset that PlaceOfScript names, and the
// bundles BuildScriptBundles makes hold each script there.
#include <gtest/gtest.h>

#include "HostFixture.h"
#include "script/ScriptBundleWriter.h"

namespace {

using host_test::HostTest;
using host_test::WriteFile;

class ScriptBundleWriterTest : public HostTest {};

TEST_F(ScriptBundleWriterTest, PlacesAreWhereRequireLuaLooks) {
    struct Case {
        engine::RuntimePlatform runtime;
        const char* platform;
        const char* script;
        const char* bundle;
        const char* asset;
    };
    const std::vector<Case> cases = {
        {engine::RuntimePlatform::Android, "android", "Game/Core/Thing", "android/game_core.lab",
         "Assets/TempLuaTxt/Game/Core/Thing.lua.bytes"},
        {engine::RuntimePlatform::Android, "android", "Network", "android/network.lab",
         "Assets/TempLuaTxt/Network.lua.bytes"},
        {engine::RuntimePlatform::Android, "android", "Main.lua", "android/main.lua.lab",
         "Assets/TempLuaTxt/Main.lua.lua.bytes"},
        {engine::RuntimePlatform::IPhonePlayer, "ios", "Assets/GameCore/Login/LoginView",
         "ios/gamecore_login.lab", "Assets/TempLuaTxt/GameCore/Login/LoginView.lua.bytes"},
        {engine::RuntimePlatform::WindowsPlayer, "windows", "UI/Shop/Items/Sword",
         "windows/ui_shop_items.lab", "Assets/TempLuaTxt/UI/Shop/Items/Sword.lua.bytes"},
        {engine::RuntimePlatform::Android, "android", "/Rooted", "android/_rooted.lab",
         "Assets/TempLuaTxt//Rooted.lua.bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const script_tools::ScriptPlace place = script_tools::PlaceOfScript(c.platform, c.script);
        EXPECT_EQ(place.bundle, c.bundle);
        EXPECT_EQ(place.asset, c.asset);
        Sharper::Reset();
        engine::Application::SetPlatform(c.runtime);
        Sharper::abnames().emplace(place.bundle, place.bundle);
        const auto [bundle, asset] = Sharper::RequireLua(c.script);
        EXPECT_EQ(bundle, std::optional<std::string>(place.bundle));
        EXPECT_EQ(asset, place.asset);
    }
}

TEST_F(ScriptBundleWriterTest, BuiltBundlesHoldEachScriptWhereTheLoaderReadsIt) {
    const std::vector<script_tools::LuaSource> sources = {
        {"Game/UI/Panel.lua", "Game/UI/Panel", "return 'panel'"},
        {"Game/UI/List.lua", "Game/UI/List", "return 'list'"},
        {"Main.lua", "Main", "main = true"},
    };
    const auto bundles = script_tools::BuildScriptBundles(sources, "android", Sharper::DEFAULT_KEY);
    std::vector<std::string> names;
    for (const auto& b : bundles) {
        names.push_back(b.name);
        WriteFile(root / "persistent/brannic" / b.name,
                  std::string(b.bytes.begin(), b.bytes.end()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"android/game_ui.lab", "android/main.lab",
                                               "android/main.lua.lab"}));
    BundleList(script_tools::BundleListText(bundles));
    auto m = MakeManager();
    Sharper::AddLuaBundles(*m->loader);
    EXPECT_EQ(m->loader->ReadFile("Game/UI/Panel"), std::optional<std::string>("return 'panel'"));
    EXPECT_EQ(m->loader->ReadFile("Game/UI/List"), std::optional<std::string>("return 'list'"));
    EXPECT_EQ(m->loader->ReadFile("Main"), std::optional<std::string>("main = true"));
    EXPECT_EQ(m->loader->ReadFile("Main.lua"), std::optional<std::string>("main = true"));
    EXPECT_EQ(m->loader->ReadFile("Game/UI/Missing"), std::nullopt);
}

TEST_F(ScriptBundleWriterTest, ContentKeysAreCheckedWithoutShowingThem) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {Sharper::DEFAULT_KEY, true},
        {"0123456789abcdef", true},
        {"0123456789abcdef0123456789abcdef", true},
        {"", false},
        {"0123456789abcdef0", false},
        {std::string("0123456789abcde\t"), false},
        {std::string(24, '\x7f'), false},
    };
    for (const auto& [key, good] : cases) {
        const std::string problem = script_tools::CheckContentKey(key);
        EXPECT_EQ(problem.empty(), good) << key;
        if (!key.empty()) {
            EXPECT_EQ(problem.find(key), std::string::npos);
        }
    }
}

TEST_F(ScriptBundleWriterTest, TheEmbedIndexKeepsEarlierKeysOnce) {
    const std::vector<script_tools::LuaSource> sources = {
        {"Main.lua", "Main", ""},
        {"Game/Boot.lua", "Game/Boot", ""},
    };
    EXPECT_EQ(script_tools::MergeEmbedIndex("", sources), "Main.lua.bytes\nGame/Boot.lua.bytes\n");
    EXPECT_EQ(
        script_tools::MergeEmbedIndex("Old.lua.bytes\r\nMain.lua.bytes\n\nLast.lua.bytes", sources),
        "Old.lua.bytes\nMain.lua.bytes\nLast.lua.bytes\nGame/Boot.lua.bytes\n");
}

}  // namespace
