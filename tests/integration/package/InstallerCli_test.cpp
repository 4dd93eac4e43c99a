// "brannic-pack installer" and "bundle make" as programs. The installer's StreamingAssets/
// goes through the shell's own first start — the extraction pipeline UG_Compress — and
// the tree it extracts is the resource tree, whose script bundles the Lua loader reads
// through files.txt.
#include <gtest/gtest.h>

#include "boot/framework/AppConst.h"
#include "compress/CompressTestSupport.h"
#include "config/UG_ConfigUtlis.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Sprite.h"
#include "package/PkgInfoText.h"
#include "script/LuaLoader.h"
#include "script/Sharper.h"

namespace {

namespace fs = std::filesystem;
using package::test::Pattern;
using package::test::ReadFile;
using package::test::RunProgram;
using package::test::Snapshot;
using package::test::WriteFile;

const std::string BRANNIC_PACK = BRANNIC_PACK_PROGRAM;

class InstallerCliTest : public package::test::CompressTest {
protected:
    void TearDown() override {
        Sharper::Reset();
        CompressTest::TearDown();
    }
    package::test::ProgramResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), BRANNIC_PACK);
        return RunProgram(args, Root());
    }
    // A resource tree: script bundles with their files.txt, and assets.
    void WriteResources(const std::string& res) {
        WriteFile(Path("lua/Game/Core/Thing.lua"), "return 'thing'\n");
        WriteFile(Path("lua/Network.lua"), "return 'network'\n");
        const auto bundled = Pack({"lua", "bundle", Path("lua"), res});
        ASSERT_EQ(bundled.exitCode, 0) << bundled.err;
        WriteFile(res + "/ui/big.bin", Pattern(300000, 1));
        WriteFile(res + "/ui/small.txt", "small");
        WriteFile(res + "/data/table.json", "{\"a\": 1}");
        WriteFile(res + "/data/empty.txt", "");
        WriteFile(res + "/skip.meta", "not shipped");
    }
};

TEST_F(InstallerCliTest, TheFirstStartExtractsTheResourceTreeAndTheLoaderReadsItsBundles) {
    const std::string res = Path("res");
    WriteResources(res);
    const std::string app = Path("app");
    const auto built = Pack({"installer", app, "--resources", res, "--packages", "3", "--version",
                             "4", "--set", "GameData.AppVersion=2"});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("3 packages, package version 4"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("script bundles in files.txt: 2"), std::string::npos) << built.out;

    const package::PkgInfoText info =
        package::PkgInfoText::Parse(ReadFile(Shipped() + "/pkgInfo.txt"));
    EXPECT_EQ(info.count, 3);
    EXPECT_EQ(info.version, 4);
    ASSERT_EQ(info.packages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "brannic" + std::to_string(i) + ".pkg";
        EXPECT_EQ(info.packages[i].fileName, name);
        EXPECT_EQ(info.packages[i].size,
                  static_cast<std::int64_t>(fs::file_size(Shipped() + "/" + name)));
    }
    UG_ConfigUtlis shippedConfig;
    shippedConfig.Init(Shipped() + "/GameConfig.ini", true);
    EXPECT_EQ(shippedConfig.GetInt("GameData", "PkgVersion"), 4);
    EXPECT_EQ(shippedConfig.GetInt("GameData", "AppVersion"), 2);

    compress->BeginUpdate(Callback());
    ASSERT_TRUE(RunUntilCalledBack());
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(engine::Prefs::GetInt("FIRSTSTART"), 4);
    EXPECT_EQ(UG_Config::PkgVersion(), 4);
    auto expected = Snapshot(res);
    expected.erase("skip.meta");
    EXPECT_EQ(Snapshot(Bundle()), expected) << "the extracted tree is the resource tree";

    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    AppConst::LuaEncryptAssetBundle = true;
    Sharper::Reset();
    Sharper::SetTheKey(Sharper::DEFAULT_KEY);
    LuaLoader loader;
    Sharper::AddLuaBundles(loader);
    EXPECT_EQ(loader.ReadFile("Game/Core/Thing"), std::optional<std::string>("return 'thing'\n"));
    EXPECT_EQ(loader.ReadFile("Network"), std::optional<std::string>("return 'network'\n"));
}

TEST_F(InstallerCliTest, ARebuildReplacesOnlyTheInstallersOwnFiles) {
    const std::string res = Path("res");
    WriteResources(res);
    const std::string app = Path("app");
    ASSERT_EQ(Pack({"installer", app, "--resources", res, "--packages", "4"}).exitCode, 0);
    WriteFile(Shipped() + "/StreamingAssets", "the manifest bundle");
    WriteFile(Shipped() + "/brannic-notes.pkg", "not a numbered package");

    WriteFile(Path("config.ini"),
              "[GameData]\nAppVersion=1\nPkgVersion=6\nResVersion=1\n"
              "Width=1280\nHeight=720\n");
    const auto rebuilt = Pack(
        {"installer", app, "--resources", res, "--packages", "2", "--config", Path("config.ini")});
    ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.err;
    EXPECT_NE(rebuilt.out.find("package version 6"), std::string::npos) << rebuilt.out;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Shipped())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"GameConfig.ini", "StreamingAssets", "brannic-notes.pkg",
                                        "brannic0.pkg", "brannic1.pkg", "pkgInfo.txt"}));
    for (const auto& entry : fs::directory_iterator(app)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".StreamingAssets"))
            << "a staging folder is left";
    }
    EXPECT_EQ(package::PkgInfoText::Parse(ReadFile(Shipped() + "/pkgInfo.txt")).version, 6);
}

