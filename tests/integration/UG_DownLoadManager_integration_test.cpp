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

    // The validator nginx shows for `path` (its ETag), read with a HEAD of our own.
    std::string ETagOf(const std::string& path) {
        auto head = engine::WebRequest::Head(m_nginx->Url(path));
        head->Send();
        EXPECT_TRUE(StepUntil([&] { return head->IsDone(); }));
        m_nginx->WaitForAccessLog(1);
        return head->GetResponseHeader("ETag").value_or("");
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
    const std::string etag = ETagOf("/f.bin");
    ASSERT_FALSE(etag.empty());
    WriteFile(target, Pattern(1000).substr(0, 400));
    WriteResumeRecord(target, 1000, etag);
    Manager().RequestUWRFile(m_nginx->Url("/f.bin"), Record("f"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), Pattern(1000));
    EXPECT_THAT(m_nginx->WaitForAccessLog(3),
                ElementsAre("HEAD /f.bin \"-\" 200 0", "HEAD /f.bin \"-\" 200 0",
                            "GET /f.bin \"bytes=400-1000\" 206 600"));
    // The file is complete: its record is gone.
    EXPECT_FALSE(std::filesystem::exists(target + ".resume"));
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
     // A rejected answer leaves none of its bytes behind.
     false, "more than the 1000 bytes announced", 0, true},
    {"StatusThatIsNeither200Nor206",
     [](std::int64_t, const std::string& file) {
         return ScriptedHttpServer::Compose("203 Non-Authoritative Information",
                                            {"Content-Length: 1000"}, file);
     },
     false, "was answered with status 203", 0, true},
};

class BrokenServer : public DownloadIntegrationTest,
                     public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenServer, IsNeverReportedAsComplete) {
    const BrokenCase& c = GetParam();
    const std::string file = Pattern(1000);
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
                "200 OK", {"Content-Length: 1000", "ETag: \"v1\""}, "")};
        }
        return ScriptedHttpServer::Response{c.get(RangeStart(request), file), c.closeAfterGet};
    });
    const std::string target = m_dir / "save/file.bin";
    if (std::string(c.name) == "RangeStartsElsewhere") {
        WriteFile(target, file.substr(0, 300));
        WriteResumeRecord(target, 1000, "\"v1\"");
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
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
                "200 OK", {"Content-Length: 1000", "ETag: \"v1\""}, "")};
        }
        const std::int64_t from = RangeStart(request);
        const std::size_t send = ++gets == 1 ? 600 : 1000;
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose(
                "206 Partial Content",
                {"Content-Length: " + std::to_string(1000 - from),
                 "Content-Range: bytes " + std::to_string(from) + "-999/1000", "ETag: \"v1\""},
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
    EXPECT_EQ(requests[3].Header("If-Range"), "\"v1\"");
}

// --- a file that changes on the server ---

// One address whose file changes from version 1 to version 2 (same length, other bytes,
// other validator) at the moment the case says; the first GET is dropped half way. The
// server answers Range and If-Range as HTTP says, unless the case makes it ignore If-Range.
struct ChangeCase {
    const char* name;
    // Validator headers of a version (1 or 2); empty: the server shows none.
    std::vector<std::string> (*validator)(int version);
    enum When { BeforeTheSecondHead, BetweenTheSecondHeadAndGet } when;
    bool ignoresIfRange;
    // What the second attempt's GET asks: its Range and If-Range (empty: none).
    const char* range;
    const char* ifRange;
    bool secondSucceeds;  // else a third attempt fetches the file whole
};

std::vector<std::string> ETagOfVersion(int version) {
    return {"ETag: \"v" + std::to_string(version) + "\""};
}
std::vector<std::string> DateOfVersion(int version) {
    return {version == 1 ? "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"
                         : "Last-Modified: Tue, 02 Jan 2024 00:00:00 GMT",
            "Date: Wed, 03 Jan 2024 00:00:00 GMT"};
}
std::vector<std::string> NoValidator(int) {
    return {};
}
// A date in the second of the answer is no strong validator.
std::vector<std::string> DateOfTheAnswersSecond(int version) {
    const std::string date =
        version == 1 ? "Mon, 01 Jan 2024 00:00:00 GMT" : "Mon, 01 Jan 2024 00:00:05 GMT";
    return {"Last-Modified: " + date, "Date: " + date};
}

