// The update manager against an update server that is a local directory: the version
// decision, the version walk and its jump, module lists, consent, retries, the records, the
// round's end and the extraction hand-over, the counters, and every failure ending in a
// notice. Server behaviour over HTTP (nginx, the fault server) is in tests/integration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "UpdateFlowTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Prefs.h"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UpdateManagerTest : public UpdateFlowTest {};

// --- The version decision ---

struct DecisionCase {
    const char* name;
    int localApp;
    int serverApp;
    int installType;
    int appDownLoadCount;
    int maxCout;
    UG_UpdateStepType expected;  // DownApp, ToUrl, or Done (no installer step)
    int appDownLoadCountAfter;
};

class VersionDecision : public UpdateManagerTest,
                        public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(VersionDecision, ChoosesTheInstallerStepOrGoesOn) {
    const DecisionCase& c = GetParam();
    LocalConfig local;
    local.app = c.localApp;
    local.appDownLoadCount = c.appDownLoadCount;
    local.maxCout = c.maxCout;
    WriteLocalConfig(local);
    ServerConfig server;
    server.app = c.serverApp;
    server.installType = c.installType;
    server.appSize = "12345";
    WriteServerConfig(server);

    Check();
    StepUntil([&] {
        return StepCount(UG_UpdateStepType::DownApp) + StepCount(UG_UpdateStepType::ToUrl) +
                   StepCount(UG_UpdateStepType::Done) >
               0;
    });
    EXPECT_EQ(StepCount(UG_UpdateStepType::Check), 1);
    const std::vector<UG_UpdateStepType> installerSteps = {UG_UpdateStepType::DownApp,
                                                           UG_UpdateStepType::ToUrl};
    for (UG_UpdateStepType step :
         {UG_UpdateStepType::DownApp, UG_UpdateStepType::ToUrl, UG_UpdateStepType::Done}) {
        EXPECT_EQ(StepCount(step), step == c.expected ? 1 : 0) << static_cast<int>(step);
    }
    if (c.expected == UG_UpdateStepType::DownApp) {
        const StepRecord* step = LastStep(UG_UpdateStepType::DownApp);
        EXPECT_EQ(step->url, ServerBase() + "game.apk");
        EXPECT_EQ(step->md5, server.apkMd5);
        EXPECT_EQ(step->version, c.serverApp);
        EXPECT_EQ(step->size, 12345);
    }
    if (c.expected == UG_UpdateStepType::ToUrl) {
        EXPECT_EQ(LastStep(UG_UpdateStepType::ToUrl)->url, server.appWwwUrl);
    }
    EXPECT_EQ(UG_Config::AppDownLoadCount(), c.appDownLoadCountAfter);
    EXPECT_EQ(DiskInt("AppDownLoadCount"), c.appDownLoadCountAfter) << "kept across restarts";
    EXPECT_EQ(Count("DownloadTimeOut"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionDecision,
    ::testing::Values(
        DecisionCase{"NewerInstaller", 11, 12, 0, 0, 3, UG_UpdateStepType::DownApp, 1},
        DecisionCase{"SecondOffer", 11, 12, 0, 2, 3, UG_UpdateStepType::DownApp, 3},
        DecisionCase{"AttemptsUsedUp", 11, 12, 0, 3, 3, UG_UpdateStepType::ToUrl, 3},
        DecisionCase{"ForcedWebPage", 11, 12, 1, 0, 3, UG_UpdateStepType::ToUrl, 0},
        DecisionCase{"NeverUpdateTheInstaller", 11, 12, -1, 0, 3, UG_UpdateStepType::Done, 0},
        DecisionCase{"SameInstaller", 12, 12, 0, 0, 3, UG_UpdateStepType::Done, 0},
        DecisionCase{"OlderServer", 13, 12, 0, 0, 3, UG_UpdateStepType::Done, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateManagerTest, AnInstallerSizeThatIsNotANumberIsZero) {
    WriteLocalConfig({.app = 1});
    ServerConfig server;
    server.app = 2;
    server.appSize = "big";
    WriteServerConfig(server);
    Check();
    ASSERT_TRUE(StepUntil([&] { return StepCount(UG_UpdateStepType::DownApp) > 0; }));
    EXPECT_EQ(LastStep(UG_UpdateStepType::DownApp)->size, 0);
}

// --- Resource updates ---

TEST_F(UpdateManagerTest, AResourceRoundFetchesChangedFilesAndInstallsThem) {
    WriteLocalConfig({.res = 5});
    ServerConfig server;
    server.res = 6;
    server.versionDiff = {{6, "v6"}};  // PkgVersion 1 + ResVersion 5
    WriteServerConfig(server);
    PublishFiles("v6", {{"ui/main.rab", "main v6"}, {"same.rab", "unchanged"}, {"new.rab", "new"}});
    // The local record already holds same.rab with the server's hash.
    WriteText(Bundle() + "/same.rab", "unchanged");
    UG_FileDataMap record;
    auto same = std::make_shared<UG_FileData>();
    same->hash = Md5("unchanged");
    same->length = 9;
    record.InsertOrAssign("same.rab", same);
    fs::create_directories(Bundle());
    UG_Tools::SaveUpdateData(record, Bundle() + "/UpdateFile.xml");

    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(RequestCount(ServerBase() + "v6/brannic/UpdateFile.xml"), 1);
    EXPECT_EQ(RequestCount(ServerBase() + "v6/brannic/ui/main.rab"), 1);
    EXPECT_EQ(RequestCount(ServerBase() + "v6/brannic/new.rab"), 1);
    EXPECT_EQ(RequestCount(ServerBase() + "v6/brannic/same.rab"), 0) << "its hash is recorded";
    EXPECT_EQ(ReadText(Bundle() + "/ui/main.rab"), "main v6");
    EXPECT_EQ(ReadText(Bundle() + "/new.rab"), "new");
    EXPECT_FALSE(fs::exists(OtherBundle()));
    UG_FileDataMap after;
    UG_Tools::ReadUpdateData(Bundle() + "/UpdateFile.xml", after);
    EXPECT_EQ(after.Count(), 3u);
    EXPECT_EQ((*after.Find("ui/main.rab"))->hash, Md5("main v6"));
    EXPECT_FALSE(fs::exists(Bundle() + "/UpdateFile.xml.journal"));
    // The server's versions are on disk and in memory, the round counter back to 0.
    EXPECT_EQ(DiskInt("ResVersion"), 6);
    EXPECT_EQ(UG_Config::ResVersion(), 6);
    EXPECT_EQ(DiskInt("UpdateDownLoadCount"), 0);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Update), 1);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Done), 1);
    EXPECT_EQ(Count("DownloadTimeOut"), 0);
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back().currCount, 2);
    EXPECT_EQ(m_progress.back().currSize, m_progress.back().maxSize);
}

