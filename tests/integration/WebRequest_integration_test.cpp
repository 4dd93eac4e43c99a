// engine::WebRequest against a real nginx and a scripted server: methods, headers, status
// codes, progress, draining, abort and release, routines, local files, many requests at
// once and connection reuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NginxServer.h"
#include "ScriptedHttpServer.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/web/WebRequest.h"
#include "update/DownloadTestSupport.h"

namespace brannic::test {
namespace {

using engine::WebRequest;
using ::testing::HasSubstr;

class WebRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_root = new TempDir();
        WriteFile(*s_root / "hello.txt", "hello, world\n");
        WriteFile(*s_root / "data.bin", Pattern(100000));
        WriteFile(*s_root / "big.bin", Pattern(32u << 20));
        for (int i = 0; i < 200; ++i) {
            WriteFile(*s_root / ("many/" + std::to_string(i)),
                      Pattern(2000, static_cast<unsigned>(i)));
        }
        s_nginx = new NginxServer(s_root->Path());
        s_nginx->AddLocation("/slow/", "limit_rate 32k; alias ROOT/;");
        s_nginx->Start();
    }
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_root;
    }
    void SetUp() override {
        engine::Engine::Reset();
        m_settings = WebRequest::Settings();
    }
    void TearDown() override {
        for (int i = 0; i < 1000 && WebRequest::RunningCount() > 0; ++i) {
            WebRequest::WaitForActivity(50);
            engine::Engine::Step(1.0f / 60.0f);
        }
        WebRequest::SetSettings(m_settings);
        engine::Engine::Reset();
    }

    engine::WebRequestSettings m_settings;

    // Steps frames until `done` holds (at most `maxFrames`), blocking on the sockets between
    // frames. Answers whether it held.
    static bool StepUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            WebRequest::WaitForActivity(100);
            engine::Engine::Step(1.0f / 60.0f);
        }
        return done();
    }
    static bool Finish(const std::shared_ptr<WebRequest>& request, int maxFrames = 2000) {
        return StepUntil([&] { return request->IsDone(); }, maxFrames);
    }

    static inline TempDir* s_root = nullptr;
    static inline NginxServer* s_nginx = nullptr;
};

TEST_F(WebRequestTest, GetAnswersBodyHeadersAndCode) {
    auto request = WebRequest::Get(s_nginx->Url("/hello.txt"));
    EXPECT_FALSE(request->IsSent());
    request->Send();
    EXPECT_TRUE(request->IsRunning());
    EXPECT_THROW(request->Send(), engine::InvalidOperationError);
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsSuccess());
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), "hello, world\n");
    EXPECT_EQ(request->GetResponseHeader("content-length"), "13");
    EXPECT_EQ(request->ExpectedLength(), 13);
    EXPECT_EQ(request->DownloadedBytes(), 13);
    EXPECT_FLOAT_EQ(request->DownloadProgress(), 1.0f);
    EXPECT_TRUE(request->Error().empty());
    EXPECT_EQ(request->FinalUrl(), s_nginx->Url("/hello.txt"));
}

TEST_F(WebRequestTest, HeadAnswersHeadersWithoutBody) {
    auto request = WebRequest::Head(s_nginx->Url("/data.bin"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsSuccess());
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), "100000");
    EXPECT_EQ(request->GetResponseHeader("Accept-Ranges"), "bytes");
    EXPECT_TRUE(request->ReceivedData().empty());
    EXPECT_TRUE(s_nginx->WaitForAccessLogLine("HEAD /data.bin \"-\" 200 0"));
}

