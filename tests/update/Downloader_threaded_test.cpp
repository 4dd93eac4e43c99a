// The HTTP file downloader: "thread" downloads of local files and of a scripted HTTP
// server (its transfer runs on threads of its own), "www" downloads, the per-frame events
// on channel 1, the log lines, stopping, and, with a transfer the test drives, the reports
// a transfer may make (an error without text, counts beyond 2 GiB, a completion after a
// cancel).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedHttpServer.h"
#include "UpdateFlowTestSupport.h"
#include "diag/Logger.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/GameObject.h"
#include "update/Downloader.h"
#include "update/FileTransfer.h"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using brannic::test::ScriptedHttpServer;
using VexelCore::Downloader;

// A transfer the test drives: its handlers go into a slot the test keeps, so that the test
// can report through them from its own thread, also after the downloader released the
// transfer (as a platform transfer that ignores its cancel would).
struct DrivenSlot {
    std::mutex mutex;
    update::FileTransfer::ProgressHandler progress;
    update::FileTransfer::CompletionHandler completion;
    bool cancelled = false;

    void Report(std::int64_t received, std::int64_t expected) {
        update::FileTransfer::ProgressHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handler = progress;
        }
        handler({received, expected, update::FileTransfer::Percent(received, expected)});
    }
    void Complete(bool ok, const std::string& error) {
        update::FileTransfer::CompletionHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handler = completion;
        }
        handler(ok, error);
    }
    bool Cancelled() {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }
};

class DrivenTransfer : public update::FileTransfer {
public:
    explicit DrivenTransfer(std::shared_ptr<DrivenSlot> slot) : m_slot(std::move(slot)) {}
    void SetHandlers(ProgressHandler progress, CompletionHandler completion) override {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        m_slot->progress = std::move(progress);
        m_slot->completion = std::move(completion);
    }
    void Start(const std::string&, const std::string&) override {}
    void Cancel() override {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        m_slot->cancelled = true;
    }

private:
    std::shared_ptr<DrivenSlot> m_slot;
};

struct Status {
    std::string url;
    bool ok = false;
};

class DownloaderTest : public UpdateFlowTest {
public:
    void SetUp() override {
        UpdateFlowTest::SetUp();
        UG_EventManager& bus = UG_EventManager::Instance();
        bus.AddListener(
            UG_EventManager::EventDelegate<UG_DownloadProgressEvent>::Make(
                this, &m_percents,
                [this](const UG_DownloadProgressEvent& e) { m_percents.push_back(e.Progress()); }),
            1);
        bus.AddListener(UG_EventManager::EventDelegate<UG_DownloadStatuesEvent>::Make(
                            this, &m_statuses,
                            [this](const UG_DownloadStatuesEvent& e) {
                                m_statuses.push_back({e.url, e.isOk});
                            }),
                        1);
    }
    void TearDown() override {
        update::FileTransfer::SetFactory({});
        engine::Engine::Reset();
        engine::BackgroundJob::WaitForAll(std::chrono::seconds(10));
        UpdateFlowTest::TearDown();
    }

    std::shared_ptr<Downloader> Add(const std::string& url, const std::string& savePath,
                                    const std::string& mode = "thread") {
        std::shared_ptr<engine::GameObject> object = engine::GameObject::Create("Downloader");
        std::shared_ptr<Downloader> d = object->AddComponent<Downloader>();
        d->url = url;
        d->savePath = savePath;
        d->mode = mode;
        return d;
    }

    // Steps frames until `done` holds; between frames it waits for the background jobs
    // (the transfers) to end, at most a moment each time.
    static bool FramesUntil(const std::function<bool()>& done, int maxFrames = 500) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            engine::BackgroundJob::WaitForAll(std::chrono::milliseconds(20));
            engine::WebRequest::WaitForActivity(1);
            engine::Engine::Step(1.0f / 60.0f);
        }
        return done();
    }

    int LogCount(const std::string& text) {
        return m_log.Sink().Count(engine::LogLevel::Info, text);
    }

    std::vector<float> m_percents;
    std::vector<Status> m_statuses;
};

TEST_F(DownloaderTest, AnEmptyAddressFailsFromTheFirstFrameAndSaysSoEveryFrame) {
    auto d = Add("", m_dir / "x.bin");
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_TRUE(d->IsError());
    EXPECT_EQ(LogCount("[Downloader] url is empty#"), 1);
    engine::Engine::Step(1.0f / 60.0f);
    engine::Engine::Step(1.0f / 60.0f);
    ASSERT_EQ(m_statuses.size(), 3u);
    for (const Status& status : m_statuses) {
        EXPECT_FALSE(status.ok);
    }
    EXPECT_EQ(m_percents.size(), 3u);
}

