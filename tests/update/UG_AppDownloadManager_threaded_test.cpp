// The installer download: the description, the piece order, the pieces kept from an
// earlier attempt, the join, the progress and outcome messages, and what the manager
// refuses (descriptions without pieces or with unsafe names, pieces that do not match, the
// reports of other downloads on channel 1). The "server" is a local directory; the pieces
// are fetched by real downloaders, whose transfers and the manager's MD5 checks and join
// run on threads of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "UpdateFlowTestSupport.h"
#include "engine/core/BackgroundJob.h"
#include "update/AppConfigText.h"
#include "update/Downloader.h"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class AppDownloadTest : public UpdateFlowTest {
public:
    void SetUp() override {
        UpdateFlowTest::SetUp();
        WriteLocalConfig({});
        installer = Server() + "/game.apk";
        target = Persistent() + "/game_12.apk";
    }
    void TearDown() override {
        UG_AppDownloadManager::ResetInstance();
        engine::Engine::Reset();
        engine::BackgroundJob::WaitForAll(std::chrono::seconds(10));
        UpdateFlowTest::TearDown();
    }

    static UG_AppDownloadManager& Manager() { return UG_AppDownloadManager::Instance(); }

    // Publishes `pieces` (name, bytes) and their AppConfig.txt beside the installer.
    void Publish(const std::vector<std::pair<std::string, std::string>>& pieces,
                 const std::string& extraLines = "") {
        std::vector<update::AppPiece> list;
        for (const auto& [name, bytes] : pieces) {
            WriteText(Server() + "/" + name, bytes);
            list.push_back({name, Md5(bytes), static_cast<std::int64_t>(bytes.size())});
        }
        WriteText(Server() + "/AppConfig.txt", update::AppConfigText::Format(list) + extraLines);
    }

    // Frames until the manager has sent its outcome.
    bool RunUntilOutcome(int maxFrames = 600) {
        for (int i = 0; i < maxFrames && Count("DownAppSuccess") == 0; ++i) {
            engine::BackgroundJob::WaitForAll(std::chrono::milliseconds(20));
            engine::Engine::Step(1.0f / 60.0f);
        }
        return Count("DownAppSuccess") > 0;
    }

    // The pieces downloaded, in order.
    std::vector<std::string> Downloads() {
        std::vector<std::string> names;
        const std::string prefix = "[Downloader] 开始下载：" + Server() + "/";
        for (const auto& line : m_log.Sink().Lines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                names.push_back(
                    line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1));
            }
        }
        return names;
    }

    std::vector<int> Progresses() const {
        std::vector<int> values;
        for (const Notice& notice : m_notices) {
            if (notice.name == "DownloadProgress") {
                values.push_back(notice.data.progress);
            }
        }
        return values;
    }

    std::string installer;
    std::string target;
};

const std::string PART0(100, '0');
const std::string PART1(50, '1');

TEST_F(AppDownloadTest, FetchesTheLastPieceFirstAndJoinsThemInOrder) {
    Publish({{"app.part0", PART0}, {"app.part1", PART1}});
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_THAT(Downloads(), ElementsAre("AppConfig.txt", "app.part1", "app.part0"));
    const Notice* done = Last("DownAppSuccess");
    EXPECT_TRUE(done->data.isSuccess);
    EXPECT_EQ(done->data.url, target);
    EXPECT_EQ(ReadText(target), PART0 + PART1);
    EXPECT_EQ(UG_Config::AppSize(), 150);
    EXPECT_THAT(ReadText(LocalConfigPath()), ::testing::HasSubstr("AppSize=\"150\""));
    const std::vector<int> progress = Progresses();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(Last("DownloadProgress")->data.url, installer);
    EXPECT_FALSE(fs::exists(target + ".joining"));
}

TEST_F(AppDownloadTest, ASecondAttemptKeepsAPieceWhoseMd5Matches) {
    Publish({{"app.part0", PART0}, {"app.part1", PART1}});
    WriteText(Persistent() + "/app.part1", PART1);
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_THAT(Downloads(), ElementsAre("AppConfig.txt", "app.part0"));
    const std::vector<int> progress = Progresses();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 33) << "50 of 150 bytes before app.part0 starts";
    EXPECT_EQ(ReadText(target), PART0 + PART1);
}

TEST_F(AppDownloadTest, APieceOnDiskWithAnotherMd5IsFetchedAgain) {
    Publish({{"app.part0", PART0}, {"app.part1", PART1}});
    WriteText(Persistent() + "/app.part1", "damaged");
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_THAT(Downloads(), ElementsAre("AppConfig.txt", "app.part1", "app.part0"));
    EXPECT_EQ(ReadText(target), PART0 + PART1);
}

TEST_F(AppDownloadTest, ALineThatIsNotThreeFieldsIsIgnored) {
    Publish({{"app.part0", PART0}}, "extra.part " + Md5("x") + " 10 more\nnot-a-piece\n");
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_TRUE(Last("DownAppSuccess")->data.isSuccess);
    EXPECT_EQ(Manager().m_maxSize, 100);
    EXPECT_EQ(ReadText(target), PART0);
}

TEST_F(AppDownloadTest, ADownloadedPieceThatDoesNotMatchIsRetriedThenFails) {
    Publish({{"app.part0", PART0}});
    WriteText(Server() + "/app.part0", std::string(100, 'x'));  // served, not as listed
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_FALSE(Last("DownAppSuccess")->data.isSuccess);
    EXPECT_EQ(Downloads().size(), 1u + 1 + UG_AppDownloadManager::MAX_PIECE_RETRIES);
    EXPECT_FALSE(fs::exists(target));
}