const ChangeCase CHANGE_CASES[] = {
    {"NewETagBeforeTheHead", ETagOfVersion, ChangeCase::BeforeTheSecondHead, false, "bytes=0-1000",
     "", true},
    {"NewDateBeforeTheHead", DateOfVersion, ChangeCase::BeforeTheSecondHead, false, "bytes=0-1000",
     "", true},
    {"ChangedBetweenHeadAndGet", ETagOfVersion, ChangeCase::BetweenTheSecondHeadAndGet, false,
     "bytes=500-1000", "\"v1\"", true},
    {"ChangedBetweenHeadAndGetByDate", DateOfVersion, ChangeCase::BetweenTheSecondHeadAndGet, false,
     "bytes=500-1000", "Mon, 01 Jan 2024 00:00:00 GMT", true},
    {"ServerIgnoresIfRange", ETagOfVersion, ChangeCase::BetweenTheSecondHeadAndGet, true,
     "bytes=500-1000", "\"v1\"", false},
    {"NoValidator", NoValidator, ChangeCase::BeforeTheSecondHead, false, "bytes=0-1000", "", true},
    {"DateInTheSecondOfTheAnswer", DateOfTheAnswersSecond, ChangeCase::BeforeTheSecondHead, false,
     "bytes=0-1000", "", true},
};

class ChangedFile : public DownloadIntegrationTest,
                    public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedFile, NeverEndsAsAMixOfTwoVersions) {
    const ChangeCase& c = GetParam();
    const std::string v1 = Pattern(1000, 1);
    const std::string v2 = Pattern(1000, 2);
    std::atomic<int> version{1};
    std::atomic<int> heads{0};
    std::atomic<int> gets{0};
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            if (++heads == 2 && c.when == ChangeCase::BeforeTheSecondHead) {
                version = 2;
            }
            std::vector<std::string> headers = c.validator(version);
            headers.push_back("Content-Length: 1000");
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose("200 OK", headers, "")};
        }
        if (++gets == 2) {
            version = 2;
        }
        const std::string& file = version == 1 ? v1 : v2;
        std::vector<std::string> headers = c.validator(version);
        const auto ifRange = request.Header("If-Range");
        bool sameFile = true;
        if (ifRange && !c.ignoresIfRange) {
            const std::vector<std::string> current = c.validator(version);
            sameFile = std::any_of(current.begin(), current.end(), [&](const std::string& h) {
                return h.substr(h.find(": ") + 2) == *ifRange;
            });
        }
        const std::int64_t from = sameFile ? RangeStart(request) : 0;
        if (request.Header("Range") && sameFile) {
            headers.push_back("Content-Range: bytes " + std::to_string(from) + "-999/1000");
        }
        headers.push_back("Content-Length: " + std::to_string(1000 - from));
        const bool partial = request.Header("Range") && sameFile;
        // The first answer is cut off half way.
        const std::string body =
            file.substr(static_cast<std::size_t>(from), gets == 1 ? 500 : 1000);
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose(partial ? "206 Partial Content" : "200 OK", headers, body),
            gets == 1};
    });
    const std::string url = server.Url("/file.bin");
    const std::string target = m_dir / "save/file.bin";
    Manager().RequestUWRFile(url, Record("first"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    ASSERT_FALSE(m_calls[0].isDone);
    ASSERT_EQ(ReadFile(target), v1.substr(0, 500));

    Manager().RequestUWRFile(url, Record("second"), target);
    ASSERT_TRUE(StepUntilCalls(2));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].Header("Range").value_or(""), c.range);
    EXPECT_EQ(requests[3].Header("If-Range").value_or(""), c.ifRange);
    if (!c.secondSucceeds) {
        // A part of version 2 after bytes of version 1: refused, and cut away.
        EXPECT_FALSE(m_calls[1].isDone);
        EXPECT_THAT(m_calls[1].error, HasSubstr("the server sent a part of"));
        EXPECT_EQ(ReadFile(target), v1.substr(0, 500));
        Manager().RequestUWRFile(url, Record("third"), target);
        ASSERT_TRUE(StepUntilCalls(3));
        EXPECT_EQ(server.Requests().back().Header("Range").value_or(""), "bytes=0-1000");
    }
    EXPECT_TRUE(m_calls.back().isDone) << m_calls.back().error;
    EXPECT_EQ(ReadFile(target), v2);
    EXPECT_FALSE(std::filesystem::exists(target + ".resume"));
}