// The round's first save of the server's configuration must survive the counter's reset:
// the counter grows at the round's start, so its reset writes the store.
TEST_F(UpdateManagerTest, TheServerVersionsStayOnDiskAfterTheCounterIsReset) {
    WriteLocalConfig({.res = 1, .updateDownLoadCount = 0});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"a.rab", "a"}});
    Check();
    ASSERT_TRUE(StepUntil([&] { return StepCount(UG_UpdateStepType::Done) > 0; }));
    EXPECT_EQ(DiskInt("ResVersion"), 2) << "after the round";
    PumpCompress();
    ASSERT_EQ(Count("UpdateCompressDone"), 1);
    EXPECT_EQ(DiskInt("ResVersion"), 2) << "after UpdateCompressDone";
    EXPECT_EQ(DiskInt("UpdateDownLoadCount"), 0);
    // A later setter writes on top of the server's values.
    UG_Config::SetAppDownLoadCount(1);
    EXPECT_EQ(DiskInt("ResVersion"), 2);
}

struct JumpCase {
    const char* name;
    std::string key;
    int preference;  // RESVERSION
    int local;
    int server;
    std::vector<std::string> lists;  // the version lists fetched, in order
};

class VersionJump : public UpdateManagerTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(VersionJump, FetchesOnlyTheListsTheWalkNeeds) {
    const JumpCase& c = GetParam();
    engine::Prefs::SetInt("RESVERSION", c.preference);
    WriteLocalConfig({.res = c.local});
    ServerConfig server;
    server.res = c.server;
    for (int version = c.local; version < c.server; ++version) {
        const std::string path = "r" + std::to_string(version + 1);
        server.versionDiff[version + 1] = path;  // PkgVersion 1 + ResVersion
        PublishFiles(path, {{"f" + std::to_string(version + 1) + ".rab",
                             "v" + std::to_string(version + 1),
                             {"m1"}}});
    }
    WriteServerConfig(server);
    Check(c.key);
    ASSERT_TRUE(RunToTheEnd());
    std::vector<std::string> lists;
    for (const std::string& url : Requested()) {
        if (url.find("UpdateFile.xml") != std::string::npos) {
            lists.push_back(url.substr(ServerBase().size()));
        }
    }
    EXPECT_EQ(lists, c.lists);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Update), 1) << "one download round";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionJump,
    ::testing::Values(
        // Local 5, server 9, RESVERSION 3: only the list that brings 8 to 9.
        JumpCase{"JumpsToTheLastList", "UpdateKey", 3, 5, 9, {"r9/brannic/UpdateFile.xml"}},
        // RESVERSION equal to the local version: the first list is walked, and from the
        // next version on (which differs from RESVERSION) the walk jumps to the last.
        JumpCase{"WalksFromTheShippedVersion",
                 "UpdateKey",
                 5,
                 5,
                 8,
                 {"r6/brannic/UpdateFile.xml", "r8/brannic/UpdateFile.xml"}},
        JumpCase{"WalksTwoSteps",
                 "UpdateKey",
                 5,
                 5,
                 7,
                 {"r6/brannic/UpdateFile.xml", "r7/brannic/UpdateFile.xml"}},
        JumpCase{"OneVersionBehind", "UpdateKey", 3, 5, 6, {"r6/brannic/UpdateFile.xml"}},
        // A module key jumps whatever the preference says.
        JumpCase{"ModuleKeyJumps", "m1", 5, 5, 8, {"r8/brannic/UpdateFile.xml"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateManagerTest, AModuleKeyFetchesOnlyItsModulesAndKeepsTheResourceVersion) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"hero.rab", "hero", {"1001"}},
                        {"shop.rab", "shop", {"2002"}},
                        {"both.rab", "both", {"1001", "2002"}},
                        {"near.rab", "near", {"10011"}}});
    Manager().CheckUpdate("", "1001", false);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(ReadText(Bundle() + "/hero.rab"), "hero");
    EXPECT_EQ(ReadText(Bundle() + "/both.rab"), "both");
    EXPECT_FALSE(fs::exists(Bundle() + "/shop.rab"));
    EXPECT_FALSE(fs::exists(Bundle() + "/near.rab")) << "module ids match exactly";
    EXPECT_EQ(DiskInt("ResVersion"), 1) << "the other modules' files are still missing";
}