TEST_F(InstallerCliTest, BadTreesAndOptionsAreRefusedAndTheInstallerStaysAsItWas) {
    const std::string res = Path("res");
    WriteResources(res);
    const std::string app = Path("app");
    ASSERT_EQ(Pack({"installer", app, "--resources", res}).exitCode, 0);
    fs::create_directories(Path("empty"));
    WriteFile(Path("only-meta/a.meta"), "m");
    WriteFile(Path("missing-bundle/files.txt"), "android/none.lab|1\n");
    WriteFile(Path("unterminated/files.txt"), "android/a.lab|1");
    WriteFile(Path("unterminated/android/a.lab"), "x");
    WriteFile(Path("escaping/files.txt"), "../a.lab\n");
    WriteFile(Path("upper/files.txt"), "Android/A.lab\n");
    WriteFile(Path("upper/Android/A.lab"), "x");
    WriteFile(Path("conflict.ini"), "[GameData]\nPkgVersion=3\nWidth=1\nHeight=1\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no resources", {"installer", app}, 2, "--resources is required"},
        {"missing resources", {"installer", app, "--resources", Path("none")}, 1, "does not exist"},
        {"empty resources",
         {"installer", app, "--resources", Path("empty")},
         1,
         "holds no file to ship"},
        {"only skipped files",
         {"installer", app, "--resources", Path("only-meta")},
         1,
         "holds no file to ship"},
        {"more packages than files",
         {"installer", app, "--resources", Path("unterminated"), "--packages", "3"},
         1,
         "every package needs a file"},
        {"zero packages", {"installer", app, "--resources", res, "--packages", "0"}, 2, "0"},
        {"version 0",
         {"installer", app, "--resources", res, "--version", "0"},
         1,
         "must be 1 or more"},
        {"versions that disagree",
         {"installer", app, "--resources", res, "--version", "4", "--config", Path("conflict.ini")},
         1,
         "sets PkgVersion 3 but the package version is 4"},
        {"bundle missing from the tree",
         {"installer", app, "--resources", Path("missing-bundle")},
         1,
         "files.txt lists android/none.lab, but the resource tree has no android/none.lab"},
        {"last line without a line feed",
         {"installer", app, "--resources", Path("unterminated")},
         1,
         "its last line has no line feed"},
        {"bundle outside the tree",
         {"installer", app, "--resources", Path("escaping")},
         1,
         "is refused by the shell"},
        {"bundle not where the loader reads",
         {"installer", app, "--resources", Path("upper")},
         1,
         "has no android/a.lab (the shell reads the lower-case name)"},
        {"bad assignment",
         {"installer", app, "--resources", res, "--set", "GameData.Width=wide"},
         1,
         "GameData.Width:"},
        {"missing configuration",
         {"installer", app, "--resources", res, "--config", Path("none.ini")},
         1,
         "is not a file"},
    };
    const auto before = Snapshot(app);
    for (const Case& c : cases) {
        const auto result = Pack(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
            << c.what << ": " << result.out << result.err;
    }
    EXPECT_EQ(Snapshot(app), before);
}

TEST_F(InstallerCliTest, BundleMakeKeepsOnlyBundlesWhoseAssetsLoad) {
    WriteFile(Path("ui/Panel.template"),
              R"({"template": 1, "root": {"children": [{"name": "Title"}]}})");
    WriteFile(Path("ui/icons/star.png"),
              ReadFile(std::string(BRANNIC_DEMO_DIR) + "/assets/ui/sprites/logo.png"));
    WriteFile(Path("ui/strings.txt"), "hello");
    const auto made = Pack({"bundle", "make", Path("ui"), Path("res/ui/panels.vexel3d")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(made.out.find("bundle 'panels.vexel3d', 3 assets"), std::string::npos) << made.out;
    auto bundle = engine::AssetBundle::LoadFromFile(Path("res/ui/panels.vexel3d"));
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->LoadAsset<engine::GameObjectTemplate>("Panel"));
    auto star = bundle->LoadAsset<engine::Sprite>("icons/star");
    ASSERT_TRUE(star);
    EXPECT_EQ(star->Width(), 64);
    bundle->Unload(true);
    const auto listed = Pack({"bundle", "list", Path("res/ui/panels.vexel3d")});
    EXPECT_NE(listed.out.find("icons/star.png"), std::string::npos) << listed.out;

    const auto before = Snapshot(Path("res"));
    WriteFile(Path("bad/Panel.template"), R"({"template": 1, "root": {"colour": 1}})");
    const auto bad = Pack({"bundle", "make", Path("bad"), Path("res/ui/panels.vexel3d")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("Panel.template"), std::string::npos) << bad.err;
    WriteFile(Path("badpng/icon.png"), "not a png");
    const auto badPng = Pack({"bundle", "make", Path("badpng"), Path("res/ui/panels.vexel3d")});
    EXPECT_EQ(badPng.exitCode, 1);
    EXPECT_NE(badPng.err.find("icon.png"), std::string::npos) << badPng.err;
    EXPECT_EQ(Snapshot(Path("res")), before) << "the earlier bundle stays";
}

}  // namespace