INSTANTIATE_TEST_SUITE_P(Table, ChangedFile, ::testing::ValuesIn(CHANGE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadIntegrationTest, RejectedBodyIsCutAwaySoTheNextAttemptFetchesAgain) {
    // The HEAD announces 1 MiB; the first GET sends 2 MiB of another file without a length,
    // over many frames, so a whole MiB is written before the excess shows.
    const std::size_t size = 1u << 20;
    const std::string file = Pattern(size, 1);
    const std::string other = Pattern(2 * size, 2);
    std::atomic<int> gets{0};
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
                "200 OK", {"Content-Length: " + std::to_string(size), "ETag: \"e\""}, "")};
        }
        if (++gets == 1) {
            return ScriptedHttpServer::Response{
                ScriptedHttpServer::Compose("200 OK", {"Connection: close"}, other), true};
        }
        return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
            "206 Partial Content",
            {"Content-Length: " + std::to_string(size),
             "Content-Range: bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size)},
            file)};
    });
    const std::string target = m_dir / "save/file.bin";
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("first"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr("more than the 1048576 bytes announced"));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("second"), target);
    ASSERT_TRUE(StepUntilCalls(2));
    EXPECT_TRUE(m_calls[1].isDone);
    EXPECT_EQ(m_calls[1].method, engine::WebRequest::Method::Get);
    EXPECT_EQ(gets, 2);
    EXPECT_EQ(ReadFile(target), file);
}

TEST_F(DownloadIntegrationTest, StreamedBodyOfUnknownLengthStopsAtTheCap) {
    Manager().MaxUnknownLengthBytes = 100000;
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        if (request.method == "HEAD") {
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose("200 OK", {}, "")};
        }
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Connection: close"}, Pattern(300000)), true};
    });
    const std::string target = m_dir / "save/file.bin";
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("capped"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr("more than 100000 bytes"));
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// --- HEAD answers that announce nothing to fetch ---

struct HeadCase {
    const char* name;
    std::string head;  // the whole HEAD answer
    std::string get;   // the whole GET answer
    bool isDone;
    const char* error;
    bool getSent;
    std::size_t fileSize;
};

const HeadCase HEAD_CASES[] = {
    {"ZeroLengthConfirmedByTheGet",
     ScriptedHttpServer::Compose("200 OK", {"Content-Length: 0"}, ""),
     ScriptedHttpServer::Compose("200 OK", {"Content-Length: 0"}, ""), true, "", true, 0},
    {"ZeroLengthThatTheGetContradicts",
     ScriptedHttpServer::Compose("200 OK", {"Content-Length: 0"}, ""),
     ScriptedHttpServer::Compose("200 OK", {"Transfer-Encoding: chunked"},
                                 "a\r\n0123456789\r\n0\r\n\r\n"),
     false, "more than the 0 bytes announced", true, 0},
    {"ZeroLengthWithAnErrorPage", ScriptedHttpServer::Compose("200 OK", {"Content-Length: 0"}, ""),
     ScriptedHttpServer::Compose("404 Not Found", {"Content-Length: 4"}, "gone"), false,
     "404 Not Found", true, 0},
    {"RedirectWithoutLocation", ScriptedHttpServer::Compose("302 Found", {"Content-Length: 0"}, ""),
     ScriptedHttpServer::Compose("302 Found", {"Content-Length: 0"}, ""), false,
     "was answered with status 302", false, 0},
    {"NotModified", ScriptedHttpServer::Compose("304 Not Modified", {}, ""),
     ScriptedHttpServer::Compose("304 Not Modified", {}, ""), false, "was answered with status 304",
     false, 0},
};