TEST_F(WebRequestTest, NotFoundIsAnHttpErrorWithItsStatusLine) {
    auto request = WebRequest::Get(s_nginx->Url("/missing.txt"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsHttpError());
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_FALSE(request->IsSuccess());
    EXPECT_EQ(request->ResponseCode(), 404);
    EXPECT_EQ(request->Error(), "HTTP/1.1 404 Not Found");
    EXPECT_THAT(request->Text(), HasSubstr("404"));  // the server's page stays readable
}

TEST_F(WebRequestTest, RequestHeadersReachTheServer) {
    auto request = WebRequest::Get(s_nginx->Url("/data.bin"));
    request->SetRequestHeader("Range", "bytes=10-");
    request->SetRequestHeader("range", "bytes=100-199");  // replaces the first
    EXPECT_THROW(request->SetRequestHeader("Bad:Name", "x"), engine::ArgumentError);
    EXPECT_THROW(request->SetRequestHeader("X-Split", "a\r\nInjected: 1"), engine::ArgumentError);
    request->Send();
    EXPECT_THROW(request->SetRequestHeader("X-Late", "1"), engine::InvalidOperationError);
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(request->ResponseCode(), 206);
    EXPECT_EQ(request->GetResponseHeader("Content-Range"), "bytes 100-199/100000");
    EXPECT_EQ(request->Text(), Pattern(100000).substr(100, 100));
}

TEST_F(WebRequestTest, PostAndPutSendTheirBodies) {
    ScriptedHttpServer echo([](const ScriptedHttpServer::Request& r) {
        const std::string body =
            r.method + "|" + r.Header("Content-Type").value_or("<none>") + "|" + r.body;
        return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
            "200 OK", {"Content-Length: " + std::to_string(body.size())}, body)};
    });
    const std::string json = "{\"a\":1}";
    auto post =
        WebRequest::Post(echo.Url("/post"), std::vector<std::uint8_t>(json.begin(), json.end()),
                         "application/json;charset=utf-8");
    auto put = WebRequest::Put(echo.Url("/put"), {1, 2, 3}, "");
    auto empty = WebRequest::Post(echo.Url("/empty"), {}, "text/plain");
    post->Send();
    put->Send();
    empty->Send();
    ASSERT_TRUE(StepUntil([&] { return post->IsDone() && put->IsDone() && empty->IsDone(); }));
    EXPECT_EQ(post->Text(), "POST|application/json;charset=utf-8|{\"a\":1}");
    EXPECT_EQ(put->Text(), std::string("PUT|<none>|\x01\x02\x03"));
    EXPECT_EQ(empty->Text(), "POST|text/plain|");
}

TEST_F(WebRequestTest, UnreachableServerIsANetworkError) {
    auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x");
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_THAT(request->Error(), HasSubstr("onnect"));
    EXPECT_EQ(request->ResponseCode(), 0);
}