// --- Consent ---

TEST_F(UpdateManagerTest, ADownloadWaitsForConsentWhenALimitIsSet) {
    WriteLocalConfig({.res = 1, .limitSize = "1"});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"ten.rab", "0123456789"}});
    std::vector<std::int64_t> assetSizes;
    UG_EventManager::Instance().AddListener(UG_EventManager::EventDelegate<UG_AssetSizeEvent>::Make(
                                                this, &assetSizes,
                                                [&](const UG_AssetSizeEvent& e) {
                                                    assetSizes.push_back(e.LimitSize());
                                                    assetSizes.push_back(e.MaxSize());
                                                }),
                                            UG_EventManager::BROADCAST);
    Check();
    ASSERT_TRUE(RunUntilNotice("LimitSize"));
    EXPECT_EQ(Last("LimitSize")->data.downloadSize, 10);
    EXPECT_THAT(assetSizes, ElementsAre(1, 10));
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/ten.rab"), 0) << "nothing before consent";
    EXPECT_EQ(Manager().CurrentPhase(), UG_UpdateManager::Phase::WaitingForConsent);
    m_notices.clear();
    UG_ToLuaDelegateEvents::Invoke("LimitToUpdate", "");
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(ReadText(Bundle() + "/ten.rab"), "0123456789");
    // Consent when nothing waits for it starts nothing.
    const std::size_t requests = Requested().size();
    UG_ToLuaDelegateEvents::Invoke("LimitToUpdate", "");
    Frame();
    EXPECT_EQ(Requested().size(), requests);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Update), 1);
}

// --- Progress ---

// "ui.vexel3d" is a part of ".../mainui.vexel3d": the progress of one must not move the
// other.
TEST_F(UpdateManagerTest, ProgressCountsEachFileOnce) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles(
        "v2", {{"ui.vexel3d", std::string(3000, 'u')}, {"mainui.vexel3d", std::string(5000, 'm')}});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_FALSE(m_progress.empty());
    for (const ProgressRecord& p : m_progress) {
        EXPECT_LE(p.currSize, p.maxSize) << p.url;
        EXPECT_GE(p.currSize, 0) << p.url;
    }
    EXPECT_EQ(m_progress.back().currSize, 8000);
    EXPECT_EQ(m_progress.back().maxSize, 8000);
}

// --- Retries ---

TEST_F(UpdateManagerTest, AFailedFileIsRetriedAloneOnContinueDownload) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"ok.rab", "ok"}, {"late.rab", "late"}});
    const std::string late = Server() + "/v2/brannic/late.rab";
    fs::remove(late);
    Check();
    ASSERT_TRUE(RunUntilNotice("DownloadTimeOut"));
    const Notice* failure = Last("DownloadTimeOut");
    EXPECT_EQ(failure->data.type, UG_DownloadType::downloadRes);
    EXPECT_EQ(failure->data.url, ServerBase() + "v2/brannic/late.rab");
    StepUntil([&] { return Manager().m_currCount == 1; });
    EXPECT_EQ(StepCount(UG_UpdateStepType::Done), 0) << "the round is not over";
    WriteText(late, "late");
    UG_LuaData retry;
    retry.type = UG_DownloadType::downloadRes;
    m_notices.clear();
    UG_ToLuaDelegateEvents::Invoke("ContinueDownload", retry.ToJson());
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/ok.rab"), 1);
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/late.rab"), 2);
    EXPECT_EQ(ReadText(Bundle() + "/late.rab"), "late");
}

