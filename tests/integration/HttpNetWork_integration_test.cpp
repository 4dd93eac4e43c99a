// HttpNetWork against nginx, a server of our own (echo, error statuses with bodies, chunked
// answers, a short body, a stalled answer), nginx over HTTPS with a certificate of a test
// authority, and a port where nothing listens: every operation's success and failure, the
// way requests are built, time-outs, encodings, and the frame-stepped routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/JpegFormat.h"
#include "engine/core/Log.h"
#include "engine/core/PngFormat.h"
#include "net/HttpNetWork.h"

namespace brannic::test {
namespace {

using ::testing::HasSubstr;
using Bytes = HttpNetWork::Bytes;

class RoutineHost : public engine::Behaviour {};

class HttpNetWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_files = new testsupport::TempDir("brannic-http-files");
        const std::string root = s_files->Path();
        testsupport::WriteText(root + "/hello.txt", "hello, world\n");
        testsupport::WriteText(root + "/data.bin", Noise(70000));
        testsupport::WriteText(root + "/empty.txt", "");
        const auto png = engine::PngFormat::Encode(
            7, 5, std::vector<engine::Color32>(35, engine::Color32(10, 20, 30)));
        testsupport::WriteText(root + "/image.png", std::string(png.begin(), png.end()));
        const auto jpeg = engine::JpegFormat::Encode(
            9, 4, std::vector<engine::Color32>(36, engine::Color32(200, 20, 30)));
        testsupport::WriteText(root + "/photo.jpg", std::string(jpeg.begin(), jpeg.end()));
        s_nginx = new NginxServer(root);
        s_nginx->Start();
        s_echo = new ScriptedHttpServer(&EchoAnswer);
        s_certificates = new testsupport::TempDir("brannic-http-tls");
        const TestCertificates tls = MakeTestCertificates(s_certificates->Path());
        s_caFile = tls.caFile;
        s_https = new NginxServer(root);
        s_https->EnableTls(tls.certificateFile, tls.keyFile);
        s_https->Start();
    }
    static void TearDownTestSuite() {
        delete s_https;
        delete s_echo;
        delete s_nginx;
        delete s_certificates;
        delete s_files;
    }
    void SetUp() override {
        engine::Engine::Reset();
        m_settings = engine::WebRequest::Settings();
        m_log = std::make_unique<engine::ScopedLogCapture>();
        m_http = std::make_shared<HttpNetWork>();
    }
    void TearDown() override {
        m_log.reset();
        StepUntil([] { return engine::WebRequest::RunningCount() == 0; });
        engine::WebRequest::SetSettings(m_settings);
        engine::Engine::Reset();
    }

    static std::string Refused(const std::string& path = "/x") {
        return "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + path;
    }
    int Lines(engine::LogLevel level, const std::string& text) const {
        return m_log->Sink().Count(level, text);
    }
    // Runs a routine on a component of its own until it ends.
    static void Run(std::unique_ptr<engine::Routine> routine) {
        auto host = engine::GameObject::Create("Routines")->AddComponent<RoutineHost>();
        std::shared_ptr<engine::Coroutine> co = host->StartCoroutine(std::move(routine));
        ASSERT_TRUE(co);
        EXPECT_TRUE(StepUntil([&] { return co->IsFinished(); }));
    }

    static inline testsupport::TempDir* s_files = nullptr;
    static inline testsupport::TempDir* s_certificates = nullptr;
    static inline NginxServer* s_nginx = nullptr;
    static inline NginxServer* s_https = nullptr;
    static inline ScriptedHttpServer* s_echo = nullptr;
    static inline std::string s_caFile;
    engine::WebRequestSettings m_settings;
    std::unique_ptr<engine::ScopedLogCapture> m_log;
    std::shared_ptr<HttpNetWork> m_http;
};

TEST_F(HttpNetWorkTest, SharedInstanceAppliesTheProcessWideSettings) {
    EXPECT_EQ(m_http->ConnectTimeOut, 5);
    EXPECT_EQ(m_http->ReadTimeOut, 5);
    auto shared = HttpNetWork::getInstance();
    EXPECT_EQ(HttpNetWork::getInstance(), shared);
    EXPECT_EQ(HttpNetWork::instance, shared);
    EXPECT_TRUE(HttpNetWork::ServicePointChecked());
    EXPECT_EQ(engine::WebRequest::Settings().maxHostConnections, 512);
    EXPECT_EQ(HttpNetWork::_cMaxConnectionLimit, 512);
}