struct RefusedCase {
    const char* name;
    std::string description;
};

class RefusedDescriptions : public AppDownloadTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDescriptions, EndInAFailureAndWriteNothingOutside) {
    WriteText(Server() + "/AppConfig.txt", GetParam().description);
    WriteText(Server() + "/ok.part", "ok");
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    const Notice* done = Last("DownAppSuccess");
    EXPECT_FALSE(done->data.isSuccess);
    EXPECT_EQ(done->data.url, target);
    EXPECT_THAT(Downloads(), ElementsAre("AppConfig.txt")) << "no piece is fetched";
    EXPECT_FALSE(fs::exists(m_dir / "evil"));
    EXPECT_FALSE(fs::exists(target));
}

const std::string MD5X = "9dd4e461268c8034f5c8564e155c67a6";

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDescriptions,
    ::testing::Values(RefusedCase{"Empty", ""}, RefusedCase{"OnlyInvalidLines", "a b\nc d e f\n\n"},
                      RefusedCase{"ParentName", "../evil " + MD5X + " 1\n"},
                      RefusedCase{"AbsoluteName", "/tmp/evil " + MD5X + " 1\n"},
                      RefusedCase{"NameInADirectory", "sub/evil " + MD5X + " 1\n"},
                      RefusedCase{"TheDescriptionItself", "AppConfig.txt " + MD5X + " 1\n"},
                      RefusedCase{"TheInstallerItself", "game_12.apk " + MD5X + " 1\n"},
                      RefusedCase{"Twice", "ok.part " + MD5X + " 1\nok.part " + MD5X + " 1\n"},
                      RefusedCase{"BadMd5", "ok.part xyz 1\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppDownloadTest, AFailedDescriptionSendsTheFailureWithTheTargetPath) {
    Manager().Init(installer, target);  // no AppConfig.txt on the server
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_FALSE(Last("DownAppSuccess")->data.isSuccess);
    EXPECT_EQ(Last("DownAppSuccess")->data.url, target);
}

// Channel 1 is shared: the download manager's streamed downloads end there too.
TEST_F(AppDownloadTest, ReportsOfOtherDownloadsOnChannelOneAreNotTheInstallers) {
    Publish({{"app.part0", PART0}, {"app.part1", PART1}});
    Manager().Init(installer, target);
    ASSERT_TRUE([&] {
        for (int i = 0; i < 600 && Manager().m_downloadApps.empty(); ++i) {
            engine::BackgroundJob::WaitForAll(std::chrono::milliseconds(20));
            engine::Engine::Step(1.0f / 60.0f);
        }
        return !Manager().m_downloadApps.empty();
    }());
    const std::size_t before = Progresses().size();
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.Trigger(UG_DownloadProgressEvent::Get().Reset(Server() + "/OtherBundle/p.pkg", 1.0f), 1);
    bus.Trigger(UG_DownloadProgressEvent::Get().Reset(Server() + "/app.part0", 100.0f),
                1);  // the address of a piece that is not being downloaded yet
    bus.Trigger(UG_DownloadStatuesEvent::Get().Reset(Server() + "/app.part0", true), 1);
    bus.Trigger(UG_DownloadStatuesEvent::Get().Reset(Server() + "/elsewhere", false), 1);
    EXPECT_EQ(Progresses().size(), before);
    EXPECT_EQ(Count("DownAppSuccess"), 0);
    ASSERT_TRUE(RunUntilOutcome());
    EXPECT_TRUE(Last("DownAppSuccess")->data.isSuccess);
    EXPECT_EQ(ReadText(target), PART0 + PART1);
}

TEST_F(AppDownloadTest, ClearRemovesTheDescriptionAndThePieces) {
    Publish({{"app.part0", PART0}, {"app.part1", PART1}});
    Manager().Init(installer, target);
    ASSERT_TRUE(RunUntilOutcome());
    ASSERT_TRUE(fs::exists(Persistent() + "/app.part0"));
    Manager().Clear();
    EXPECT_FALSE(fs::exists(Persistent() + "/AppConfig.txt"));
    EXPECT_FALSE(fs::exists(Persistent() + "/app.part0"));
    EXPECT_FALSE(fs::exists(Persistent() + "/app.part1"));
    EXPECT_TRUE(fs::exists(target)) << "the installer is the boot controller's";
    EXPECT_TRUE(Manager().m_downloadApps.empty());
    EXPECT_EQ(Manager().m_maxSize, 0);
}

TEST_F(AppDownloadTest, InitRefusesAddressesItCannotUse) {
    EXPECT_THROW(Manager().Init("", target), engine::ArgumentError);
    EXPECT_THROW(Manager().Init("game.apk", target), engine::ArgumentError);
    EXPECT_THROW(Manager().Init(installer, ""), engine::ArgumentError);
}

TEST(AppConfigTextFormat, ReadsBackWhatItWrites) {
    const std::vector<update::AppPiece> pieces = {{"a.part0", MD5X, 100}, {"a.part1", MD5X, 5}};
    const std::string text = update::AppConfigText::Format(pieces);
    EXPECT_EQ(text, "a.part0 " + MD5X + " 100\na.part1 " + MD5X + " 5\n");
    const auto read = update::AppConfigText::Parse(text, "AppConfig.txt", "AppConfig.txt");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].name, "a.part1");
    EXPECT_EQ(read[1].size, 5);
    const auto windows =
        update::AppConfigText::Parse("a " + MD5X + " x\r\n", "AppConfig.txt", "AppConfig.txt");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].size, 0) << "a size that is not a number reads as 0";
}

}  // namespace
}  // namespace updatetest
