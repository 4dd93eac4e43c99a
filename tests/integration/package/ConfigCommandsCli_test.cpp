// "brannic-pack config" as a program: what it writes is read back by the configuration
// store and by the game configuration the way the boot reads it; files the boot would
// read wrong are refused.
#include <gtest/gtest.h>

#include "PackageTestSupport.h"
#include "config/UG_Config.h"
#include "config/UG_ConfigUtlis.h"
#include "engine/core/Application.h"

namespace {

using package::test::ReadFile;
using package::test::RunProgram;
using package::test::Snapshot;
using package::test::WriteFile;

const std::string BRANNIC_PACK = BRANNIC_PACK_PROGRAM;

class ConfigCommandsCliTest : public package::test::TempDirTest {
protected:
    void TearDown() override {
        UG_Config::ResetState();
        TempDirTest::TearDown();
    }
    package::test::ProgramResult Pack(std::vector<std::string> args) {
        args.insert(args.begin(), BRANNIC_PACK);
        return RunProgram(args, Root());
    }
    // Loads <dir>/GameConfig.ini as the boot does.
    void BootReads(const std::string& dir) {
        engine::Application::SetPersistentDataPath(dir);
        UG_Config::ResetState();
        UG_Config::GetData(false);
    }
};

TEST_F(ConfigCommandsCliTest, AssignmentsTakeTheTypesOfTheNewFileAndTheBootReadsThem) {
    const auto written =
        Pack({"config", "write", Path("cfg/GameConfig.ini"), "GameData.AppVersion=10",
              "PkgVersion=2", "ResVersion=5", "LimitSize=5000", "APK_URL=Game.apk",
              "Https.WEB_URL=http://127.0.0.1:8080/web", "ABServerIP.ABServerIP0=http://a/",
              "IsShowFps=true", "Width=1280", "Height=720"});
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
    EXPECT_NE(written.out.find("version: 1.9.7"), std::string::npos) << written.out;

    const std::string text = ReadFile(Path("cfg/GameConfig.ini"));
    for (const char* line :
         {"[GameData]\nAppVersion=10\nPkgVersion=2\nResVersion=5\n", "\nLimitSize=\"5000\"\n",
          "\nAPK_URL=\"Game.apk\"\n", "\nVersion=\"1.9.7\"\n", "\nIsShowFps=True\n",
          "[ABServerIP]\nABServerIP0=\"http://a/\"\nABServerIP1=\"1\"\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    BootReads(Path("cfg"));
    EXPECT_EQ(UG_Config::AppVersion(), 10);
    EXPECT_EQ(UG_Config::Version(), "1.9.7");
    EXPECT_EQ(UG_Config::LimitSize(), 5000);
    EXPECT_EQ(UG_Config::AppUrl(), std::optional<std::string>("Game.apk"));
    EXPECT_EQ(UG_Config::WebUrl(), std::optional<std::string>("http://127.0.0.1:8080/web"));
    EXPECT_EQ(UG_Config::ABServerIPs(), (std::vector<std::string>{"http://a/", "1"}));
    EXPECT_TRUE(UG_Config::IsShowFps());
    EXPECT_EQ(UG_Config::Width(), 1280);
    EXPECT_EQ(UG_Config::MaxDownloadCount(), 5);

    const auto checked = Pack({"config", "check", Path("cfg/GameConfig.ini")});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_NE(checked.out.find("reference resolution: 1280x720"), std::string::npos) << checked.out;
}

TEST_F(ConfigCommandsCliTest, ATemplateKeepsItsOwnKeysAndTypes) {
    WriteFile(Path("template.ini"),
              "# the team's settings\n[GameData]\nAppVersion=1\nPkgVersion=0\nResVersion=1\n"
              "Width=1280\nHeight=720\nLimitSize=\"0\"\nVersion=\"\"\n"
              "[Custom]\nSpeed=1.5\nTitle=\"Demo\"\n");
    const auto written =
        Pack({"config", "write", Path("out.ini"), "--template", Path("template.ini"), "Speed=2.25",
              "Title=Brannic Demo", "Custom.Count=3", "Custom.Motto=\"go\"", "AppVersion=11"});
    ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
    UG_ConfigUtlis store;
    store.Init(Path("out.ini"), true);
    EXPECT_EQ(store.GetFloat("Custom", "Speed"), 2.25f);
    EXPECT_EQ(store.GetString("Custom", "Title"), std::optional<std::string>("Brannic Demo"));
    EXPECT_EQ(store.GetInt("Custom", "Count"), 3);
    EXPECT_EQ(store.GetString("Custom", "Motto"), std::optional<std::string>("go"));
    EXPECT_EQ(store.GetString("GameData", "Version"), std::optional<std::string>("2.0.1"));
    EXPECT_EQ(store.GetSection("Https"), nullptr) << "no section the template lacks";
}

TEST_F(ConfigCommandsCliTest, FilesTheBootWouldReadWrongAreRefusedAndNothingIsWritten) {
    WriteFile(Path("out.ini"), "[GameData]\nAppVersion=1\n");
    WriteFile(Path("broken.ini"), "[GameData]\nAppVersion=1\nPkgVersion=abc\n");
    WriteFile(Path("unquoted.ini"), "[GameData]\nWidth=1280\nHeight=720\nLimitSize=5000\n");
    WriteFile(Path("nowidth.ini"), "[GameData]\nAppVersion=1\n");
    WriteFile(Path("servers.ini"), "[GameData]\nWidth=1\nHeight=1\n[ABServerIP]\nABServerIP0=3\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string out = Path("out.ini");
    const std::vector<Case> cases = {
        {"no '='", {"config", "write", out, "AppVersion"}, 1, "not an assignment"},
        {"no key", {"config", "write", out, "GameData.=1"}, 1, "names no key"},
        {"integer expected", {"config", "write", out, "Width=wide"}, 1, "GameData.Width:"},
        {"bool expected", {"config", "write", out, "IsShowFps=1"}, 1, "is not a bool"},
        {"zero width", {"config", "write", out, "Width=0"}, 1, "Width is 0; it must be 1"},
        {"negative version", {"config", "write", out, "AppVersion=-1"}, 1, "AppVersion is -1"},
        {"size not a number",
         {"config", "write", out, "LimitSize=lots"},
         1,
         "LimitSize is \"lots\", not a decimal number"},
        {"unknown bare key", {"config", "write", out, "Speed=2"}, 1, "write it as Section.Speed"},
        {"bracket in a text", {"config", "write", out, "APK_URL=a[1].apk"}, 1, "GameData.APK_URL:"},
        {"quote in a text", {"config", "write", out, "APK_URL=a\"b"}, 1, "cannot hold '\"'"},
        {"missing template",
         {"config", "write", out, "--template", Path("none.ini")},
         1,
         "is not a file"},
        {"template that does not parse",
         {"config", "write", out, "--template", Path("broken.ini")},
         1,
         "broken.ini: "},
        {"template the boot cannot read",
         {"config", "write", out, "--template", Path("unquoted.ini")},
         1,
         "LimitSize holds"},
        {"check without a width", {"config", "check", Path("nowidth.ini")}, 1, "Width is 0"},
        {"check a server that is no text",
         {"config", "check", Path("servers.ini")},
         1,
         "ABServerIP0 holds"},
        {"check a missing file", {"config", "check", Path("none.ini")}, 1, "is not a file"},
    };
    const auto before = Snapshot(Root());
    for (const Case& c : cases) {
        const auto result = Pack(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what << "\n" << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos)
            << c.what << ": " << result.out << result.err;
    }
    EXPECT_EQ(Snapshot(Root()), before);
}

}  // namespace