TEST_F(HttpNetWorkTest, RequestsUseTheirOwnConnectionAndSendNoExpect) {
    HttpNetWork::getInstance();
    const int before = s_echo->Connections();
    std::vector<std::string> calledWith;
    const Bytes big(2 << 20, 'b');  // large enough for libcurl to ask for 100-continue itself
    const auto text = m_http->HttpWebSend(
        s_echo->Url("/echo/send"), big, "the/file",
        [&](const std::string& f) { calledWith.push_back(f); }, "POST", "application/x-test");
    ASSERT_TRUE(text);
    EXPECT_EQ(calledWith, std::vector<std::string>{"the/file"});
    EXPECT_THAT(*text, HasSubstr("POST /echo/send\n"));
    EXPECT_THAT(*text, HasSubstr("Content-Type: application/x-test\n"));
    EXPECT_THAT(*text, HasSubstr("Connection: close\n"));
    EXPECT_THAT(*text, ::testing::Not(HasSubstr("Expect")));
    EXPECT_EQ(EchoedBody(*text).size(), big.size());
    ASSERT_TRUE(m_http->GetHttpResponse(s_echo->Url("/echo/get"), "text/plain"));
    EXPECT_EQ(s_echo->Connections(), before + 2) << "no connection is reused";
}

TEST_F(HttpNetWorkTest, TextOperationsAnswerBodiesAndReportFailuresAsNone) {
    EXPECT_EQ(m_http->GetHttpResponse(s_nginx->Url("/hello.txt"), "text/plain"), "hello, world\n");
    EXPECT_EQ(m_http->GetReturnUrl(s_echo->Url("/chunked"), "", "GET"), "hello world");
    EXPECT_EQ(m_http->GetReturnUrl(s_echo->Url("/bom/utf16le"), "", "GET"), "h\xC3\xA9llo");
    EXPECT_EQ(m_http->GetHttpResponseData(s_echo->Url("/echo/d"), "", 2000)->substr(0, 10),
              "GET /echo/");

    const std::string missing = s_nginx->Url("/missing.txt");
    EXPECT_EQ(m_http->GetHttpResponse(missing, "text/plain"), std::nullopt);
    EXPECT_EQ(
        Lines(engine::LogLevel::Info, "无法链接Wed服务器HTTP/1.1 404 Not Foundurl:" + missing), 1);
    const std::string shortBody = s_echo->Url("/short");
    EXPECT_EQ(m_http->GetReturnUrl(shortBody, "", "GET"), std::nullopt);
    EXPECT_TRUE(m_log->Sink().Contains("url:" + shortBody));
    const std::string refused = Refused();
    EXPECT_EQ(m_http->GetHttpResponseData(refused, "", 1000), std::nullopt);
    EXPECT_TRUE(m_log->Sink().Contains("url:" + refused));

    // Before anything is sent: raised.
    for (const char* url : {"not a url", "ftp://127.0.0.1/x", "file:///etc/hostname", ""}) {
        EXPECT_THROW(m_http->GetHttpResponse(url, ""), engine::ArgumentError) << url;
    }
    EXPECT_THROW(m_http->GetReturnUrl(s_echo->Url("/echo"), "", "BAD METHOD"),
                 engine::ArgumentError);
    EXPECT_THROW(m_http->GetHttpResponseData(s_echo->Url("/echo"), "", -5), engine::ArgumentError);
}

