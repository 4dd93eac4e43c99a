#include "config/UG_Config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "update/DownloadLimits.h"
#include "update/UG_DownLoadManager.h"

namespace {

using configtest::Bytes;
using configtest::ReadText;
using configtest::WriteText;

const std::string FULL_FILE =
    "[GameData]\n"
    "AppVersion=10\nPkgVersion=2\nResVersion=5\n"
    "APK_URL=\"game.apk\"\nAppDownLoadCount=1\nPkgDownLoadCount=2\nUpdateDownLoadCount=3\n"
    "MaxCout=4\nAppWWWUrl=\"http://www/\"\nDownloadAppOutTime=300\nBundleFileName=\"b\"\n"
    "IsPkgSubfolderCompress=True\nLimitSize=\"5000\"\nWidth=1280\nHeight=720\n"
    "DiffResCount=7\nAPK_MD5=\"abc\"\nINSTALL_TYPE=-1\nLocalAppPath=\"/l/app.apk\"\n"
    "AppSize=\"123456789012\"\nAppSplitMaxSize=1000\nIsShowFps=true\nMaxDownloadCount=3\n"
    "[Https]\nWEB_URL=\"http://web/\"\n"
    "[ABServerIP]\nb=\"x/\"\na=\"y/\"\n";

class ConfigTest : public configtest::AppDirsTest {
protected:
    void LoadPersistent(const std::string& text) {
        WriteText(PersistentConfig(), text);
        UG_Config::GetData(false);
    }
    std::string PersistentText() const { return ReadText(PersistentConfig()); }

    // Runs frames, pumping the download manager as the boot controller does, until
    // `done` holds or `maxFrames` frames ran; waits on the transfers between frames.
    template <typename Done>
    bool StepUntil(Done done, int maxFrames = 600) {
        for (int frame = 0; frame < maxFrames; ++frame) {
            if (done()) {
                return true;
            }
            engine::WebRequest::WaitForActivity(20);
            engine::Engine::Step(1.0f / 60.0f);
            UG_DownLoadManager::Instance().Update();
        }
        return done();
    }

    // Records every UG_GameconfigIsOkEvent with the values listeners see at that moment.
    struct Seen {
        bool isOk = false;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t appVersion = 0;
    };
    void ListenForConfigEvent() {
        UG_EventManager::Instance().AddListener(
            UG_EventManager::EventDelegate<UG_GameconfigIsOkEvent>::Make(
                this, &m_seen,
                [this](const UG_GameconfigIsOkEvent& e) {
                    m_seen.push_back({e.IsOk(), e.Bytes(), UG_Config::Width(), UG_Config::Height(),
                                      UG_Config::AppVersion()});
                }),
            UG_EventManager::BROADCAST);
    }

