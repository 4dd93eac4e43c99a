// The download manager against a real nginx (ranges, status codes, keep-alive, slow
// transfers) and a scripted server (broken and lying answers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "NginxServer.h"
#include "ScriptedHttpServer.h"
#include "support/FileFaults.h"
#include "update/DownloadTestSupport.h"

namespace brannic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DownloadIntegrationTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        WriteFile(m_root / "f.bin", Pattern(1000));
        WriteFile(m_root / "a/b.txt", "slashes");
        WriteFile(m_root / "big.bin", Pattern(1u << 20));
        for (const char* name : {"A", "B", "C"}) {
            WriteFile(m_root / name, name);
        }
        m_nginx = std::make_unique<NginxServer>(m_root.Path());
        m_nginx->AddLocation("/slow/", "limit_rate 16k; alias ROOT/;");
        m_nginx->Start();
    }
    void TearDown() override {
        DownloadTest::TearDown();
        m_nginx.reset();
    }

    // Access log lines without the HEAD requests, once the log holds `total` lines.
    std::vector<std::string> Gets(std::size_t total) const {
        std::vector<std::string> lines;
        for (const auto& line : m_nginx->WaitForAccessLog(total)) {
            if (line.rfind("GET ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    TempDir m_root;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(DownloadIntegrationTest, ResumeAsksForTheRestWithARangeAndAppends) {
    const std::string target = m_dir / "save/f.bin";
    WriteFile(target, Pattern(1000).substr(0, 400));
    Manager().RequestUWRFile(m_nginx->Url("/f.bin"), Record("f"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), Pattern(1000));
    EXPECT_THAT(m_nginx->WaitForAccessLog(2),
                ElementsAre("HEAD /f.bin \"-\" 200 0", "GET /f.bin \"bytes=400-1000\" 206 600"));
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back().channel, 1);
    EXPECT_FLOAT_EQ(m_progress.back().progress, 1.0f);
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info,
                                 "Download File " + m_nginx->Url("/f.bin") + " ok. cdCount:1"),
              1);
}

TEST_F(DownloadIntegrationTest, FreshStreamedDownloadAsksFromZero) {
    const std::string target = m_dir / "save/big.bin";
    Manager().RequestUWRFile(m_nginx->Url("/big.bin"), Record("big"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), Pattern(1u << 20));
    EXPECT_THAT(Gets(2), ElementsAre("GET /big.bin \"bytes=0-1048576\" 206 1048576"));
}

struct NotFoundCase {
    const char* name;
    bool streamed;
};