TEST_F(WebRequestTest, DroppedConnectionIsANetworkError) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, Pattern(600)), true};
    });
    auto request = WebRequest::Get(server.Url("/cut"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_THAT(request->Error(), HasSubstr("400 bytes remaining"));
    EXPECT_EQ(request->DownloadedBytes(), 600);
}

TEST_F(WebRequestTest, StreamingConsumerNeverHoldsTheWholeBody) {
    const std::size_t total = 32u << 20;
    const std::size_t limit = 1u << 20;
    auto request = WebRequest::Get(s_nginx->Url("/big.bin"));
    request->SetReceiveBufferLimit(limit);
    request->Send();
    EXPECT_THROW(request->SetReceiveBufferLimit(0), engine::InvalidOperationError);
    std::vector<std::uint8_t> chunk;
    std::size_t received = 0;
    std::size_t largest = 0;
    bool matches = true;
    const std::string expected = Pattern(total);
    float lastProgress = 0.0f;
    ASSERT_TRUE(StepUntil([&] {
        request->TakeReceivedData(chunk);
        matches = matches && std::equal(chunk.begin(), chunk.end(),
                                        expected.begin() + static_cast<std::ptrdiff_t>(received),
                                        [](std::uint8_t a, char b) {
                                            return a == static_cast<std::uint8_t>(b);
                                        });
        received += chunk.size();
        largest = std::max(largest, chunk.size());
        EXPECT_GE(request->DownloadProgress(), lastProgress);
        lastProgress = request->DownloadProgress();
        return request->IsDone() && request->ReceivedData().empty();
    }));
    EXPECT_TRUE(request->IsSuccess());
    EXPECT_EQ(received, total);
    EXPECT_TRUE(matches);
    EXPECT_EQ(request->DownloadedBytes(), static_cast<std::int64_t>(total));
    // At most the limit plus one read of libcurl's buffer waits in a frame.
    EXPECT_LE(largest, limit + static_cast<std::size_t>(WebRequest::Settings().receiveBufferBytes));
    EXPECT_GT(largest, 0u);
}

TEST_F(WebRequestTest, AbortStopsARunningTransfer) {
    auto request = WebRequest::Get(s_nginx->Url("/slow/data.bin"));
    request->Send();
    ASSERT_TRUE(StepUntil([&] { return request->DownloadedBytes() > 0; }));
    const int running = WebRequest::RunningCount();
    request->Abort();
    EXPECT_TRUE(request->IsDone());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_EQ(WebRequest::RunningCount(), running - 1);
    const std::int64_t received = request->DownloadedBytes();
    for (int i = 0; i < 5; ++i) {
        engine::Engine::Step(0.1f);
    }
    EXPECT_EQ(request->DownloadedBytes(), received);
    request->Release();
    EXPECT_TRUE(request->ReceivedData().empty());
    EXPECT_THROW(request->Send(), engine::InvalidOperationError);
}

TEST_F(WebRequestTest, FailReplacesTheOutcome) {
    auto request = WebRequest::Get(s_nginx->Url("/hello.txt"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    ASSERT_TRUE(request->IsSuccess());
    request->Fail("the body could not be stored");
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Error(), "the body could not be stored");
}

// --- time limits ---

struct LimitCase {
    const char* name;
    long totalTimeoutMs;
    long minAverageBytesPerSecond;
    std::size_t trickleBytes;  // every 50 ms
    const char* error;
};

class TimeLimit : public WebRequestTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TimeLimit, StopsATransferThatTrickles) {
    const LimitCase& c = GetParam();
    engine::WebRequestSettings settings = WebRequest::Settings();
    settings.totalTimeoutMs = c.totalTimeoutMs;
    settings.minAverageBytesPerSecond = c.minAverageBytesPerSecond;
    settings.minAverageAfterSeconds = 1;
    WebRequest::SetSettings(settings);
    // Every burst restarts libcurl's idle window: only the other two limits can end it.
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
        ScriptedHttpServer::Response response;
        response.bytes = ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000000"}, "");
        response.trickle = Pattern(1000000);
        response.trickleBytes = c.trickleBytes;
        response.trickleEveryMs = 50;
        return response;
    });
    auto request = WebRequest::Get(server.Url("/slow"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_TRUE(request->IsTimeout());
    EXPECT_THAT(request->Error(), HasSubstr(c.error));
    EXPECT_GT(request->DownloadedBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimeLimit,
    ::testing::Values(
        // 10 bytes every 50 ms: 200 bytes per second against a minimum of 1000.
        LimitCase{"MinimumAverageRate", 0, 1000, 10,
                  "less than the 1000 bytes per second required"},
        // Fast enough on average, but the whole transfer may take one second.
        LimitCase{"OverallLimit", 1000, 0, 200, "Operation timed out after"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WebRequestTest, OtherFailuresAreNoTimeOut) {
    auto missing = WebRequest::Get(s_nginx->Url("/missing.txt"));
    auto unreachable = WebRequest::Get(
        "http://127.0.0.1:" + std::to_string(brannic::test::FreeLoopbackPort()) + "/");
    missing->Send();
    unreachable->Send();
    ASSERT_TRUE(StepUntil([&] { return missing->IsDone() && unreachable->IsDone(); }));
    EXPECT_FALSE(missing->IsTimeout());
    EXPECT_FALSE(unreachable->IsTimeout());
    unreachable->Fail("replaced");
    EXPECT_FALSE(unreachable->IsTimeout());
}

// --- bodies kept in memory ---

struct BodyCase {
    const char* name;
    std::vector<std::string> headers;
    std::size_t size;
    bool succeeds;
    const char* error;
};

class BodyInMemory : public WebRequestTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyInMemory, IsCappedAndHeldInOneBufferOfItsSize) {
    const BodyCase& c = GetParam();
    engine::WebRequestSettings settings = WebRequest::Settings();
    settings.maxBodyBytes = 300000;
    WebRequest::SetSettings(settings);
    const std::string body = Pattern(c.size);
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{ScriptedHttpServer::Compose("200 OK", c.headers, body),
                                            true};
    });
    auto request = WebRequest::Get(server.Url("/body"));
    request->Send();
    ASSERT_TRUE(Finish(request));
    EXPECT_EQ(request->IsSuccess(), c.succeeds) << request->Error();
    EXPECT_THAT(request->Error(), HasSubstr(c.error));
    if (c.succeeds) {
        const std::vector<std::uint8_t>& data = request->ReceivedData();
        EXPECT_TRUE(
            std::equal(data.begin(), data.end(), body.begin(), body.end(),
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
        // No room left over from growing: the body was never copied into a larger buffer.
        EXPECT_EQ(data.capacity(), c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BodyInMemory,
    ::testing::Values(
        BodyCase{"AnnouncedWithinTheCap", {"Content-Length: 300000"}, 300000, true, ""},
        BodyCase{"UnannouncedWithinTheCap", {"Connection: close"}, 300000, true, ""},
        BodyCase{"AnnouncedBeyondTheCap",
                 {"Content-Length: 300001"},
                 300001,
                 false,
                 "announced 300001 bytes, more than the 300000 bytes a request keeps in memory"},
        BodyCase{"UnannouncedBeyondTheCap",
                 {"Connection: close"},
                 300001,
                 false,
                 "is longer than the 300000 bytes a request keeps in memory"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(WebRequestTest, CapLeavesHeadRequestsAndStreamingConsumersAlone) {
    engine::WebRequestSettings settings = WebRequest::Settings();
    settings.maxBodyBytes = 1000;
    WebRequest::SetSettings(settings);
    auto head = WebRequest::Head(s_nginx->Url("/data.bin"));
    auto streamed = WebRequest::Get(s_nginx->Url("/data.bin"));
    streamed->SetReceiveBufferLimit(64 * 1024);
    head->Send();
    streamed->Send();
    std::vector<std::uint8_t> chunk;
    std::size_t received = 0;
    ASSERT_TRUE(StepUntil([&] {
        streamed->TakeReceivedData(chunk);
        received += chunk.size();
        return head->IsDone() && streamed->IsDone() && streamed->ReceivedData().empty();
    }));
    EXPECT_TRUE(head->IsSuccess()) << head->Error();
    EXPECT_TRUE(streamed->IsSuccess()) << streamed->Error();
    EXPECT_EQ(received, 100000u);
}

TEST_F(WebRequestTest, HttpDatesParse) {
    EXPECT_EQ(WebRequest::ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(WebRequest::ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(WebRequest::ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    EXPECT_EQ(WebRequest::ParseHttpDate(""), std::nullopt);
    EXPECT_EQ(WebRequest::ParseHttpDate("yesterday-ish"), std::nullopt);
}

TEST_F(WebRequestTest, DroppedRequestRunsToTheEnd) {
    std::weak_ptr<WebRequest> watch;
    {
        auto request = WebRequest::Get(s_nginx->Url("/data.bin"));
        request->Send();
        watch = request;
    }
    ASSERT_FALSE(watch.expired());
    ASSERT_TRUE(StepUntil([&] { return watch.expired(); }));
    EXPECT_TRUE(s_nginx->WaitForAccessLogLine("GET /data.bin \"-\" 200 100000"));
}

class Fetcher : public engine::Behaviour {
public:
    std::string url;
    std::vector<std::string> journal;

protected:
    void Start() override { StartCoroutine(Fetch()); }

private:
    engine::Generator Fetch() {
        auto request = WebRequest::Get(url);
        request->Send();
        journal.push_back("sent");
        co_yield request;
        journal.push_back(request->IsSuccess() ? "done:" + request->Text() : "failed");
    }
};

TEST_F(WebRequestTest, RoutineWaitsForTheRequest) {
    auto go = engine::GameObject::Create("fetcher");
    auto fetcher = go->AddComponent<Fetcher>();
    fetcher->url = s_nginx->Url("/hello.txt");
    ASSERT_TRUE(StepUntil([&] { return fetcher->journal.size() == 2; }, 500));
    EXPECT_EQ(fetcher->journal[0], "sent");
    EXPECT_EQ(fetcher->journal[1], "done:hello, world\n");
}

TEST_F(WebRequestTest, LocalFilesReadTheSameWay) {
    auto request = WebRequest::Get("file://" + s_root->Path() + "/hello.txt");
    auto path = WebRequest::Get(*s_root / "hello.txt");
    auto part = WebRequest::Get(*s_root / "data.bin");
    part->SetRequestHeader("Range", "bytes=400-1000");
    auto head = WebRequest::Head(*s_root / "data.bin");
    auto missing = WebRequest::Get(*s_root / "nope.txt");
    for (auto* r : {&request, &path, &part, &head, &missing}) {
        (*r)->Send();
    }
    ASSERT_TRUE(StepUntil([&] {
        return request->IsDone() && path->IsDone() && part->IsDone() && head->IsDone() &&
               missing->IsDone();
    }));
    EXPECT_EQ(request->Text(), "hello, world\n");
    EXPECT_EQ(path->Text(), "hello, world\n");
    EXPECT_EQ(part->Text(), Pattern(100000).substr(400, 601));
    EXPECT_EQ(head->GetResponseHeader("Content-Length"), "100000");
    EXPECT_TRUE(head->ReceivedData().empty());
    EXPECT_TRUE(missing->IsNetworkError());
    EXPECT_EQ(missing->Error(), "Couldn't open file " + (*s_root / "nope.txt"));
}

TEST_F(WebRequestTest, ManyRequestsAtOnce) {
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 200; ++i) {
        requests.push_back(WebRequest::Get(s_nginx->Url("/many/" + std::to_string(i))));
        requests.back()->Send();
    }
    EXPECT_EQ(WebRequest::RunningCount(), 200);
    ASSERT_TRUE(StepUntil([&] {
        return std::all_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r->IsDone(); });
    }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(requests[static_cast<std::size_t>(i)]->IsSuccess());
        EXPECT_EQ(requests[static_cast<std::size_t>(i)]->Text(),
                  Pattern(2000, static_cast<unsigned>(i)));
    }
    EXPECT_EQ(WebRequest::RunningCount(), 0);
    EXPECT_FALSE(WebRequest::WaitForActivity(1000));  // nothing to wait for: answers at once
}

TEST_F(WebRequestTest, ConnectionsAreKeptAndReused) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 2"}, "ok")};
    });
    for (int i = 0; i < 20; ++i) {
        auto request = WebRequest::Get(server.Url("/r" + std::to_string(i)));
        request->Send();
        ASSERT_TRUE(Finish(request));
        ASSERT_TRUE(request->IsSuccess());
    }
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(WebRequestTest, ConnectionsPerHostAreLimited) {
    engine::WebRequestSettings settings = WebRequest::Settings();
    const engine::WebRequestSettings original = settings;
    settings.maxHostConnections = 2;
    WebRequest::SetSettings(settings);
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 2"}, "ok")};
    });
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (int i = 0; i < 10; ++i) {
        requests.push_back(WebRequest::Get(server.Url("/r" + std::to_string(i))));
        requests.back()->Send();
    }
    const bool finished = StepUntil([&] {
        return std::all_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r->IsDone(); });
    });
    WebRequest::SetSettings(original);
    ASSERT_TRUE(finished);
    EXPECT_LE(server.Connections(), 2);
    EXPECT_EQ(server.Requests().size(), 10u);
}

}  // namespace
}  // namespace brannic::test