    std::vector<Seen> m_seen;
};

TEST_F(ConfigTest, InitialValuesBeforeAnyFileIsRead) {
    EXPECT_EQ(UG_Config::AppVersion(), 0);
    EXPECT_EQ(UG_Config::ResVersion(), 1);
    EXPECT_EQ(UG_Config::PkgVersion(), 0);
    EXPECT_EQ(UG_Config::AppUrl(), "Demo.apk");
    EXPECT_EQ(UG_Config::Width(), 1920);
    EXPECT_EQ(UG_Config::Height(), 1080);
    EXPECT_EQ(UG_Config::DiffResCount(), 10);
    EXPECT_EQ(UG_Config::DownloadAppOutTime(), 600);
    EXPECT_EQ(UG_Config::SplitMaxSize(), 52428800);
    EXPECT_EQ(UG_Config::MaxDownloadCount(), 5);
    EXPECT_EQ(UG_Config::BackGroundDownloadCount(), 1);
    EXPECT_EQ(UG_Config::Config(), nullptr);
    EXPECT_EQ(UG_Config::MAXABIPCOUNT, 2);
    EXPECT_EQ(UG_Config::PatchExt, ".pkg");
    EXPECT_FALSE(UG_Config::BuildAsPkg());
    EXPECT_EQ(UG_Config::Version(), "1.1.1");
}

TEST_F(ConfigTest, GetDataReadsEveryValue) {
    LoadPersistent(FULL_FILE);
    EXPECT_EQ(UG_Config::AppVersion(), 10);
    EXPECT_EQ(UG_Config::PkgVersion(), 2);
    EXPECT_EQ(UG_Config::ResVersion(), 5);
    EXPECT_EQ(UG_Config::AppUrl(), "game.apk");
    EXPECT_EQ(UG_Config::AppDownLoadCount(), 1);
    EXPECT_EQ(UG_Config::PkgDownLoadCount(), 2);
    EXPECT_EQ(UG_Config::UpdateDownLoadCount(), 3);
    EXPECT_EQ(UG_Config::MaxCount(), 4);
    EXPECT_EQ(UG_Config::AppWWWUrl(), "http://www/");
    EXPECT_EQ(UG_Config::DownloadAppOutTime(), 300);
    EXPECT_EQ(UG_Config::BundleFileName(), "b");
    EXPECT_TRUE(UG_Config::IsPkgSubfolderCompress());
    EXPECT_EQ(UG_Config::LimitSize(), 5000);
    EXPECT_EQ(UG_Config::Width(), 1280);
    EXPECT_EQ(UG_Config::Height(), 720);
    EXPECT_EQ(UG_Config::DiffResCount(), 7);
    EXPECT_EQ(UG_Config::ApkMd5(), "abc");
    EXPECT_EQ(UG_Config::InstallType(), -1);
    EXPECT_EQ(UG_Config::LocalAppPath(), "/l/app.apk");
    EXPECT_EQ(UG_Config::AppSize(), 123456789012);
    EXPECT_EQ(UG_Config::WebUrl(), "http://web/");
    EXPECT_EQ(UG_Config::SplitMaxSize(), 1000);
    EXPECT_TRUE(UG_Config::IsShowFps());
    EXPECT_EQ(UG_Config::MaxDownloadCount(), 3);
    // Section ABServerIP in file order, whatever the keys are called.
    EXPECT_EQ(UG_Config::ABServerIPs(), (std::vector<std::string>{"x/", "y/"}));
    EXPECT_EQ(UG_Config::Version(), "1.9.7");
    ASSERT_NE(UG_Config::GetSection("Https"), nullptr);
    EXPECT_EQ(UG_Config::GetSection("None"), nullptr);
}

TEST_F(ConfigTest, MissingKeysReplaceTheInitialValues) {
    LoadPersistent("[GameData]\nAppVersion=1\n");
    EXPECT_EQ(UG_Config::Width(), 0);
    EXPECT_EQ(UG_Config::Height(), 0);
    EXPECT_EQ(UG_Config::ResVersion(), 0);
    EXPECT_EQ(UG_Config::AppUrl(), std::nullopt);  // no text, not the empty text
    EXPECT_EQ(UG_Config::LimitSize(), 0);
    EXPECT_TRUE(UG_Config::BuildAsPkg());
    EXPECT_TRUE(UG_Config::ABServerIPs().empty());
    EXPECT_EQ(UG_Config::MaxDownloadCount(), 1);  // 0 becomes 1
}

TEST_F(ConfigTest, DownloadCountsOfTheFileReachTheDownloadManager) {
    LoadPersistent("[GameData]\nMaxDownloadCount=0\n");
    EXPECT_EQ(UG_Config::MaxDownloadCount(), 1);
    LoadPersistent("[GameData]\nMaxDownloadCount=-2\n");
    EXPECT_EQ(UG_Config::MaxDownloadCount(), -2);
    LoadPersistent("[GameData]\nMaxDownloadCount=3\n");
    EXPECT_EQ(update::DownloadLimits::MaxDownloadCount(), 3);
    EXPECT_EQ(update::DownloadLimits::BackGroundDownloadCount(), 1);
    UG_DownLoadManager::ResetInstance();
    EXPECT_EQ(UG_DownLoadManager::Instance().DownloadMax, 3);
    UG_DownLoadManager::Instance().IsBackGround(true);
    EXPECT_EQ(UG_DownLoadManager::Instance().DownloadMax, 1);
}

TEST_F(ConfigTest, SizesKeptAsTextParseOrReadAsZero) {
    LoadPersistent("[GameData]\nLimitSize=\"abc\"\nAppSize=\"-5\"\n");
    EXPECT_EQ(UG_Config::LimitSize(), 0);
    EXPECT_EQ(UG_Config::AppSize(), -5);
}

TEST_F(ConfigTest, TypeErrorReachesTheCallerAfterTheValuesReadBeforeIt) {
    WriteText(PersistentConfig(), "[GameData]\nAppVersion=7\nLimitSize=5000\nWidth=5\n");
    EXPECT_THROW(UG_Config::GetData(false), engine::TypeMismatchError);
    EXPECT_EQ(UG_Config::AppVersion(), 7);  // read before LimitSize
    EXPECT_EQ(UG_Config::Width(), 1920);    // read after it: still the initial value
}

TEST_F(ConfigTest, MalformedPersistentFileFailsNamingItsPath) {
    WriteText(PersistentConfig(), "[GameData]\nAppVersion=7\nWidth=wide\n");
    try {
        UG_Config::Init();
        FAIL() << "no error";
    } catch (const engine::FormatError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(PersistentConfig()), std::string::npos) << message;
        EXPECT_NE(message.find("line 3"), std::string::npos) << message;
        EXPECT_NE(message.find("Width"), std::string::npos) << message;
    }
}