class NotFound : public DownloadIntegrationTest,
                 public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(NotFound, CallsBackFalseAndLogsTheCode) {
    const std::string url = m_nginx->Url("/missing.bin");
    const std::string target = m_dir / "save/missing.bin";
    Manager().RequestUWRFile(url, Record("404"), GetParam().streamed ? target : "");
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_EQ(m_calls[0].responseCode, 404);
    EXPECT_EQ(
        m_log.Sink().Count(engine::LogLevel::Info,
                           "Download File " + url + " error: HTTP/1.1 404 Not Found 404 count: 1"),
        1);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Manager().currCount, 0);
    for (const auto& progress : m_progress) {
        EXPECT_LT(progress.progress, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NotFound,
                         ::testing::Values(NotFoundCase{"InMemory", false},
                                           NotFoundCase{"Streamed", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadIntegrationTest, TwoRequestsForOneAddressShareOneTransfer) {
    const std::string base = m_nginx->Url("/");
    Manager().RequestUWRFile(base + "a\\b.txt", Record("first"));
    Manager().RequestUWRFile(base + "a/b.txt", Record("second"));
    ASSERT_TRUE(StepUntilCalls(2));
    EXPECT_THAT(CallOrder(), ElementsAre("first", "second"));
    EXPECT_EQ(m_calls[0].body, "slashes");
    EXPECT_EQ(m_calls[1].body, "slashes");
    EXPECT_THAT(Gets(1), ElementsAre("GET /a/b.txt \"-\" 200 7"));
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info,
                                 "Download File " + base + "a/b.txt ok. cdCount:2"),
              1);
}

TEST_F(DownloadIntegrationTest, WithALimitOfOneTheNewestWaitingRequestGoesNext) {
    SetLimits(1);
    UG_DownLoadManager::ResetInstance();
    for (const char* name : {"A", "B", "C"}) {
        Manager().RequestUWRFile(m_nginx->Url(std::string("/") + name), Record(name));
    }
    EXPECT_EQ(Manager().currCount, 1);
    ASSERT_TRUE(StepUntilCalls(3));
    EXPECT_THAT(CallOrder(), ElementsAre("A", "C", "B"));
    EXPECT_THAT(Gets(3),
                ElementsAre("GET /A \"-\" 200 1", "GET /C \"-\" 200 1", "GET /B \"-\" 200 1"));
}

TEST_F(DownloadIntegrationTest, ClearAllDoanloadWhileTransfersRun) {
    for (const char* name : {"one", "two", "three"}) {
        Manager().RequestUWRFile(m_nginx->Url("/slow/big.bin?") + name, Record(name),
                                 m_dir / (std::string("save/") + name));
    }
    Manager().RequestUWRFile(m_nginx->Url("/slow/big.bin?memory"), Record("memory"));
    // Every streamed task has bytes on disk: all transfers are under way.
    ASSERT_TRUE(StepUntil([&] {
        for (const char* name : {"one", "two", "three"}) {
            auto* task = Manager().GetDownloadTask(m_nginx->Url("/slow/big.bin?") + name);
            if (task == nullptr || task->currLength == 0) {
                return false;
            }
        }
        return true;
    }));
    ASSERT_TRUE(m_calls.empty());
    Manager().ClearAllDoanload();
    EXPECT_EQ(Manager().currCount, 0);
    EXPECT_EQ(Manager().TaskCount(), 0u);
    EXPECT_EQ(engine::WebRequest::RunningCount(), 0);
    m_progress.clear();
    for (int i = 0; i < 20; ++i) {
        engine::WebRequest::WaitForActivity(10);
        Frame();
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_progress.empty());
    // What arrived stays on disk and is resumed by the next request.
    const auto kept = std::filesystem::file_size(m_dir / "save/one");
    EXPECT_GT(kept, 0u);
    Manager().RequestUWRFile(m_nginx->Url("/big.bin"), Record("resumed"), m_dir / "save/one");
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(m_dir / "save/one"), Pattern(1u << 20));
    EXPECT_TRUE(m_nginx->WaitForAccessLogLine("GET /big.bin \"bytes=" + std::to_string(kept) +
                                              "-1048576\" 206 " +
                                              std::to_string((1u << 20) - kept)));
}

// --- broken and lying servers ---

// Serves one 1000-byte file truthfully to HEAD and as the case says to GET.
struct BrokenCase {
    const char* name;
    // The GET answer for a request asking from `from`.
    std::string (*get)(std::int64_t from, const std::string& file);
    bool closeAfterGet;
    const char* error;      // part of the error text the callback sees
    std::size_t bytesKept;  // file length after the failure (at most that when not exact)
    bool exact;
};

std::int64_t RangeStart(const ScriptedHttpServer::Request& request) {
    const auto range = request.Header("Range");
    return range ? std::stoll(range->substr(6)) : 0;
}