TEST_F(UpdateManagerTest, AListFailureIsRetriedByCheckingAgain) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    Check();
    ASSERT_TRUE(RunUntilNotice("DownloadTimeOut"));
    EXPECT_EQ(Last("DownloadTimeOut")->data.type, UG_DownloadType::downloadPkgInfo);
    EXPECT_EQ(Last("DownloadTimeOut")->data.url, ServerBase() + "v2/brannic/UpdateFile.xml");
    PublishFiles("v2", {{"a.rab", "a"}});
    m_notices.clear();
    UG_LuaData retry;
    retry.type = UG_DownloadType::downloadPkgInfo;
    UG_ToLuaDelegateEvents::Invoke("ContinueDownload", retry.ToJson());
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(RequestCount(ServerBase() + "GameConfig.ini"), 2)
        << "the configuration and the probe of the first check only";
    EXPECT_EQ(ReadText(Bundle() + "/a.rab"), "a");
}

// A file is recorded only once it is complete and matches the list's MD5.
TEST_F(UpdateManagerTest, AFileThatDoesNotMatchItsListIsFetchedAgainAndNotRecorded) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"good.rab", "good"}, {"bad.rab", "tampered!"}},
                 {{"bad.rab", Md5("published")}});
    Check();
    ASSERT_TRUE(RunUntilNotice("DownloadTimeOut"));
    EXPECT_EQ(Last("DownloadTimeOut")->data.type, UG_DownloadType::downloadRes);
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/bad.rab"),
              1 + UG_UpdateManager::MAX_VERIFY_RETRIES);
    UG_FileDataMap record;
    update::UpdateRecord(Bundle() + "/UpdateFile.xml").Read(record);
    EXPECT_TRUE(record.Contains("good.rab"));
    EXPECT_FALSE(record.Contains("bad.rab"));
    EXPECT_FALSE(fs::exists(OtherBundle() + "/bad.rab"));
    // The server repairs the file: the retry records it.
    WriteText(Server() + "/v2/brannic/bad.rab", "published");
    UG_LuaData retry;
    retry.type = UG_DownloadType::downloadRes;
    m_notices.clear();
    UG_ToLuaDelegateEvents::Invoke("ContinueDownload", retry.ToJson());
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(ReadText(Bundle() + "/bad.rab"), "published");
}

// --- Names the server gives ---

struct UnsafeCase {
    const char* name;
    std::string where;  // "list", "package" or "version"
    std::string text;
};