TEST_F(ConfigTest, VersionTextFromTheApplicationVersion) {
    struct Case {
        std::int32_t app, pkg, res;
        std::string reset, nextRes, nextApp;
    };
    const std::vector<Case> cases = {
        {10, 2, 5, "1.9.7", "1.9.8", "2.0.7"},   {1, 0, 0, "1.0.0", "1.0.1", "1.1.0"},
        {9, 0, 1, "1.8.1", "1.8.2", "1.9.1"},    {11, 1, 1, "2.0.2", "2.0.3", "2.1.2"},
        {20, 0, 0, "2.9.0", "2.9.1", "3.0.0"},   {21, 0, 0, "3.0.0", "3.0.1", "3.1.0"},
        {-5, 0, 0, "1.1.0", "1.-6.1", "1.-5.0"}, {-10, 3, 0, "0.0.3", "0.0.4", "1.-10.3"},
        {-11, 0, 0, "0.0.0", "0.0.1", "0.0.0"},
    };
    for (const Case& c : cases) {
        LoadPersistent("[GameData]\nAppVersion=" + std::to_string(c.app) + "\nPkgVersion=" +
                       std::to_string(c.pkg) + "\nResVersion=" + std::to_string(c.res) + "\n");
        EXPECT_EQ(UG_Config::Version(), c.reset) << c.app;
        EXPECT_EQ(UG_Config::NextVersion(true), c.nextApp) << c.app;
        EXPECT_EQ(UG_Config::Version(), c.nextApp);
        UG_Config::ResetVersion();
        EXPECT_EQ(UG_Config::NextVersion(false), c.nextRes) << c.app;
    }
}

TEST_F(ConfigTest, NextResourceVersionFirstPersistsApplicationVersionOne) {
    LoadPersistent("[GameData]\nAppVersion=0\nPkgVersion=0\nResVersion=1\n");
    EXPECT_EQ(UG_Config::Version(), "1.1.1");
    EXPECT_EQ(UG_Config::NextVersion(false), "1.0.2");
    EXPECT_EQ(UG_Config::AppVersion(), 1);
    EXPECT_NE(PersistentText().find("AppVersion=1\n"), std::string::npos);
}

TEST_F(ConfigTest, VersionSettersPersistAndRecomputeTheVersion) {
    LoadPersistent("[GameData]\nAppVersion=1\nPkgVersion=0\nResVersion=0\n");
    UG_Config::SetAppVersion(11);
    UG_Config::SetPkgVersion(3);
    UG_Config::SetResVersion(4);
    EXPECT_EQ(UG_Config::Version(), "2.0.7");
    EXPECT_EQ(PersistentText(), "[GameData]\nAppVersion=11\nPkgVersion=3\nResVersion=4\n\n");
}