const BrokenCase BROKEN_CASES[] = {
    {"DropsTheConnectionMidBody",
     [](std::int64_t from, const std::string& file) {
         return ScriptedHttpServer::Compose(
             "206 Partial Content",
             {"Content-Length: " + std::to_string(1000 - from),
              "Content-Range: bytes " + std::to_string(from) + "-999/1000"},
             file.substr(static_cast<std::size_t>(from), 600));
     },
     true, "bytes remaining to read", 600, true},
    {"ShortBodyWithALyingContentLength",
     [](std::int64_t from, const std::string& file) {
         return ScriptedHttpServer::Compose(
             "206 Partial Content",
             {"Content-Length: 500", "Content-Range: bytes " + std::to_string(from) + "-" +
                                         std::to_string(from + 499) + "/1000"},
             file.substr(static_cast<std::size_t>(from), 500));
     },
     false, "incomplete download", 500, true},
    {"TotalDiffersFromTheHead",
     [](std::int64_t from, const std::string& file) {
         return ScriptedHttpServer::Compose(
             "206 Partial Content",
             {"Content-Length: 1000", "Content-Range: bytes " + std::to_string(from) + "-999/2000"},
             file);
     },
     false, "unexpected Content-Range", 0, true},
    {"RangeStartsElsewhere",
     [](std::int64_t, const std::string& file) {
         return ScriptedHttpServer::Compose(
             "206 Partial Content", {"Content-Length: 1000", "Content-Range: bytes 0-999/1000"},
             file);
     },
     false, "unexpected Content-Range", 300, true},
    {"WholeFileOfAnotherLength",
     [](std::int64_t, const std::string& file) {
         return ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1500"},
                                            file + file.substr(0, 500));
     },
     false, "announced 1500 bytes for a file of 1000 bytes", 0, true},
    {"ChunkedBodyLongerThanAnnounced",
     [](std::int64_t, const std::string& file) {
         return ScriptedHttpServer::Compose(
             "200 OK", {"Transfer-Encoding: chunked"},
             "5dc\r\n" + file + file.substr(0, 500) + "\r\n0\r\n\r\n");
     },
     false, "more than the 1000 bytes announced", 1000, false},
};

class BrokenServer : public DownloadIntegrationTest,
                     public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenServer, IsNeverReportedAsComplete) {
    const BrokenCase& c = GetParam();
    const std::string file = Pattern(1000);
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{
                ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, "")};
        }
        return ScriptedHttpServer::Response{c.get(RangeStart(request), file), c.closeAfterGet};
    });
    const std::string target = m_dir / "save/file.bin";
    if (std::string(c.name) == "RangeStartsElsewhere") {
        WriteFile(target, file.substr(0, 300));
    }
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("broken"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr(c.error));
    EXPECT_TRUE(m_log.Sink().Contains("Download File " + server.Url("/file.bin") + " error: "));
    for (const auto& progress : m_progress) {
        EXPECT_NE(progress.channel, 1);
    }
    // Only file bytes that were asked for were written.
    const std::string kept = ReadFile(target);
    if (c.exact) {
        EXPECT_EQ(kept.size(), c.bytesKept);
    } else {
        EXPECT_LE(kept.size(), c.bytesKept);
    }
    EXPECT_EQ(kept, file.substr(0, kept.size()));
    EXPECT_EQ(Manager().currCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenServer, ::testing::ValuesIn(BROKEN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadIntegrationTest, DropThroughNginxThenResumeCompletes) {
    const std::string file = Pattern(1000);
    std::atomic<int> gets{0};
    ScriptedHttpServer upstream([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{
                ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, "")};
        }
        const std::int64_t from = RangeStart(request);
        const std::size_t send = ++gets == 1 ? 600 : 1000;
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose(
                "206 Partial Content",
                {"Content-Length: " + std::to_string(1000 - from),
                 "Content-Range: bytes " + std::to_string(from) + "-999/1000"},
                file.substr(static_cast<std::size_t>(from), send)),
            true};
    });
    NginxServer front(m_root.Path());
    front.AddProxyLocation("/up/", upstream.Port());
    front.Start();
    const std::string url = front.Url("/up/file.bin");
    const std::string target = m_dir / "save/file.bin";
    Manager().RequestUWRFile(url, Record("first"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), file.substr(0, 600));
    Manager().RequestUWRFile(url, Record("second"), target);
    ASSERT_TRUE(StepUntilCalls(2));
    EXPECT_TRUE(m_calls[1].isDone);
    EXPECT_EQ(ReadFile(target), file);
    const auto requests = upstream.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].Header("Range"), "bytes=600-1000");
}

TEST_F(DownloadIntegrationTest, InMemoryBodyCutShortFails) {
    ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, Pattern(600)), true};
    });
    Manager().RequestUWRFile(server.Url("/list.xml"), Record("cut"));
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr("bytes remaining to read"));
    for (const auto& progress : m_progress) {
        EXPECT_LT(progress.progress, 1.0f);
    }
}