TEST_F(HttpNetWorkTest, HttpWebSendLogsErrorBodiesAndCallsBackOnlyOnSuccess) {
    int calls = 0;
    const auto count = [&](const std::string&) { ++calls; };
    EXPECT_EQ(m_http->HttpWebSend(s_echo->Url("/status/500"), Bytes{'x'}, "f", count, "POST", ""),
              std::nullopt);
    EXPECT_EQ(Lines(engine::LogLevel::Error, "status 500 body"), 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(m_http->HttpWebSend(Refused(), Bytes{'x'}, "f", count, "POST", ""), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(calls, 0);
    EXPECT_THROW(m_http->HttpWebSend(s_echo->Url("/echo"), Bytes{'x'}, "f", nullptr, "POST", ""),
                 engine::ArgumentNullError);
    EXPECT_THROW(m_http->HttpWebSend(s_echo->Url("/echo"), Bytes{'x'}, "f", count, "GET", ""),
                 engine::ArgumentError);
    // Callback errors reach the caller.
    EXPECT_THROW(m_http->HttpWebSend(
                     s_echo->Url("/echo"), Bytes{'x'}, "f",
                     [](const std::string&) { throw engine::Error("cb"); }, "PUT", ""),
                 engine::Error);
}

TEST_F(HttpNetWorkTest, StalledAnswersEndAtTheTimeOuts) {
    m_http->ConnectTimeOut = 1;
    m_http->ReadTimeOut = 1;
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        std::optional<std::string> answer;
        switch (i) {
            case 0:
                answer = m_http->GetReturnUrl(s_echo->Url("/stall"), "", "GET");
                break;
            case 1:
                answer = m_http->GetHttpResponseData(s_echo->Url("/stall"), "", 400);
                break;
            default:
                answer = m_http->PostWebRequestData(s_echo->Url("/stall"), Bytes{'p'}, "POST", "",
                                                    std::nullopt, 400);
                break;
        }
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(answer, std::nullopt) << i;
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << i;
    }
    EXPECT_TRUE(m_log->Sink().Contains("timed out"));
}

TEST_F(HttpNetWorkTest, PostsSendTheirBodyAndAtMostTheOneExtraHeader) {
    const auto plain = m_http->PostWebRequestData(s_echo->Url("/echo/p"), Bytes{'a', 'b'}, "POST",
                                                  "text/plain", std::nullopt, 2000);
    const auto extra = m_http->PostWebRequestData(s_echo->Url("/echo/p"), Bytes{'a', 'b'}, "POST",
                                                  "text/plain", "X-Token: abc", 2000);
    ASSERT_TRUE(plain && extra);
    std::vector<std::string> withExtra = EchoedHeaderNames(*plain);
    withExtra.push_back("X-Token");
    std::vector<std::string> got = EchoedHeaderNames(*extra);
    std::sort(withExtra.begin(), withExtra.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, withExtra);
    EXPECT_THAT(*extra, HasSubstr("X-Token: abc\n"));
    EXPECT_THAT(*plain, HasSubstr("Content-Length: 2\n"));
    EXPECT_EQ(EchoedBody(*plain), "ab");

    const std::size_t requests = s_echo->Requests().size();
    for (const char* bad : {"no colon", ": empty name", "Bad Name: x", "X: a\r\nInjected: y"}) {
        EXPECT_THROW(
            m_http->PostWebRequestData(s_echo->Url("/echo"), Bytes{'a'}, "POST", "", bad, 2000),
            engine::ArgumentError)
            << bad;
    }
    EXPECT_EQ(s_echo->Requests().size(), requests) << "nothing was sent";

    // Texts are encoded by name before they go.
    const auto gb = m_http->PostWebRequest(s_echo->Url("/echo/e"), "\xE4\xB8\xAD", "POST", "",
                                           "gb2312", std::nullopt, 2000);
    ASSERT_TRUE(gb);
    EXPECT_EQ(s_echo->Requests().back().body, "\xD6\xD0");
    EXPECT_THROW(m_http->PostWebRequest(s_echo->Url("/echo"), "x", "POST", "", "klingon",
                                        std::nullopt, 2000),
                 engine::ArgumentError);
    // Failures of the exchange are values.
    EXPECT_EQ(m_http->PostWebRequestData(s_echo->Url("/status/404"), Bytes{'a'}, "POST", "",
                                         std::nullopt, 2000),
              std::nullopt);
    EXPECT_EQ(Lines(engine::LogLevel::Info,
                    "无法链接Wed服务器HTTP/1.1 404 Status 404url:" + s_echo->Url("/status/404")),
              1);
}

TEST_F(HttpNetWorkTest, BytesAreTheWholeBodyAndAShortBodyIsAFailure) {
    const auto bytes = m_http->GetHttpDown(s_nginx->Url("/data.bin"), "");
    ASSERT_TRUE(bytes);
    const std::string expected = Noise(70000);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    const auto chunked = m_http->GetReturnByte(s_echo->Url("/chunked"), "", "GET");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(std::string(chunked->begin(), chunked->end()), "hello world");
    EXPECT_EQ(m_http->GetReturnByte(s_nginx->Url("/empty.txt"), "", "GET"), Bytes{});

    // A declared length is no allocation: what arrives is all that is held.
    EXPECT_EQ(m_http->GetReturnByte(s_echo->Url("/liar"), "", "GET"), std::nullopt);
    EXPECT_EQ(m_http->GetReturnByte(s_echo->Url("/short"), "", "GET"), std::nullopt);
    const auto lines = m_log->Sink().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back().text, ::testing::StartsWith("无法链接Wed服务器"));
    EXPECT_THAT(lines.back().text, ::testing::Not(HasSubstr("url:")));
    EXPECT_EQ(m_http->GetHttpDown(s_nginx->Url("/missing"), ""), std::nullopt);
    EXPECT_EQ(Lines(engine::LogLevel::Info, "无法链接Wed服务器HTTP/1.1 404 Not Found"), 1);

    // The body kept in memory is bounded.
    engine::WebRequestSettings small = m_settings;
    small.maxBodyBytes = 1000;
    engine::WebRequest::SetSettings(small);
    EXPECT_EQ(m_http->GetHttpDown(s_nginx->Url("/data.bin"), ""), std::nullopt);
    EXPECT_TRUE(m_log->Sink().Contains("longer than the 1000 bytes"));
}