TEST_F(ConfigTest, IntegerAndTextSettersWriteTheirKeys) {
    LoadPersistent("");
    UG_Config::SetInstallType(1);
    UG_Config::SetDownloadAppOutTime(30);
    UG_Config::SetSplitMaxSize(99);
    UG_Config::SetAppDownLoadCount(2);
    UG_Config::SetUpdateDownLoadCount(3);
    UG_Config::SetPkgDownLoadCount(4);
    UG_Config::SetMaxCount(5);
    UG_Config::SetAppUrl("a.apk");
    UG_Config::SetAppWWWUrl("http://w/");
    UG_Config::SetApkMd5("m");
    UG_Config::SetLocalAppPath("/p");
    UG_Config::SetBundleFileName("bf");
    UG_Config::SetWebUrl("http://e/");
    UG_Config::SetAppSize(123);
    EXPECT_EQ(PersistentText(),
              "[GameData]\nINSTALL_TYPE=1\nDownloadAppOutTime=30\nAppSplitMaxSize=99\n"
              "AppDownLoadCount=2\nUpdateDownLoadCount=3\nPkgDownLoadCount=4\nMaxCout=5\n"
              "APK_URL=\"a.apk\"\nAppWWWUrl=\"http://w/\"\nAPK_MD5=\"m\"\nLocalAppPath=\"/p\"\n"
              "BundleFileName=\"bf\"\nAppSize=\"123\"\n\n[Https]\nWEB_URL=\"http://e/\"\n\n");
    EXPECT_EQ(UG_Config::MaxCount(), 5);
    EXPECT_EQ(UG_Config::WebUrl(), "http://e/");
    EXPECT_EQ(UG_Config::AppSize(), 123);
    // Reloading gives the same values.
    UG_Config::GetData(false);
    EXPECT_EQ(UG_Config::AppSize(), 123);
    EXPECT_EQ(UG_Config::LocalAppPath(), "/p");
    EXPECT_EQ(UG_Config::SplitMaxSize(), 99);
}

TEST_F(ConfigTest, ServerListSetterWritesNumberedTextKeys) {
    LoadPersistent("[ABServerIP]\nABServerIP0=\"old/\"\n");
    UG_Config::SetABServerIPs({"http://a/", "http://b/"});
    EXPECT_EQ(UG_Config::ABServerIPs(), (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(PersistentText(),
              "[ABServerIP]\nABServerIP0=\"http://a/\"\nABServerIP1=\"http://b/\"\n\n");
}

TEST_F(ConfigTest, SettersWithoutAStoreRaiseAndChangeNothing) {
    EXPECT_THROW(UG_Config::SetAppVersion(3), engine::InvalidOperationError);
    EXPECT_THROW(UG_Config::SetLocalAppPath("/x"), engine::InvalidOperationError);
    EXPECT_THROW(UG_Config::SetABServerIPs({"a/"}), engine::InvalidOperationError);
    EXPECT_EQ(UG_Config::AppVersion(), 0);
    EXPECT_EQ(UG_Config::LocalAppPath(), "");
    EXPECT_TRUE(UG_Config::ABServerIPs().empty());
    EXPECT_FALSE(std::filesystem::exists(PersistentConfig()));
}

TEST_F(ConfigTest, SetterRefusedByTheStoreChangesNothing) {
    const std::string text = "[GameData]\nAppVersion=\"3\"\nAppSize=5\n";
    WriteText(PersistentConfig(), text);
    EXPECT_THROW(UG_Config::GetData(false), engine::TypeMismatchError);  // AppVersion
    EXPECT_THROW(UG_Config::SetAppVersion(4), engine::TypeMismatchError);
    EXPECT_THROW(UG_Config::SetAppSize(6), engine::TypeMismatchError);
    EXPECT_EQ(UG_Config::AppVersion(), 0);
    EXPECT_EQ(UG_Config::AppSize(), 0);
    EXPECT_EQ(PersistentText(), text);
}

TEST_F(ConfigTest, AfterAFailedReadSettersLoseNothingOfTheFile) {
    const std::string text =
        "[GameData]\nAppVersion=7\nPkgVersion=1\nResVersion=five\nWidth=800\n"
        "[Https]\nWEB_URL=\"http://web/\"\n[ABServerIP]\nABServerIP0=\"http://a/\"\n";
    WriteText(PersistentConfig(), text);
    EXPECT_THROW(UG_Config::Init(), engine::FormatError);
    EXPECT_THROW(UG_Config::SetAppVersion(8), engine::InvalidOperationError);
    EXPECT_THROW(UG_Config::SetLocalAppPath("/l"), engine::InvalidOperationError);
    EXPECT_THROW(UG_Config::SetABServerIPs({"http://b/"}), engine::InvalidOperationError);
    EXPECT_EQ(PersistentText(), text);
    EXPECT_EQ(UG_Config::AppVersion(), 0);
    EXPECT_EQ(UG_Config::LocalAppPath(), "");
    // Once the file reads, the setters write it whole again.
    WriteText(PersistentConfig(),
              text.substr(0, text.find("five")) + "5" + text.substr(text.find("five") + 4));
    UG_Config::GetData(false);
    UG_Config::SetAppVersion(8);
    EXPECT_EQ(PersistentText(),
              "[GameData]\nAppVersion=8\nPkgVersion=1\nResVersion=5\nWidth=800\n\n"
              "[Https]\nWEB_URL=\"http://web/\"\n\n[ABServerIP]\nABServerIP0=\"http://a/\"\n\n");
}

TEST_F(ConfigTest, TextWithAQuoteIsRefusedAndChangesNothing) {
    LoadPersistent("[GameData]\nLocalAppPath=\"/old\"\n");
    EXPECT_THROW(UG_Config::SetLocalAppPath("/say \"hi\""), engine::ArgumentError);
    EXPECT_EQ(UG_Config::LocalAppPath(), "/old");
    EXPECT_EQ(PersistentText(), "[GameData]\nLocalAppPath=\"/old\"\n");
}

TEST_F(ConfigTest, ServerListWithoutAStoreLogsAndKeepsTheList) {
    engine::ScopedLogCapture log;
    UG_Config::GetABServerIP();
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Error, "GameConfig.ini 没有初始化。"), 1);
}