class UnsafeServerNames : public UpdateManagerTest,
                          public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeServerNames, AreRefusedWithANoticeAndNothingWritten) {
    const UnsafeCase& c = GetParam();
    WriteLocalConfig({.pkg = 1, .res = 1});
    ServerConfig server;
    server.versionDiff = {{2, c.where == "version" ? c.text : "v2"}};
    if (c.where == "package") {
        server.pkg = 2;
        WriteText(Server() + "/v2/pkgInfo.txt", "1\n2\n0\n" + c.text + " 5\n");
    } else {
        server.res = 2;
        WriteText(Server() + "/v2/brannic/UpdateFile.xml",
                  "<UpdateFile><File BundleName=\"" + c.text +
                      "\" Hash=\"00112233445566778899aabbccddeeff\" Size=\"5\" ModuleIDs=\"\" "
                      "/></UpdateFile>");
    }
    WriteServerConfig(server);
    Check();
    ASSERT_TRUE(RunUntilNotice("DownloadTimeOut"));
    EXPECT_EQ(Last("DownloadTimeOut")->data.type, UG_DownloadType::downloadPkgInfo);
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(StepCount(UG_UpdateStepType::Update), 0);
    EXPECT_FALSE(fs::exists(m_dir / "evil"));
    EXPECT_FALSE(fs::exists(Persistent() + "/evil"));
    EXPECT_FALSE(fs::exists("/tmp/brannic-evil-target"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeServerNames,
    ::testing::Values(UnsafeCase{"ListParent", "list", "../../evil"},
                      UnsafeCase{"ListAbsolute", "list", "/tmp/brannic-evil-target"},
                      UnsafeCase{"ListBackslash", "list", "a\\..\\..\\..\\evil"},
                      UnsafeCase{"PackageParent", "package", "../../evil.pkg"},
                      UnsafeCase{"PackageInDirectory", "package", "sub/evil.pkg"},
                      UnsafeCase{"PackageNotAPackage", "package", "evil.txt"},
                      UnsafeCase{"VersionParent", "version", "../../evil"},
                      UnsafeCase{"VersionAbsolute", "version", "/tmp/brannic-evil-target"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Failures that must reach the scripts ---

struct FailureCase {
    const char* name;
    std::function<void(UpdateFlowTest&)> arrange;
    UG_DownloadType type;
};

class FailuresReachTheScripts : public UpdateManagerTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailuresReachTheScripts, WithADownloadTimeOut) {
    const FailureCase& c = GetParam();
    c.arrange(*this);
    ASSERT_TRUE(RunUntilNotice("DownloadTimeOut"));
    EXPECT_EQ(Count("DownloadTimeOut"), 1);
    EXPECT_EQ(Last("DownloadTimeOut")->data.type, c.type);
    EXPECT_EQ(Manager().CurrentPhase(), UG_UpdateManager::Phase::Idle);
}

void ServerAt(UpdateFlowTest& t, int res, const std::string& diffPath) {
    ServerConfig server;
    server.res = res;
    if (!diffPath.empty()) {
        server.versionDiff = {{2, diffPath}};
    }
    t.WriteServerConfig(server);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailuresReachTheScripts,
    ::testing::Values(
        FailureCase{"NoRequestData",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        AppConst::IsRunCDN = true;
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"RequestWithoutEndpoint",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        AppConst::IsRunCDN = true;
                        UG_UpdateManager::Instance().CheckUpdate(
                            R"({"ABServerIP":["http://127.0.0.1:1/"]})", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"RequestWithoutServers",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerAt(test, 1, "");
                        const std::string web = test.Server() + "/web.json";
                        WriteText(web, R"({"data":")" + test.Server() + R"(/GameConfig.ini"})");
                        AppConst::IsRunCDN = true;
                        UG_UpdateManager::Instance().CheckUpdate(
                            R"({"WEB_URL":")" + web + R"(","ABServerIP":[]})", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"NoServerAnswersTheProbes",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerAt(test, 1, "");
                        const std::string web = test.Server() + "/web.json";
                        WriteText(web, R"({"data":")" + test.Server() + R"(/GameConfig.ini"})");
                        AppConst::IsRunCDN = true;
                        UG_UpdateManager::Instance().CheckUpdate(
                            R"({"WEB_URL":")" + web + R"(","ABServerIP":[")" + test.Server() +
                                R"(/none/",")" + test.Server() + R"(/gone/"]})",
                            "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"EndpointAnswerNotJson",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        const std::string web = test.Server() + "/web.json";
                        WriteText(web, "<html>");
                        AppConst::IsRunCDN = true;
                        UG_UpdateManager::Instance().CheckUpdate(
                            R"({"WEB_URL":")" + web + R"(","ABServerIP":["x/"]})", "UpdateKey",
                            false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"ServerConfigNotReadable",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        WriteText(test.Server() + "/GameConfig.ini",
                                  "[GameData]\nResVersion=abc\n");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"NoServers",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        WriteText(test.Server() + "/../persistent/GameConfig.ini",
                                  "[GameData]\nAppVersion=1\nPkgVersion=1\nResVersion=1\n");
                        UG_Config::GetData(false);
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadGameconfig},
        FailureCase{"MissingVersionDiffEntry",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerAt(test, 2, "");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadPkgInfo},
        FailureCase{"ListNotXml",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerAt(test, 2, "v2");
                        WriteText(test.Server() + "/v2/brannic/UpdateFile.xml",
                                  "<UpdateFile><File");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadPkgInfo},
        FailureCase{"ListEntryWithoutHash",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerAt(test, 2, "v2");
                        WriteText(test.Server() + "/v2/brannic/UpdateFile.xml",
                                  "<UpdateFile><File BundleName=\"a\" Size=\"1\"/></UpdateFile>");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadPkgInfo},
        FailureCase{"PkgInfoNotNumbers",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerConfig server;
                        server.pkg = 2;
                        server.versionDiff = {{2, "v2"}};
                        test.WriteServerConfig(server);
                        WriteText(test.Server() + "/v2/pkgInfo.txt", "one\n2\n0\n");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadPkgInfo},
        FailureCase{"PkgInfoShort",
                    [](UpdateFlowTest& test) {
                        test.WriteLocalConfig({});
                        ServerConfig server;
                        server.pkg = 2;
                        server.versionDiff = {{2, "v2"}};
                        test.WriteServerConfig(server);
                        WriteText(test.Server() + "/v2/pkgInfo.txt", "2\n2\n0\na.pkg 5\n");
                        UG_UpdateManager::Instance().CheckUpdate("", "UpdateKey", false);
                    },
                    UG_DownloadType::downloadPkgInfo}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateManagerTest, ABadRequestIsRefusedAndChangesNothing) {
    WriteLocalConfig({});
    EXPECT_THROW(Manager().CheckUpdate("{not json", "UpdateKey", false), engine::FormatError);
    EXPECT_THROW(Manager().CheckUpdate(R"({"ABServerIP":"x"})", "UpdateKey", false),
                 engine::FormatError);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Check), 0);
    EXPECT_EQ(Manager().CurrentPhase(), UG_UpdateManager::Phase::Idle);
    UG_Config::ResetState();
    EXPECT_THROW(Check(), engine::InvalidOperationError) << "GameConfig.ini not loaded";
    EXPECT_THROW(Manager().OnContinueDownloadEvent("[]"), engine::FormatError);
}

TEST_F(UpdateManagerTest, ScriptsCannotSendSavePathsOutsideOtherBundle) {
    WriteLocalConfig({});
    UG_FileData data;
    data.hash = "ab";
    const std::string ob = UG_GameConfig::Instance().OtherBundlePath;
    EXPECT_THROW(Manager().SetLocalUpdateDic("a", data, "a", "v", Persistent() + "/a", "u"),
                 engine::ArgumentError);
    EXPECT_THROW(Manager().SetLocalUpdateDic("a", data, "a", "v", ob + "/../a", "u"),
                 engine::ArgumentError);
    EXPECT_THROW(Manager().SetLocalUpdateDic("../a", data, "a", "v", ob + "/a", "u"),
                 engine::ArgumentError);
    Manager().SetLocalUpdateDic("a", data, "a", "v", ob + "/a", "u");
    EXPECT_EQ(Manager().m_maxCount, 1);
}

// --- Servers ---

TEST_F(UpdateManagerTest, TheFirstServerToAnswerWins) {
    WriteLocalConfig({});
    ServerConfig server;
    server.res = 1;
    WriteServerConfig(server);
    const std::string web = Server() + "/web.json";
    WriteText(web, R"({"data":")" + Server() + R"(/GameConfig.ini"})");
    AppConst::IsRunCDN = true;
    Manager().CheckUpdate(R"({"WEB_URL":")" + web + R"(","ABServerIP":[")" + Server() +
                              R"(/down/",")" + ServerBase() + R"("]})",
                          "UpdateKey", false);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(Manager().m_url, ServerBase());
    EXPECT_EQ(Count("DownloadTimeOut"), 0);
    EXPECT_EQ(Manager().m_connectCount, 2);
}