TEST_F(HttpNetWorkTest, HttpsNeedsACertificateThatVerifies) {
    const std::string url = s_https->Url("/hello.txt");
    EXPECT_EQ(m_http->GetHttpResponse(url, ""), std::nullopt);
    EXPECT_TRUE(m_log->Sink().Contains("certificate")) << "refused by the system's authorities";
    engine::WebRequestSettings trusting = m_settings;
    trusting.caFile = s_caFile;
    engine::WebRequest::SetSettings(trusting);
    EXPECT_EQ(m_http->GetHttpResponse(url, ""), "hello, world\n");
    // The name must match too: "localhost" is not in the certificate.
    const std::string byName =
        "https://localhost:" + std::to_string(s_https->Port()) + "/hello.txt";
    EXPECT_EQ(m_http->GetHttpResponse(byName, ""), std::nullopt);
}

TEST_F(HttpNetWorkTest, PutOperationsForwardWhatTheyHaveAndNothingElse) {
    int calls = 0;
    const auto count = [&](const std::string&) { ++calls; };
    std::size_t requests = s_echo->Requests().size();
    m_http->PutDownloadFile(s_nginx->Url("/hello.txt"), s_echo->Url("/echo/put"), "f", count, "PUT",
                            "text/xml");
    ASSERT_EQ(s_echo->Requests().size(), requests + 1);
    EXPECT_EQ(s_echo->Requests().back().method, "PUT");
    EXPECT_EQ(s_echo->Requests().back().body, "hello, world\n");
    EXPECT_EQ(calls, 1);
    m_http->PutDownloadFile(s_nginx->Url("/missing"), s_echo->Url("/echo/put"), "f", count, "PUT",
                            "");
    m_http->PutDownloadFile(s_nginx->Url("/empty.txt"), s_echo->Url("/echo/put"), "f", count, "PUT",
                            "");
    m_http->PutMessageFile(s_echo->Url("/echo/m/"), "name.txt", "", count, "POST", "");
    EXPECT_EQ(s_echo->Requests().size(), requests + 1) << "nothing more was sent";
    m_http->PutMessageFile(s_echo->Url("/echo/m/"), "name.txt", "\xE6\x96\x87", count, "POST",
                           "text/plain");
    ASSERT_EQ(s_echo->Requests().size(), requests + 2);
    EXPECT_EQ(s_echo->Requests().back().target, "/echo/m/name.txt");
    EXPECT_EQ(s_echo->Requests().back().body, "\xE6\x96\x87");
    EXPECT_EQ(calls, 2);
}

// Days from 0001-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromYearOne(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = y / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306;  // 0000-03-01 based, moved to 0001-01-01
}