TEST_F(ConfigTest, ServerListValuesMustBeTexts) {
    WriteText(PersistentConfig(), "[ABServerIP]\nABServerIP0=5\n");
    EXPECT_THROW(UG_Config::GetData(false), engine::TypeMismatchError);
}

TEST_F(ConfigTest, ConfigSetterReloadsEveryValueFromTheFile) {
    LoadPersistent("[GameData]\nAppVersion=1\n");
    auto store = std::make_shared<UG_ConfigUtlis>();
    store->Init(Bytes("[GameData]\nAppVersion=9\nWidth=640\n"), PersistentConfig());
    store->Save();  // the new configuration replaces the file, as the pipeline does
    UG_Config::SetConfig(store);
    EXPECT_EQ(UG_Config::Config(), store);
    EXPECT_EQ(UG_Config::AppVersion(), 9);
    EXPECT_EQ(UG_Config::Width(), 640);
}

TEST_F(ConfigTest, NewFileHoldsEveryKeyInOrder) {
    UG_Config::CreatNewFile();
    EXPECT_EQ(ReadText(ShippedConfig()),
              "[GameData]\n"
              "AppVersion=0\nPkgVersion=0\nResVersion=0\nAppDownLoadCount=0\n"
              "PkgDownLoadCount=0\nUpdateDownLoadCount=0\nMaxCout=3\nBundleFileName=\"brannic\"\n"
              "LimitSize=\"0\"\nAPK_URL=\"Demo.apk\"\nAppWWWUrl=\"\"\nDownloadAppOutTime=600\n"
              "IsPkgSubfolderCompress=False\nWidth=1920\nHeight=1080\nDiffResCount=10\n"
              "APK_MD5=\"\"\nINSTALL_TYPE=0\nLocalAppPath=\"\"\nAppSize=\"0\"\n"
              "AppSplitMaxSize=52428800\nVersion=\"1.1.1\"\nIsShowFps=False\n"
              "MaxDownloadCount=5\n\n"
              "[Https]\nWEB_URL=\"\"\n\n"
              "[ABServerIP]\nABServerIP0=\"0\"\nABServerIP1=\"1\"\n\n");
}