TEST_F(UpdateManagerTest, ALaterProbeFailureAfterAnAnswerIsIgnored) {
    WriteLocalConfig({});
    WriteServerConfig({});
    const std::string web = Server() + "/web.json";
    WriteText(web, R"({"data":")" + Server() + R"(/GameConfig.ini"})");
    AppConst::IsRunCDN = true;
    Manager().CheckUpdate(R"({"WEB_URL":")" + web + R"(","ABServerIP":[")" + ServerBase() +
                              R"(",")" + Server() + R"(/down/"]})",
                          "UpdateKey", false);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(Count("DownloadTimeOut"), 0);
}

TEST_F(UpdateManagerTest, WithoutTheWebEndpointTheNextServerIsAsked) {
    WriteLocalConfig({.servers = {Server() + "/down/", ServerBase()}});
    WriteServerConfig({});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(Manager().m_url, ServerBase());
}

TEST_F(UpdateManagerTest, TheStopMarkerEndsTheCheckAtOnce) {
    WriteLocalConfig({});
    const std::string web = Server() + "/web.json";
    WriteText(web, R"({"data":"http://127.0.0.1:1/xxxx/GameConfig.ini"})");
    AppConst::IsRunCDN = true;
    Manager().CheckUpdate(R"({"WEB_URL":")" + web + R"(","ABServerIP":["x/"]})", "UpdateKey",
                          false);
    compressOnDone = false;
    ASSERT_TRUE(StepUntil([&] { return Count("NoUpdate") > 0; }));
    EXPECT_EQ(StepCount(UG_UpdateStepType::Done), 1);
    EXPECT_EQ(Count("UpdateCompressDone"), 1);
    std::vector<std::string> order;
    for (const Notice& n : m_notices) {
        order.push_back(n.name);
    }
    EXPECT_THAT(order, ElementsAre("UpdateCompressDone", "NoUpdate"));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(Requested(), std::vector<std::string>{web});
}

TEST_F(UpdateManagerTest, ASpecialDistributionReadsFromNewFiles) {
    WriteLocalConfig({});
    ServerConfig server;
    WriteServerConfig(server, Server() + "/new_files");
    const std::string web = Server() + "/web.json";
    WriteText(web, R"({"data":")" + ServerBase() +
                       R"(10012002001/2020-12-18/GameConfig.ini","success":true})");
    WriteServerConfig(server, Server() + "/new_files/10012002001/2020-12-18");
    AppConst::IsRunCDN = true;
    Manager().CheckUpdate(
        R"({"WEB_URL":")" + web + R"(","ABServerIP":[")" + ServerBase() + R"("]})", "UpdateKey",
        false);
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_TRUE(Manager().m_isSpecial);
    EXPECT_EQ(RequestCount(ServerBase() + "new_files/10012002001/2020-12-18/GameConfig.ini"), 1);
    EXPECT_EQ(RequestCount(ServerBase() + "new_files/GameConfig.ini"), 1) << "the probe";
    EXPECT_EQ(Manager().m_url, ServerBase());
}