TEST_F(DownloadIntegrationTest, ServerIgnoringTheRangeIsWrittenFromTheStart) {
    const std::string file = Pattern(1000);
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{
                ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, "")};
        }
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, file)};
    });
    const std::string target = m_dir / "save/file.bin";
    WriteFile(target, file.substr(0, 400));
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("whole"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), file);
    EXPECT_TRUE(m_log.Sink().Contains("the server sent the whole file instead of bytes 400-"));
}

TEST_F(DownloadIntegrationTest, HeadWithoutContentLengthFetchesTheFileWhole) {
    const std::string file = Pattern(3000);
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose("200 OK", {}, ""),
                                                true};
        }
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 3000"}, file)};
    });
    const std::string target = m_dir / "save/file.bin";
    WriteFile(target, "stale bytes of another version");
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("whole"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), file);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].Header("Range").has_value());
}

// --- shipped files ---

TEST_F(DownloadIntegrationTest, ShippedFilesAreReadThroughTheSamePath) {
    const std::string streaming = m_dir / "app/StreamingAssets";
    WriteFile(streaming + "/GameConfig.ini", "[GameData]\nAppVersion=1\n");
    WriteFile(streaming + "/pkgInfo.txt", "2\n5\n0\nbrannic0.pkg 100\n");
    Manager().RequestUWRFile(streaming + "/GameConfig.ini", Record("config"));
    Manager().RequestUWRFile("file://" + streaming + "/pkgInfo.txt", Record("pkgInfo"));
    Manager().RequestUWRFile(streaming + "/brannic9.pkg", Record("missing"));
    Manager().RequestUWRFile(streaming + "/pkgInfo.txt", Record("copy"),
                             m_dir / "persistent/pkgInfo.txt");
    ASSERT_TRUE(StepUntilCalls(4));
    for (const auto& call : m_calls) {
        if (call.tag == "config") {
            EXPECT_TRUE(call.isDone);
            EXPECT_EQ(call.body, "[GameData]\nAppVersion=1\n");
        } else if (call.tag == "pkgInfo") {
            EXPECT_TRUE(call.isDone);
            EXPECT_EQ(call.body, "2\n5\n0\nbrannic0.pkg 100\n");
        } else if (call.tag == "missing") {
            EXPECT_FALSE(call.isDone);
            EXPECT_EQ(call.error, "Couldn't open file " + streaming + "/brannic9.pkg");
        } else {
            EXPECT_TRUE(call.isDone);
        }
    }
    EXPECT_EQ(ReadFile(m_dir / "persistent/pkgInfo.txt"), "2\n5\n0\nbrannic0.pkg 100\n");
}

// --- a full disk ---

TEST_F(DownloadIntegrationTest, FullDiskFailsThatDownloadAndDamagesNothingElse) {
    const std::string mount = m_dir / "small";
    std::filesystem::create_directories(mount);
    WriteFile(mount + "/keep.txt", "precious");
    WriteFile(mount + "/partial.bin", Pattern(1u << 20).substr(0, 1000));
    // The directory has room for 128 KiB more.
    testsupport::FullDisk full(mount, 128 * 1024);
    engine::ScopedFileFaults faults(full);
    Manager().RequestUWRFile(m_nginx->Url("/big.bin"), Record("big"), mount + "/partial.bin");
    Manager().RequestUWRFile(m_nginx->Url("/f.bin"), Record("small"), m_dir / "save/f.bin");
    ASSERT_TRUE(StepUntilCalls(2));
    for (const auto& call : m_calls) {
        if (call.tag == "big") {
            EXPECT_FALSE(call.isDone);
            EXPECT_THAT(call.error, HasSubstr("No space left on device"));
        } else {
            EXPECT_TRUE(call.isDone);
        }
    }
    EXPECT_EQ(ReadFile(mount + "/keep.txt"), "precious");
    const std::string partial = ReadFile(mount + "/partial.bin");
    EXPECT_GT(partial.size(), 1000u);
    EXPECT_EQ(partial, Pattern(1u << 20).substr(0, partial.size()));
    EXPECT_EQ(ReadFile(m_dir / "save/f.bin"), Pattern(1000));
    EXPECT_EQ(Manager().currCount, 0);
    EXPECT_GT(full.Refused(), 0);
}

}  // namespace
}  // namespace brannic::test