TEST_F(DownloaderTest, DownloadsALocalFileIntoNewDirectoriesAndReportsUntilDropped) {
    const std::string source = m_dir / "source.bin";
    const std::string bytes(70000, 'x');
    WriteText(source, bytes);
    const std::string target = m_dir / "dir/sub/file.bin";
    auto d = Add(source, target);
    ASSERT_TRUE(FramesUntil([&] { return d->IsFinish(); }));
    EXPECT_EQ(ReadText(target), bytes);
    EXPECT_EQ(d->GetProgressCount(), 70000);
    EXPECT_EQ(d->GetProgressTotal(), 70000);
    EXPECT_EQ(d->GetProgressPercentage(), 100);
    EXPECT_EQ(d->GetErrorMessage(), "");
    EXPECT_EQ(LogCount("[Downloader] 开始下载：" + source + "#"), 1);
    EXPECT_EQ(LogCount("[Downloader] 保存到：" + target + "#"), 1);
    // The outcome is repeated every frame until the downloader goes.
    m_statuses.clear();
    engine::Engine::Step(1.0f / 60.0f);
    engine::Engine::Step(1.0f / 60.0f);
    ASSERT_EQ(m_statuses.size(), 2u);
    EXPECT_TRUE(m_statuses[0].ok);
    EXPECT_EQ(m_statuses[0].url, source);
    engine::Object::Destroy(d->GetGameObject());
    engine::Engine::Step(1.0f / 60.0f);
    m_statuses.clear();
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_TRUE(m_statuses.empty());
    EXPECT_EQ(LogCount("[Downloader] Destroy go name==Downloader#"), 1);
    EXPECT_EQ(LogCount("[Downloader] Stop:释放WebClient#"), 1);
    EXPECT_EQ(LogCount("[Downloader] Stop:Thread已停止，无需Abort#"), 1);
    // Logger keeps the same lines without the closing "#".
    bool found = false;
    for (int i = 0; i < VexelCore::Logger::LineCount(); ++i) {
        found = found || VexelCore::Logger::GetLine(i).find("][DEBUG] [Downloader] 开始下载：" +
                                                            source) != std::string::npos;
    }
    EXPECT_TRUE(found);
}

TEST_F(DownloaderTest, ASecondStartIsRefused) {
    const std::string source = m_dir / "source.bin";
    WriteText(source, "abc");
    auto d = Add(source, m_dir / "copy.bin");
    ASSERT_TRUE(FramesUntil([&] { return d->IsFinish(); }));
    d->StartThreadDownload();
    d->StartWWWDownload();
    EXPECT_EQ(LogCount("[Downloader] Downloader不允许重复使用#"), 2);
    EXPECT_TRUE(d->IsFinish());
}

struct HttpFailure {
    const char* name;
    std::string response;
    std::string errorPart;
};

class DownloaderHttpFailures : public DownloaderTest,
                               public ::testing::WithParamInterface<HttpFailure> {};

TEST_P(DownloaderHttpFailures, EndWithAnErrorText) {
    const HttpFailure& c = GetParam();
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{c.response, true};
    });
    auto d = Add(server.Url("/installer.part0"), m_dir / "part0");
    ASSERT_TRUE(FramesUntil([&] { return d->IsError() || d->IsFinish(); }));
    EXPECT_TRUE(d->IsError());
    EXPECT_THAT(d->GetErrorMessage(), ::testing::HasSubstr(c.errorPart));
    ASSERT_FALSE(m_statuses.empty());
    EXPECT_FALSE(m_statuses.back().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloaderHttpFailures,
    ::testing::Values(
        HttpFailure{"NotFound", ScriptedHttpServer::Compose("404 Not Found", {}, "gone"), "404"},
        HttpFailure{"Unavailable", ScriptedHttpServer::Compose("503 Service Unavailable", {}, ""),
                    "503"},
        HttpFailure{"ShortBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part",
                    "cannot download"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloaderTest, DestroyingItDuringADownloadCancelsTheTransfer) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        response.trickle = std::string(100000, 'z');
        response.trickleBytes = 10;
        response.trickleEveryMs = 50;
        response.close = true;
        return response;
    });
    const std::string target = m_dir / "big.bin";
    auto d = Add(server.Url("/big"), target);
    ASSERT_TRUE(FramesUntil([&] { return d->GetProgressCount() > 0; }));
    EXPECT_TRUE(d->IsDownloading());
    engine::Object::Destroy(d->GetGameObject());
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_EQ(LogCount("[Downloader] Stop:释放WebClient#"), 1);
    // The transfer ends soon after; it changes nothing any more.
    EXPECT_TRUE(engine::BackgroundJob::WaitForAll(std::chrono::seconds(10)));
    EXPECT_EQ(d->Stat(), Downloader::STAT_DOWNLOADING);
    EXPECT_LT(fs::file_size(target), 100000u);
}

TEST_F(DownloaderTest, WwwModeKeepsTheTextAndReportsAHundredPercent) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {}, "the text body"), true};
    });
    auto d = Add(server.Url("/text"), "", "www");
    ASSERT_TRUE(FramesUntil([&] { return d->IsFinish() || d->IsError(); }));
    EXPECT_TRUE(d->IsFinish());
    EXPECT_EQ(d->GetWWWText(), "the text body");
    EXPECT_EQ(d->GetProgressPercentage(), 100);
    EXPECT_EQ(d->GetProgressCount(), 1);
    EXPECT_EQ(LogCount("[Downloader] 保存到：wwwtext变量#"), 1);
    EXPECT_EQ(LogCount("[Downloader] www.Dispose in Coroutine#"), 1);
    engine::Engine::Step(1.0f / 60.0f);
    ASSERT_FALSE(m_percents.empty());
    EXPECT_FLOAT_EQ(m_percents.back(), 100.0f);
}