// --- Packages ---

class PackageRound : public UpdateManagerTest, public ::testing::WithParamInterface<bool> {};

// A round with a package and a resource: the package is neither copied into brannic/ as a
// plain file nor deleted before its extraction, and the pipeline finds it beside its list.
TEST_P(PackageRound, HandsThePackagesToTheExtractionWhereTheyWereSaved) {
    const bool subfolder = GetParam();
    WriteLocalConfig({.pkg = 1, .res = 1, .subfolder = subfolder});
    ServerConfig server;
    server.pkg = 2;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishPackages("v2", 2, {{"brannic_p2_0.pkg", "package bytes"}});
    PublishFiles("v2", {{"a.rab", "resource"}});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_EQ(m_compressEvents.size(), 1u);
    const CompressRecord& extraction = m_compressEvents[0];
    const std::string expectedSource = subfolder ? OtherBundle() + "/v2" : OtherBundle();
    EXPECT_EQ(extraction.source, expectedSource);
    EXPECT_EQ(extraction.out, Persistent() + "/");
    EXPECT_THAT(extraction.files, ::testing::Contains("brannic_p2_0.pkg"));
    EXPECT_THAT(extraction.files, ::testing::Contains("pkgInfo.txt"));
    EXPECT_EQ(extraction.pkgInfo, "1\n2\n0\nbrannic_p2_0.pkg 13\n");
    EXPECT_EQ(extraction.diskPkgVersion, 1) << "the package version waits for its extraction";
    EXPECT_FALSE(fs::exists(Bundle() + "/brannic_p2_0.pkg"));
    EXPECT_FALSE(fs::exists(Bundle() + "/v2"));
    EXPECT_EQ(ReadText(Bundle() + "/a.rab"), "resource");
    EXPECT_EQ(DiskInt("PkgVersion"), 2);
    EXPECT_EQ(DiskInt("ResVersion"), 2);
    EXPECT_FALSE(fs::exists(OtherBundle()));
    UG_FileDataMap record;
    UG_Tools::ReadUpdateData(Bundle() + "/UpdateFile.xml", record);
    EXPECT_FALSE(record.Contains("brannic_p2_0.pkg")) << "packages are not resources";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PackageRound, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Subfolder" : "Common"; });

TEST_F(UpdateManagerTest, APackageOnlyRoundEndsWithItsNotices) {
    WriteLocalConfig({.pkg = 1, .res = 1});
    ServerConfig server;
    server.pkg = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishPackages("v2", 2, {{"brannic_p2_0.pkg", "p"}});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(StepCount(UG_UpdateStepType::Done), 1);
    EXPECT_EQ(m_compressEvents.size(), 1u);
    EXPECT_EQ(Count("UpdateCompressDone"), 1);
    EXPECT_EQ(DiskInt("PkgVersion"), 2);
}

TEST_F(UpdateManagerTest, AnExtractionThatDidNotHappenKeepsTheVersionAndTellsTheScripts) {
    WriteLocalConfig({.pkg = 1, .res = 1});
    ServerConfig server;
    server.pkg = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishPackages("v2", 2, {{"brannic_p2_0.pkg", "p"}});
    failExtraction = true;
    Check();
    RunToTheEnd();
    EXPECT_EQ(Count("UpdateCompressDone"), 0);
    ASSERT_EQ(Count("DownloadTimeOut"), 1);
    EXPECT_EQ(Last("DownloadTimeOut")->data.type, UG_DownloadType::downloadPkgInfo);
    EXPECT_EQ(Last("DownloadTimeOut")->data.url, ServerBase() + "v2/pkgInfo.txt");
    EXPECT_EQ(DiskInt("PkgVersion"), 1);
}

TEST_F(UpdateManagerTest, AnEmptyPackageVersionIsExtractedLikeAnyOther) {
    WriteLocalConfig({.pkg = 1, .res = 1});
    ServerConfig server;
    server.pkg = 3;
    server.versionDiff = {{2, "p2"}, {3, "p3"}};
    WriteServerConfig(server);
    PublishPackages("p2", 2, {});
    PublishPackages("p3", 3, {{"brannic_p3_0.pkg", "p3"}});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    ASSERT_EQ(m_compressEvents.size(), 2u);
    EXPECT_EQ(m_compressEvents[0].pkgInfo, "0\n2\n0\n");
    EXPECT_EQ(m_compressEvents[0].diskPkgVersion, 1);
    EXPECT_EQ(m_compressEvents[1].diskPkgVersion, 2);
    EXPECT_EQ(DiskInt("PkgVersion"), 3);
    EXPECT_EQ(StepCount(UG_UpdateStepType::Done), 1) << "one Done, at the round's end";
}

// --- Counters across restarts ---

TEST_F(UpdateManagerTest, UnfinishedRoundsAreCountedAcrossRestartsUntilTheInstallerIsOffered) {
    WriteLocalConfig({.res = 1, .maxCout = 2});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"a.rab", "a"}, {"b.rab", "b"}});
    fs::remove(Server() + "/v2/brannic/b.rab");  // the round never finishes
    for (int start = 1; start <= 2; ++start) {
        // A new process: a fresh manager and flag, the configuration read again.
        UG_UpdateManager::ResetInstance();
        UG_UpdateManager::ResetFirstRoundFlag();
        UG_Config::GetData(false);
        m_notices.clear();
        Check();
        ASSERT_TRUE(RunUntilNotice("DownloadTimeOut")) << start;
        EXPECT_EQ(DiskInt("UpdateDownLoadCount"), start);
        // A second check in the same process does not count again.
        Check();
        RunUntilNotice("DownloadTimeOut");
        EXPECT_EQ(DiskInt("UpdateDownLoadCount"), start);
    }
    UG_UpdateManager::ResetInstance();
    UG_UpdateManager::ResetFirstRoundFlag();
    UG_Config::GetData(false);
    Check();
    ASSERT_TRUE(StepUntil([&] { return StepCount(UG_UpdateStepType::DownApp) > 0; }));
    EXPECT_EQ(LastStep(UG_UpdateStepType::DownApp)->url, ServerBase() + "game.apk");
    EXPECT_EQ(DiskInt("AppDownLoadCount"), 0) << "no installer attempt is counted here";
}