class HeadAnswer : public DownloadIntegrationTest,
                   public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeadAnswer, IsConfirmedByAGetOrFails) {
    const HeadCase& c = GetParam();
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        return ScriptedHttpServer::Response{request.method == "HEAD" ? c.head : c.get};
    });
    const std::string target = m_dir / "save/file.bin";
    Manager().RequestUWRFile(server.Url("/file.bin"), Record("head"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_EQ(m_calls[0].isDone, c.isDone) << m_calls[0].error;
    EXPECT_THAT(m_calls[0].error, HasSubstr(c.error));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.getSent ? 2u : 1u);
    if (c.getSent) {
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_FALSE(requests[1].Header("Range").has_value());
        EXPECT_EQ(std::filesystem::file_size(target), c.fileSize);
    } else {
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(Manager().currCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HeadAnswer, ::testing::ValuesIn(HEAD_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- in memory, only a 200 delivers a body ---

struct MemoryCase {
    const char* name;
    std::string answer;
    bool isDone;
};

const MemoryCase MEMORY_CASES[] = {
    {"Ok", ScriptedHttpServer::Compose("200 OK", {"Content-Length: 4"}, "body"), true},
    {"RedirectWithoutLocation",
     ScriptedHttpServer::Compose("302 Found", {"Content-Length: 4"}, "body"), false},
    {"NotModified", ScriptedHttpServer::Compose("304 Not Modified", {}, ""), false},
    {"NoContent", ScriptedHttpServer::Compose("204 No Content", {}, ""), false},
    // A part that nobody asked for: 4 of 300,000 bytes.
    {"PartialContent",
     ScriptedHttpServer::Compose("206 Partial Content",
                                 {"Content-Length: 4", "Content-Range: bytes 0-3/300000"}, "body"),
     false},
};

class InMemoryAnswer : public DownloadIntegrationTest,
                       public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(InMemoryAnswer, DeliversABodyOnlyForA200) {
    const MemoryCase& c = GetParam();
    ScriptedHttpServer server(
        [&](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Response{c.answer}; });
    Manager().RequestUWRFile(server.Url("/list.xml"), Record("memory"));
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_EQ(m_calls[0].isDone, c.isDone) << m_calls[0].error;
    if (!c.isDone) {
        EXPECT_THAT(m_calls[0].error, HasSubstr("which delivers no file"));
        EXPECT_TRUE(m_log.Sink().Contains("Download File " + server.Url("/list.xml") + " error: "));
        for (const auto& progress : m_progress) {
            EXPECT_LT(progress.progress, 1.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InMemoryAnswer, ::testing::ValuesIn(MEMORY_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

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
            return ScriptedHttpServer::Response{ScriptedHttpServer::Compose(
                "200 OK", {"Content-Length: 1000", "ETag: \"v1\""}, "")};
        }
        return ScriptedHttpServer::Response{
            ScriptedHttpServer::Compose("200 OK", {"Content-Length: 1000"}, file)};
    });
    const std::string target = m_dir / "save/file.bin";
    WriteFile(target, file.substr(0, 400));
    WriteResumeRecord(target, 1000, "\"v1\"");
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

// --- time-outs ---

class Trickle : public DownloadIntegrationTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DownloadIntegrationTest::SetUp();
        m_settings = engine::WebRequest::Settings();
        engine::WebRequestSettings settings = m_settings;
        settings.minAverageBytesPerSecond = 1000;
        settings.minAverageAfterSeconds = 1;
        engine::WebRequest::SetSettings(settings);
    }
    void TearDown() override {
        DownloadIntegrationTest::TearDown();
        engine::WebRequest::SetSettings(m_settings);
    }
    engine::WebRequestSettings m_settings;
};

TEST_P(Trickle, TimesOutAndFreesItsPlace) {
    const bool streamed = GetParam();
    SetLimits(1);
    UG_DownLoadManager::ResetInstance();
    // 10 bytes every 50 ms: each burst keeps libcurl's idle check happy.
    ScriptedHttpServer server([&](const ScriptedHttpServer::Request& request) {
        ScriptedHttpServer::Response response;
        if (request.method == "HEAD") {
            response.bytes = ScriptedHttpServer::Compose("200 OK", {"Content-Length: 100000"}, "");
            return response;
        }
        response.bytes = ScriptedHttpServer::Compose(
            streamed ? "206 Partial Content" : "200 OK",
            {"Content-Length: 100000", "Content-Range: bytes 0-99999/100000"}, "");
        response.trickle = Pattern(100000);
        response.trickleBytes = 10;
        response.trickleEveryMs = 50;
        return response;
    });
    const std::string url = server.Url("/slow.bin");
    Manager().RequestUWRFile(url, Record("slow"), streamed ? m_dir / "save/slow.bin" : "");
    Manager().RequestUWRFile(m_nginx->Url("/f.bin"), Record("next"),
                             streamed ? m_dir / "save/f.bin" : "");
    ASSERT_TRUE(StepUntilCalls(2));
    EXPECT_THAT(CallOrder(), ElementsAre("slow", "next"));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr("Operation timed out"));
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Warning, "Download File " + url + " TIMEOUT "),
              1);
    EXPECT_TRUE(m_calls[1].isDone);
    EXPECT_EQ(Manager().currCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Trickle, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Streamed" : "InMemory"; });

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