TEST_F(HttpNetWorkTest, TimeStampCountsLocalMillisecondsSinceYearOne) {
    const std::time_t now = std::time(nullptr);
    const std::int64_t stamp = m_http->GetTimeStamp();
    std::tm local{};
    localtime_r(&now, &local);
    const std::int64_t expected =
        (DaysFromYearOne(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) *
        1000;
    EXPECT_GE(stamp, expected);
    EXPECT_LT(stamp, expected + 2000);
    EXPECT_LE(stamp, m_http->GetTimeStamp());
}

TEST_F(HttpNetWorkTest, DownloadRoutineHandsOverBytesOrLogs) {
    std::vector<Bytes> got;
    Run(m_http->WWWDownloadFile(s_nginx->Url("/hello.txt"),
                                [&](const Bytes& b) { got.push_back(b); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::string(got[0].begin(), got[0].end()), "hello, world\n");
    const std::string missing = s_nginx->Url("/missing");
    Run(m_http->WWWDownloadFile(missing, [&](const Bytes& b) { got.push_back(b); }));
    EXPECT_EQ(Lines(engine::LogLevel::Error, "下载报错:" + missing + ":HTTP/1.1 404 Not Found"), 1);
    const std::string refused = Refused();
    Run(m_http->WWWDownloadFile(refused, [&](const Bytes& b) { got.push_back(b); }));
    EXPECT_TRUE(m_log->Sink().Contains("下载报错:" + refused + ":"));
    EXPECT_EQ(got.size(), 1u);
    // An empty address ends at once.
    auto routine = m_http->WWWDownloadFile("", [&](const Bytes& b) { got.push_back(b); });
    EXPECT_FALSE(routine->Step());
}

TEST_F(HttpNetWorkTest, UploadRoutineCallsBackUnlessTheNetworkFailed) {
    int calls = 0;
    Run(m_http->UploadFile(
        s_echo->Url("/echo/up"), Bytes{'u', 'p'}, [&] { ++calls; }, "PATCH", "application/x-up"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s_echo->Requests().back().method, "PATCH");
    EXPECT_EQ(s_echo->Requests().back().body, "up");
    EXPECT_EQ(s_echo->Requests().back().Header("Content-Type"), "application/x-up");
    Run(m_http->UploadFile(
        s_echo->Url("/status/404"), Bytes{'u'}, [&] { ++calls; }, "POST", ""));
    EXPECT_EQ(calls, 2) << "an error status is no network failure";
    const std::string refused = Refused();
    Run(m_http->UploadFile(
        refused, Bytes{'u'}, [&] { ++calls; }, "POST", ""));
    Run(m_http->UploadFile(
        s_echo->Url("/echo"), Bytes{'u'}, [&] { ++calls; }, "NOT A METHOD", ""));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(m_log->Sink().Contains("上传报错:" + refused + ":"));
    EXPECT_TRUE(m_log->Sink().Contains("is not an HTTP method"));
    EXPECT_FALSE(m_http
                     ->UploadFile(
                         "", Bytes{'u'}, [&] { ++calls; }, "POST", "")
                     ->Step());
}

TEST_F(HttpNetWorkTest, TextureRoutineDecodesPngAndJpeg) {
    struct Case {
        std::string url;
        bool flag;
        int width;  // 0: no texture
        int height;
    };
    for (const Case& c :
         {Case{s_nginx->Url("/image.png"), true, 7, 5},
          Case{s_nginx->Url("/photo.jpg"), true, 9, 4},
          Case{s_nginx->Url("/hello.txt"), true, 0, 0},
          Case{s_nginx->Url("/missing.png"), true, 0, 0}, Case{Refused("/x.png"), false, 0, 0}}) {
        bool called = false;
        bool flag = !c.flag;
        std::shared_ptr<engine::Texture2D> texture;
        Run(m_http->DownloadTextureFile(
            c.url,
            [&](bool f, std::shared_ptr<engine::Texture2D> t) {
                called = true;
                flag = f;
                texture = std::move(t);
            },
            "GET", "image/png"));
        EXPECT_TRUE(called) << c.url;
        EXPECT_EQ(flag, c.flag) << c.url;
        EXPECT_EQ(texture ? texture->Width() : 0, c.width) << c.url;
        EXPECT_EQ(texture ? texture->Height() : 0, c.height) << c.url;
    }
}

}  // namespace
}  // namespace brannic::test