TEST_F(UpdateManagerTest, TheFirstRoundFlagIsTheOneTheBootControllerShares) {
    bool bootFlag = false;
    UG_UpdateManager::ShareFirstRoundFlag(&bootFlag);
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"a.rab", "a"}});
    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_TRUE(bootFlag);
    UG_UpdateManager::ShareFirstRoundFlag(nullptr);
}

// --- A round cut short ---

TEST_F(UpdateManagerTest, ArrivalsOfARoundCutShortAreKeptAndPutInPlace) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"a.rab", "a2"}, {"b.rab", "b2"}});
    // What a killed round left: a.rab staged and noted in the journal, b.rab staged but
    // never noted.
    WriteText(OtherBundle() + "/a.rab", "a2");
    WriteText(OtherBundle() + "/b.rab", "stale");
    update::UpdateRecord journal(Bundle() + "/UpdateFile.xml");
    UG_FileData a;
    a.hash = Md5("a2");
    a.length = 2;
    journal.NoteSet("a.rab", a);
    journal.Close();
    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/a.rab"), 0);
    EXPECT_EQ(RequestCount(ServerBase() + "v2/brannic/b.rab"), 1);
    EXPECT_EQ(ReadText(Bundle() + "/a.rab"), "a2");
    EXPECT_EQ(ReadText(Bundle() + "/b.rab"), "b2");
    EXPECT_EQ(DiskInt("ResVersion"), 2);
}

// The record forgets bytes before they are replaced: a kill between the new bytes and their
// note must not leave the old hash claiming them.
TEST_F(UpdateManagerTest, AFileAboutToBeReplacedIsForgottenFirst) {
    WriteLocalConfig({.res = 1});
    ServerConfig server;
    server.res = 2;
    server.versionDiff = {{2, "v2"}};
    WriteServerConfig(server);
    PublishFiles("v2", {{"a.rab", "a2"}});
    UG_FileDataMap record;
    auto old = std::make_shared<UG_FileData>();
    old->hash = Md5("a1");
    old->length = 2;
    record.InsertOrAssign("a.rab", old);
    fs::create_directories(Bundle());
    UG_Tools::SaveUpdateData(record, Bundle() + "/UpdateFile.xml");
    const std::string address = ServerBase() + "v2/brannic/a.rab";
    std::string journalAtArrival;
    UG_EventManager::Instance().AddListener(
        UG_EventManager::EventDelegate<UG_UpdateProgressEvent>::Make(
            this, &journalAtArrival,
            [&](const UG_UpdateProgressEvent& e) {
                if (e.Url() == address && e.CurrCount() == 1) {
                    journalAtArrival = ReadText(Bundle() + "/UpdateFile.xml.journal");
                }
            }),
        UG_EventManager::BROADCAST);
    Check();
    ASSERT_TRUE(RunToTheEnd());
    EXPECT_EQ(journalAtArrival,
              "[\"remove\",\"a.rab\"]\n[\"set\",\"a.rab\",\"" + Md5("a2") + "\",2,[\"\"]]\n");
    UG_FileDataMap after;
    UG_Tools::ReadUpdateData(Bundle() + "/UpdateFile.xml", after);
    EXPECT_EQ((*after.Find("a.rab"))->hash, Md5("a2"));
}

}  // namespace
}  // namespace updatetest