TEST_F(ConfigTest, EditorInitCreatesTheShippedFileOnceAndReadsIt) {
    UG_Config::InitEditor();
    EXPECT_TRUE(std::filesystem::exists(ShippedConfig()));
    EXPECT_EQ(UG_Config::ResVersion(), 0);
    EXPECT_EQ(UG_Config::MaxCount(), 3);
    EXPECT_EQ(UG_Config::ABServerIPs(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(UG_Config::Version(), "1.1.0");
    WriteText(ShippedConfig(), "[GameData]\nMaxCout=8\n");
    UG_Config::InitEditor();
    EXPECT_EQ(UG_Config::MaxCount(), 8);
}

TEST_F(ConfigTest, InitWithAPersistentCopyTriggersTheEventBeforeLoading) {
    ListenForConfigEvent();
    WriteText(PersistentConfig(), "[GameData]\nAppVersion=4\n");
    UG_Config::Init();
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_TRUE(m_seen[0].isOk);
    EXPECT_EQ(m_seen[0].bytes, std::nullopt);
    EXPECT_EQ(m_seen[0].width, 1920);
    EXPECT_EQ(m_seen[0].height, 1080);
    EXPECT_EQ(m_seen[0].appVersion, 0);
    EXPECT_EQ(UG_Config::AppVersion(), 4);
    EXPECT_EQ(UG_Config::Width(), 0);
}

TEST_F(ConfigTest, InitCopiesTheShippedFileReadThroughTheDownloadManager) {
    ListenForConfigEvent();
    const std::string shipped =
        "[GameData]\r\nAppVersion=2\r\nResVersion=6\r\nWidth=800\r\nHeight=600\r\n";
    WriteText(ShippedConfig(), shipped);
    UG_Config::Init();
    EXPECT_TRUE(m_seen.empty());  // the copy arrives on a later frame
    ASSERT_TRUE(StepUntil([&] { return !m_seen.empty(); }));
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_TRUE(m_seen[0].isOk);
    EXPECT_EQ(m_seen[0].bytes, Bytes(shipped));
    EXPECT_EQ(m_seen[0].width, 1920);
    EXPECT_EQ(m_seen[0].height, 1080);
    EXPECT_EQ(PersistentText(), shipped);
    EXPECT_EQ(UG_Config::AppVersion(), 2);
    EXPECT_EQ(UG_Config::Width(), 800);
    EXPECT_EQ(UG_Config::Config()->Path(), PersistentConfig());
    EXPECT_EQ(engine::Prefs::GetInt("RESVERSION", -1), 6);
}

TEST_F(ConfigTest, InitTakesAShippedCopyInUtf16) {
    // UTF-16 little-endian with its byte-order mark, as some editors save the file.
    const std::u16string text =
        u"[GameData]\r\nAppVersion=4\r\nResVersion=3\r\nLocalAppPath=\"\u8DEF\"\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char16_t unit : text) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    WriteText(ShippedConfig(), utf16);
    ListenForConfigEvent();
    engine::ScopedLogCapture log;
    UG_Config::Init();
    ASSERT_TRUE(StepUntil([&] { return !m_seen.empty() || log.Sink().Contains("not usable"); }));
    EXPECT_FALSE(log.Sink().Contains("not usable"));
    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(UG_Config::AppVersion(), 4);
    EXPECT_EQ(UG_Config::LocalAppPath(), "\xE8\xB7\xAF");  // U+8DEF
    EXPECT_EQ(engine::Prefs::GetInt("RESVERSION", -1), 3);
    EXPECT_EQ(PersistentText(), utf16);
}

TEST_F(ConfigTest, InitReadsTheShippedCopyThroughAFileAddress) {
    // A platform that reaches its shipped files only through web requests names that
    // directory with a file:// address; the copy still lands in the persistent directory.
    ListenForConfigEvent();
    WriteText(ShippedConfig(), "[GameData]\nAppVersion=3\nResVersion=2\n");
    engine::Application::SetStreamingAssetsPath("file://" + Streaming());
    UG_GameConfig::ResetInstance();
    UG_Config::Init();
    ASSERT_TRUE(StepUntil([&] { return !m_seen.empty(); }));
    EXPECT_EQ(PersistentText(), "[GameData]\nAppVersion=3\nResVersion=2\n");
    EXPECT_EQ(UG_Config::AppVersion(), 3);
    EXPECT_EQ(engine::Prefs::GetInt("RESVERSION", -1), 2);
}

TEST_F(ConfigTest, MissingShippedCopyLogsAndStops) {
    ListenForConfigEvent();
    engine::ScopedLogCapture log;
    UG_Config::Init();
    ASSERT_TRUE(StepUntil([&] { return log.Sink().Contains(ShippedConfig() + " is null"); }));
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Error, ShippedConfig() + " is null"), 1);
    EXPECT_TRUE(m_seen.empty());
    EXPECT_FALSE(std::filesystem::exists(PersistentConfig()));
}

TEST_F(ConfigTest, MalformedShippedCopyIsNotCopiedAndLogsWhere) {
    ListenForConfigEvent();
    engine::ScopedLogCapture log;
    WriteText(ShippedConfig(), "[GameData]\nAppVersion=two\n");
    UG_Config::Init();
    ASSERT_TRUE(StepUntil([&] { return log.Sink().Contains("is not usable"); }));
    EXPECT_TRUE(log.Sink().Contains(ShippedConfig() + ": line 2"));
    EXPECT_TRUE(m_seen.empty());
    EXPECT_FALSE(std::filesystem::exists(PersistentConfig()));
    EXPECT_EQ(UG_Config::AppVersion(), 0);
}

}  // namespace