TEST_F(DownloaderTest, WwwModeFailsOnAnHttpError) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{ScriptedHttpServer::Compose("500 Oops", {}, "x"), true};
    });
    auto d = Add(server.Url("/text"), "", "www");
    ASSERT_TRUE(FramesUntil([&] { return d->IsFinish() || d->IsError(); }));
    EXPECT_TRUE(d->IsError());
    EXPECT_THAT(d->GetErrorMessage(), ::testing::HasSubstr("500"));
    engine::Object::Destroy(d->GetGameObject());
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_EQ(LogCount("[Downloader] Stop:strError:" + d->GetErrorMessage() + "#"), 1);
}

// --- Reports of a transfer the test drives ---

class DrivenDownloaderTest : public DownloaderTest {
public:
    void SetUp() override {
        DownloaderTest::SetUp();
        update::FileTransfer::SetFactory([this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slot = std::make_shared<DrivenSlot>();
            return std::make_unique<DrivenTransfer>(m_slot);
        });
    }
    // The slot of the transfer, once the setup worker has made it.
    std::shared_ptr<DrivenSlot> Slot() {
        engine::BackgroundJob::WaitForAll(std::chrono::seconds(10));
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slot;
    }

    std::mutex m_mutex;
    std::shared_ptr<DrivenSlot> m_slot;
};

TEST_F(DrivenDownloaderTest, AnErrorWithoutTextIsAFailure) {
    auto d = Add("http://127.0.0.1:1/x", m_dir / "x");
    engine::Engine::Step(1.0f / 60.0f);
    std::shared_ptr<DrivenSlot> slot = Slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(d->IsDownloading());
    slot->Complete(false, "");
    EXPECT_TRUE(d->IsError());
    EXPECT_FALSE(d->GetErrorMessage().empty());
    engine::Engine::Step(1.0f / 60.0f);
    ASSERT_FALSE(m_statuses.empty());
    EXPECT_FALSE(m_statuses.back().ok);
}

TEST_F(DrivenDownloaderTest, CountsBeyondTwoGibibytesDoNotWrap) {
    auto d = Add("http://127.0.0.1:1/x", m_dir / "x");
    engine::Engine::Step(1.0f / 60.0f);
    std::shared_ptr<DrivenSlot> slot = Slot();
    ASSERT_NE(slot, nullptr);
    const std::int64_t gib = std::int64_t{1} << 30;
    slot->Report(3 * gib, 4 * gib);
    EXPECT_EQ(d->GetProgressCount(), 3 * gib);
    EXPECT_EQ(d->GetProgressTotal(), 4 * gib);
    EXPECT_EQ(d->GetProgressPercentage(), 75);
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(m_percents.back(), 75.0f);
    slot->Report(5 * gib - 1, 5 * gib);
    EXPECT_EQ(d->GetProgressPercentage(), 99);
}

TEST_F(DrivenDownloaderTest, ACompletionAfterTheStopChangesNothing) {
    auto d = Add("http://127.0.0.1:1/x", m_dir / "x");
    engine::Engine::Step(1.0f / 60.0f);
    std::shared_ptr<DrivenSlot> slot = Slot();
    ASSERT_NE(slot, nullptr);
    d->StopThreadDownload();
    EXPECT_TRUE(slot->Cancelled());
    EXPECT_EQ(LogCount("[Downloader] Stop:释放WebClient#"), 1);
    slot->Report(10, 10);
    slot->Complete(true, "");
    EXPECT_EQ(d->Stat(), Downloader::STAT_DOWNLOADING);
    EXPECT_EQ(d->GetProgressCount(), 0);
    m_statuses.clear();
    engine::Engine::Step(1.0f / 60.0f);
    EXPECT_TRUE(m_statuses.empty());
}

TEST(FileTransferPercent, IsComputedInSixtyFourBits) {
    const std::int64_t gib = std::int64_t{1} << 30;
    EXPECT_EQ(update::FileTransfer::Percent(0, 0), 0);
    EXPECT_EQ(update::FileTransfer::Percent(5, 0), 0);
    EXPECT_EQ(update::FileTransfer::Percent(1, 3), 33);
    EXPECT_EQ(update::FileTransfer::Percent(3 * gib, 4 * gib), 75);
    EXPECT_EQ(update::FileTransfer::Percent(std::int64_t{1} << 62, std::int64_t{1} << 62), 100);
    EXPECT_EQ(update::FileTransfer::Percent((std::int64_t{1} << 62) - 1, std::int64_t{1} << 62),
              99);
    EXPECT_EQ(update::FileTransfer::Percent(7, 5), 100);
}

}  // namespace
}  // namespace updatetest
