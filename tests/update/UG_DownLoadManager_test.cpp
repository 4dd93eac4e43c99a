// The download manager on local files: the web layer reads them through its file
// protocol, so queueing, merging, the cap, streaming with resume and the endings can be
// checked without a server. Server behaviour (status codes, ranges, broken bodies) is in
// tests/integration.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DownloadTestSupport.h"
#include "support/FileFaults.h"

namespace brannic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Manager_t = UG_DownLoadManager;

class DownLoadManagerTest : public DownloadTest {};

// --- limits ---

struct LimitCase {
    const char* name;
    int maxDownloadCount;
    int backGroundDownloadCount;
    int afterConstruction;
    int afterBackground;
    int afterNextRequest;
};

class DownloadMaxRules : public DownLoadManagerTest,
                         public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DownloadMaxRules, FollowConfigurationAndBackgroundMode) {
    const LimitCase& c = GetParam();
    SetLimits(c.maxDownloadCount, c.backGroundDownloadCount);
    Manager_t::ResetInstance();
    EXPECT_EQ(Manager().DownloadMax, c.afterConstruction);
    Manager().IsBackGround(true);
    EXPECT_EQ(Manager().DownloadMax, c.afterBackground);
    const std::string file = m_dir / "a.txt";
    WriteFile(file, "a");
    Manager().RequestUWRFile(file, Record("a"));
    EXPECT_EQ(Manager().DownloadMax, c.afterNextRequest);
    Manager().IsBackGround(false);
    EXPECT_EQ(Manager().DownloadMax, c.afterConstruction);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadMaxRules,
                         ::testing::Values(
                             // No configuration: 5; background 0 lasts until the next request.
                             LimitCase{"Unset", 0, 0, 5, 0, 5},
                             LimitCase{"Negative", -3, 2, 5, 2, 5},
                             LimitCase{"Configured", 3, 1, 3, 1, 3},
                             // A background limit above 5 survives the next request's reset.
                             LimitCase{"LargeBackground", 2, 9, 2, 9, 9},
                             LimitCase{"LargeForeground", 8, 2, 8, 2, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- in memory ---

TEST_F(DownLoadManagerTest, ReadsAShippedFileIntoMemory) {
    const std::string file = m_dir / "StreamingAssets/GameConfig.ini";
    WriteFile(file, "[GameData]\nResVersion=3\n");
    for (const std::string& address : {file, "file://" + file}) {
        m_calls.clear();
        m_progress.clear();
        Manager().RequestUWRFile(address, Record("config"));
        EXPECT_EQ(Manager().currCount, 1);
        ASSERT_TRUE(StepUntilCalls(1)) << address;
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_TRUE(m_calls[0].isDone);
        EXPECT_EQ(m_calls[0].body, "[GameData]\nResVersion=3\n");
        EXPECT_EQ(Manager().currCount, 0);
        EXPECT_EQ(Manager().TaskCount(), 0u);
        ASSERT_FALSE(m_progress.empty());
        EXPECT_EQ(m_progress.back().channel, 2);
        EXPECT_FLOAT_EQ(m_progress.back().progress, 1.0f);
        EXPECT_EQ(m_progress.back().url, address);
        EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info, "DownLoad From Server: " + address),
                  1);
        EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info,
                                     "Download File " + address + " ok. cdCount:1"),
                  1);
    }
}

struct MissingCase {
    const char* name;
    bool streamed;
};

class MissingShippedFile : public DownLoadManagerTest,
                           public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingShippedFile, FailsAsANetworkErrorWithAClearText) {
    const std::string file = m_dir / "StreamingAssets/pkgInfo.txt";
    const std::string target = m_dir / "copy/pkgInfo.txt";
    Manager().RequestUWRFile(file, Record("pkg"), GetParam().streamed ? target : "");
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_TRUE(m_calls[0].hadRequest);
    EXPECT_EQ(m_calls[0].error, "Couldn't open file " + file);
    EXPECT_EQ(m_log.Sink().Count(
                  engine::LogLevel::Info,
                  "Download File " + file + " error: Couldn't open file " + file + " 0 count: 1"),
              1);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Manager().currCount, 0);
    EXPECT_TRUE(m_progress.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MissingShippedFile,
                         ::testing::Values(MissingCase{"InMemory", false},
                                           MissingCase{"Streamed", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownLoadManagerTest, DirectoryIsNotAShippedFile) {
    const std::string dir = m_dir / "StreamingAssets";
    std::filesystem::create_directories(dir);
    Manager().RequestUWRFile(dir, Record("dir"));
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr("not a regular file"));
}

// --- merging ---

TEST_F(DownLoadManagerTest, BothSlashesNameOneTaskAndEveryoneIsCalledOnceInOrder) {
    const std::string file = m_dir / "a/b.txt";
    WriteFile(file, "merged");
    const std::string backslashed = m_dir.Path() + "/a\\b.txt";
    Manager().RequestUWRFile(backslashed, Record("first"));
    Manager().RequestUWRFile(file, Record("second"));
    // A later save path changes nothing: the address is fetched once, in memory.
    Manager().RequestUWRFile(file, Record("third"), m_dir / "never/written.txt");
    EXPECT_EQ(Manager().TaskCount(), 1u);
    EXPECT_EQ(Manager().GetDownloadTask(backslashed), Manager().GetDownloadTask(file));
    ASSERT_TRUE(StepUntilCalls(3));
    EXPECT_THAT(CallOrder(), ElementsAre("first", "second", "third"));
    for (const auto& call : m_calls) {
        EXPECT_TRUE(call.isDone);
        EXPECT_EQ(call.body, "merged");
    }
    EXPECT_EQ(LinesStartingWith("DownLoad From Server: ").size(), 1u);
    EXPECT_EQ(
        m_log.Sink().Count(engine::LogLevel::Info, "Download File " + file + " ok. cdCount:3"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "never"));
    // Nothing is called twice afterwards.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(m_calls.size(), 3u);
}

// --- the cap ---

TEST_F(DownLoadManagerTest, WithOnePlaceTheNewestWaitingTaskStartsNext) {
    SetLimits(1);
    Manager_t::ResetInstance();
    std::vector<std::string> files;
    for (const char* name : {"A", "B", "C"}) {
        files.push_back(m_dir / name);
        WriteFile(files.back(), name);
    }
    Manager().RequestUWRFile(files[0], Record("A"));
    Manager().RequestUWRFile(files[1], Record("B"));
    Manager().RequestUWRFile(files[2], Record("C"));
    EXPECT_EQ(Manager().currCount, 1);
    EXPECT_TRUE(Manager().GetDownloadTask(files[0])->isLoad);
    EXPECT_FALSE(Manager().GetDownloadTask(files[1])->isLoad);
    EXPECT_FALSE(Manager().GetDownloadTask(files[2])->isLoad);

    ASSERT_TRUE(StepUntilCalls(3));
    EXPECT_THAT(CallOrder(), ElementsAre("A", "C", "B"));
    EXPECT_THAT(
        LinesStartingWith("DownLoad From Server: "),
        ElementsAre("DownLoad From Server: " + files[0], "DownLoad From Server: " + files[2],
                    "DownLoad From Server: " + files[1]));
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info, "currCount:1 downloadMax:1"), 2);
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info, "currCount:0"), 3);
    EXPECT_EQ(Manager().currCount, 0);
}

TEST_F(DownLoadManagerTest, NeverRunsMoreThanTheCap) {
    SetLimits(2);
    Manager_t::ResetInstance();
    for (int i = 0; i < 7; ++i) {
        const std::string file = m_dir / ("f" + std::to_string(i));
        WriteFile(file, Pattern(1000, static_cast<unsigned>(i)));
        Manager().RequestUWRFile(file, Record(std::to_string(i)),
                                 m_dir / ("out/f" + std::to_string(i)));
    }
    int mostRunning = 0;
    ASSERT_TRUE(StepUntil([&] {
        int running = 0;
        for (int i = 0; i < 7; ++i) {
            auto* task = Manager().GetDownloadTask(m_dir / ("f" + std::to_string(i)));
            running += task != nullptr && task->isLoad ? 1 : 0;
        }
        mostRunning = std::max(mostRunning, running);
        EXPECT_LE(Manager().currCount, 2);
        return m_calls.size() == 7;
    }));
    EXPECT_EQ(mostRunning, 2);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ReadFile(m_dir / ("out/f" + std::to_string(i))),
                  Pattern(1000, static_cast<unsigned>(i)));
    }
}

// --- clearing and removing ---

TEST_F(DownLoadManagerTest, ClearAllDoanloadWhileRunningCallsNoOne) {
    SetLimits(2);
    Manager_t::ResetInstance();
    for (const char* name : {"x", "y", "z"}) {
        WriteFile(m_dir / name, Pattern(4000));
        Manager().RequestUWRFile(m_dir / name, Record(name), m_dir / (std::string("out/") + name));
    }
    EXPECT_EQ(Manager().currCount, 2);
    Manager().ClearAllDoanload();
    EXPECT_EQ(Manager().currCount, 0);
    EXPECT_EQ(Manager().TaskCount(), 0u);
    m_progress.clear();
    for (int i = 0; i < 10; ++i) {
        engine::WebRequest::WaitForActivity(20);
        Frame();
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_progress.empty());
    EXPECT_EQ(engine::WebRequest::RunningCount(), 0);
    // The manager takes new work afterwards.
    Manager().RequestUWRFile(m_dir / "x", Record("again"));
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
}

TEST_F(DownLoadManagerTest, RemovingFreesOnlyAPlaceThatWasTaken) {
    SetLimits(1);
    Manager_t::ResetInstance();
    WriteFile(m_dir / "a", "a");
    WriteFile(m_dir / "b", "b");
    Manager().RequestUWRFile(m_dir / "a", Record("a"));
    Manager().RequestUWRFile(m_dir / "b", Record("b"));
    ASSERT_EQ(Manager().currCount, 1);
    // The waiting task held no place: removing it leaves the running one counted.
    EXPECT_TRUE(Manager().RemoveDownLoadTask(m_dir / "b"));
    EXPECT_EQ(Manager().currCount, 1);
    EXPECT_TRUE(Manager().StopDownLoadTask(m_dir / "a"));
    EXPECT_EQ(Manager().currCount, 0);
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Info, "currCount:0"), 1);
    EXPECT_FALSE(Manager().RemoveDownLoadTask(m_dir / "a"));
    EXPECT_FALSE(Manager().StopDownLoadTask(m_dir / "unknown"));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(Manager().GetDownLoadProgress(m_dir / "a"), 0.0f);
}

// --- the endings left open ---

TEST_F(DownLoadManagerTest, FailedStartCallsBackOnceAndLeavesTheQueue) {
    Manager().RequestUWRFile("", Record("first"));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_FALSE(m_calls[0].hadRequest);
    EXPECT_EQ(m_log.Sink().Count(engine::LogLevel::Error,
                                 "url: is error:A web request needs an address (url is empty)"),
              1);
    EXPECT_EQ(Manager().TaskCount(), 0u);
    EXPECT_EQ(Manager().currCount, 0);
    // A later request for the address is a task of its own, called back as well.
    Manager().RequestUWRFile("", Record("second"));
    EXPECT_THAT(CallOrder(), ElementsAre("first", "second"));
    for (int i = 0; i < 3; ++i) {
        Frame();
    }
    EXPECT_EQ(m_calls.size(), 2u);
}

TEST_F(DownLoadManagerTest, TargetAlreadyCompleteSucceedsWithoutFetching) {
    const std::string source = m_dir / "src.bin";
    const std::string target = m_dir / "out/src.bin";
    WriteFile(source, Pattern(1000));
    WriteFile(target, Pattern(1000));
    Manager().RequestUWRFile(source, Record("done"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(m_calls[0].method, engine::WebRequest::Method::Head);
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.back().channel, 1);
    EXPECT_FLOAT_EQ(m_progress.back().progress, 1.0f);
    EXPECT_EQ(ReadFile(target), Pattern(1000));
    EXPECT_EQ(Manager().currCount, 0);
}

TEST_F(DownLoadManagerTest, TargetLongerThanTheRemoteFileIsFetchedAgain) {
    const std::string source = m_dir / "src.bin";
    const std::string target = m_dir / "out/src.bin";
    WriteFile(source, Pattern(1000));
    WriteFile(target, Pattern(1500, 7));
    Manager().RequestUWRFile(source, Record("again"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), Pattern(1000));
    EXPECT_TRUE(m_log.Sink().Contains("more than the 1000 announced"));
}

// --- streaming ---

// The Last-Modified date a HEAD of the local file `path` shows: its validator.
std::string LastModifiedOf(const std::string& path) {
    auto head = engine::WebRequest::Head(path);
    head->Send();
    for (int i = 0; i < 100 && !head->IsDone(); ++i) {
        engine::Engine::Step(1.0f / 60.0f);
    }
    return head->GetResponseHeader("Last-Modified").value_or("");
}

TEST_F(DownLoadManagerTest, StreamedDownloadResumesFromThePartialFile) {
    const std::string source = m_dir / "src.bin";
    const std::string target = m_dir / "deep/dir/out.bin";
    const std::string data = Pattern(1000);
    WriteFile(source, data);
    WriteFile(target, data.substr(0, 400));
    WriteResumeRecord(target, 1000, LastModifiedOf(source));
    Manager().RequestUWRFile(source, Record("resume"), target);
    auto* task = Manager().GetDownloadTask(source);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->downloadType, Manager_t::DownloadType::Head);
    // The GET goes out for the bytes after the 400 kept.
    ASSERT_TRUE(StepUntil([&] { return task->downloadType == Manager_t::DownloadType::Content; }));
    EXPECT_EQ(task->currLength, 400);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), data);
    // Progress on channel 2 while the body arrives, the final 1 on channel 1.
    ASSERT_GE(m_progress.size(), 1u);
    EXPECT_EQ(m_progress.back().channel, 1);
    EXPECT_FLOAT_EQ(m_progress.back().progress, 1.0f);
    for (std::size_t i = 0; i + 1 < m_progress.size(); ++i) {
        EXPECT_EQ(m_progress[i].channel, 2);
        EXPECT_GT(m_progress[i].progress, 0.0f);
    }
    EXPECT_FALSE(std::filesystem::exists(target + ".resume"));
}

struct PartialCase {
    const char* name;
    bool record;           // a record of the kept bytes' file
    bool fileChanged;      // the source was replaced since (another date)
    const char* expected;  // what the log says
};

class PartialOfAnotherFile : public DownLoadManagerTest,
                             public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialOfAnotherFile, IsFetchedAgainFromTheStart) {
    const PartialCase& c = GetParam();
    const std::string source = m_dir / "src.bin";
    const std::string target = m_dir / "out/src.bin";
    WriteFile(source, Pattern(1000, 1));
    WriteFile(target, Pattern(1000, 2).substr(0, 400));  // bytes of another version
    if (c.record) {
        WriteResumeRecord(target, 1000, LastModifiedOf(source));
    }
    if (c.fileChanged) {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    }
    Manager().RequestUWRFile(source, Record("again"), target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(target), Pattern(1000, 1));
    EXPECT_TRUE(m_log.Sink().Contains(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartialOfAnotherFile,
    ::testing::Values(PartialCase{"WithoutARecord", false, false,
                                  "holds 400 bytes without a record of where they came from"},
                      PartialCase{"OfAnotherDate", true, true,
                                  "holds 400 bytes of another version"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownLoadManagerTest, FileFoundWrongIsFetchedWholeOnceDeletedAndAskedAgain) {
    // A target of the announced length is taken as complete; a caller whose check of it
    // fails deletes it and asks again, and gets the whole file.
    const std::string source = m_dir / "src.bin";
    const std::string target = m_dir / "out/src.bin";
    WriteFile(source, Pattern(1000, 1));
    WriteFile(target, Pattern(1000, 2));
    int calls = 0;
    std::function<void(engine::WebRequest*, bool)> check = [&](engine::WebRequest* request,
                                                               bool isDone) {
        Record(std::to_string(++calls))(request, isDone);
        if (ReadFile(target) != Pattern(1000, 1) && calls < 3) {
            std::filesystem::remove(target);
            Manager().RequestUWRFile(source, check, target);
        }
    };
    Manager().RequestUWRFile(source, check, target);
    ASSERT_TRUE(StepUntil([&] { return calls == 2; }));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(m_calls[0].method, engine::WebRequest::Method::Head);
    EXPECT_TRUE(m_calls[1].isDone);
    EXPECT_EQ(m_calls[1].method, engine::WebRequest::Method::Get);
    EXPECT_EQ(ReadFile(target), Pattern(1000, 1));
}

TEST_F(DownLoadManagerTest, CreatesTheTargetDirectory) {
    const std::string source = m_dir / "src.bin";
    WriteFile(source, "abc");
    Manager().RequestUWRFile(source, Record("dir"), m_dir / "new/sub/file.bin");
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_EQ(ReadFile(m_dir / "new/sub/file.bin"), "abc");
}

struct BadTargetCase {
    const char* name;
    const char* target;  // relative to the test directory
    const char* error;
};

class UnwritableTarget : public DownLoadManagerTest,
                         public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(UnwritableTarget, FailsThatTaskWithAClearError) {
    const std::string source = m_dir / "src.bin";
    WriteFile(source, "payload");
    WriteFile(m_dir / "plain", "i am a file");
    std::filesystem::create_directories(m_dir / "adir");
    Manager().RequestUWRFile(source, Record("bad"), m_dir / GetParam().target);
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_FALSE(m_calls[0].isDone);
    EXPECT_THAT(m_calls[0].error, HasSubstr(GetParam().error));
    EXPECT_TRUE(m_log.Sink().Contains("Download File " + source + " error: "));
    EXPECT_EQ(ReadFile(m_dir / "plain"), "i am a file");
    EXPECT_EQ(Manager().currCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, UnwritableTarget,
                         ::testing::Values(BadTargetCase{"ParentIsAFile", "plain/out.bin",
                                                         "cannot create the directory"},
                                           BadTargetCase{"TargetIsADirectory", "adir",
                                                         "Is a directory"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownLoadManagerTest, TwoAddressesForOneTargetNeverWriteItTogether) {
    // One file, whatever its name looks like.
    std::filesystem::create_directories(m_dir / "out/sub");
    std::filesystem::create_directory_symlink(m_dir / "out", m_dir / "link");
    const std::string target = m_dir / "out/shared.bin";
    for (const std::string& other :
         {target, m_dir / "out/./shared.bin", m_dir.Path() + "/out//shared.bin",
          m_dir / "out/sub/../shared.bin", m_dir / "link/shared.bin"}) {
        m_calls.clear();
        std::filesystem::remove(target);
        WriteFile(m_dir / "one", Pattern(3000, 1));
        WriteFile(m_dir / "two", Pattern(3000, 2));
        Manager().RequestUWRFile(m_dir / "one", Record("one"), target);
        Manager().RequestUWRFile(m_dir / "two", Record("two"), other);
        ASSERT_TRUE(StepUntilCalls(2));
        int succeeded = 0;
        for (const auto& call : m_calls) {
            if (call.isDone) {
                ++succeeded;
                EXPECT_EQ(ReadFile(target), Pattern(3000, call.tag == "one" ? 1 : 2)) << other;
            } else {
                EXPECT_THAT(call.error, HasSubstr("is writing it")) << other;
            }
        }
        EXPECT_EQ(succeeded, 1) << other;
    }
}

// A full disk while streaming: the directory "small" holds a file that must survive and
// the target, and has room for 64 KiB of writes.
class FullDisk : public DownLoadManagerTest {
protected:
    void SetUp() override {
        DownLoadManagerTest::SetUp();
        m_mount = m_dir / "small";
        std::filesystem::create_directories(m_mount);
        WriteFile(m_mount + "/keep.txt", "precious");
        m_full.emplace(m_mount, 64 * 1024);
        m_faults.emplace(*m_full);
    }
    void TearDown() override {
        m_faults.reset();
        DownLoadManagerTest::TearDown();
    }
    std::string m_mount;
    std::optional<testsupport::FullDisk> m_full;
    std::optional<engine::ScopedFileFaults> m_faults;
};

TEST_F(FullDisk, FailsTheTaskAndKeepsOtherFiles) {
    const std::string keep = m_mount + "/keep.txt";
    const std::string source = m_dir / "big.bin";
    WriteFile(source, Pattern(256 * 1024));
    const std::string other = m_dir / "other.bin";
    WriteFile(other, Pattern(2000, 3));
    Manager().RequestUWRFile(source, Record("big"), m_mount + "/big.bin");
    Manager().RequestUWRFile(other, Record("other"), m_dir / "out/other.bin");
    ASSERT_TRUE(StepUntilCalls(2));
    for (const auto& call : m_calls) {
        if (call.tag == "big") {
            EXPECT_FALSE(call.isDone);
            EXPECT_THAT(call.error, HasSubstr("No space left on device"));
        } else {
            EXPECT_TRUE(call.isDone);
        }
    }
    EXPECT_EQ(ReadFile(keep), "precious");
    EXPECT_EQ(ReadFile(m_dir / "out/other.bin"), Pattern(2000, 3));
    EXPECT_LT(std::filesystem::file_size(m_mount + "/big.bin"), 256u * 1024u);
    EXPECT_GT(m_full->Refused(), 0);
}

// --- callbacks and listeners that change the queue ---

TEST_F(DownLoadManagerTest, CallbackMayRequestTheSameAddressAgain) {
    const std::string file = m_dir / "retry.txt";
    WriteFile(file, "retry");
    int calls = 0;
    std::function<void(engine::WebRequest*, bool)> again = [&](engine::WebRequest*, bool ok) {
        EXPECT_TRUE(ok);
        if (++calls < 3) {
            Manager().RequestUWRFile(file, again);
        }
    };
    Manager().RequestUWRFile(file, again);
    ASSERT_TRUE(StepUntil([&] { return calls == 3; }));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Manager().TaskCount(), 0u);
    EXPECT_EQ(Manager().currCount, 0);
}

TEST_F(DownLoadManagerTest, CallbackMayPumpTheManagerItself) {
    // Three tasks end in one frame; the first callback runs Update again, which ends the
    // others inside it. The outer walk goes on over tasks the nested one finished.
    std::vector<std::string> files;
    for (const char* name : {"p", "q", "r"}) {
        files.push_back(m_dir / name);
        WriteFile(files.back(), name);
    }
    int nested = 0;
    for (const std::string& file : files) {
        Manager().RequestUWRFile(file, [&, file](engine::WebRequest* request, bool isDone) {
            Record(file)(request, isDone);
            if (m_calls.size() == 1) {
                ++nested;
                Manager().Update();
                Manager().RequestUWRFile(file, Record("again"));
                Manager().Update();
            }
        });
    }
    ASSERT_EQ(Manager().currCount, 3);
    ASSERT_TRUE(StepUntilCalls(4));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(nested, 1);
    ASSERT_EQ(m_calls.size(), 4u);
    for (const auto& call : m_calls) {
        EXPECT_TRUE(call.isDone) << call.tag;
    }
    EXPECT_EQ(Manager().TaskCount(), 0u);
    EXPECT_EQ(Manager().currCount, 0);
}

TEST_F(DownLoadManagerTest, ThrowingCallbackDoesNotCostTheOthersTheirCall) {
    const std::string file = m_dir / "f.txt";
    WriteFile(file, "x");
    Manager().RequestUWRFile(
        file, [](engine::WebRequest*, bool) { throw std::runtime_error("listener broke"); });
    Manager().RequestUWRFile(file, Record("second"));
    ASSERT_TRUE(StepUntilCalls(1));
    EXPECT_TRUE(m_calls[0].isDone);
    EXPECT_TRUE(m_log.Sink().Contains("listener broke"));
}

TEST_F(DownLoadManagerTest, ListenerThatStopsTheTaskEndsItWithoutCallback) {
    const std::string source = m_dir / "src.bin";
    WriteFile(source, Pattern(5000));
    onProgress = [&](const UG_DownloadProgressEvent& e, std::int32_t) {
        Manager().StopDownLoadTask(e.Url());
    };
    Manager().RequestUWRFile(source, Record("stopped"), m_dir / "out.bin");
    ASSERT_TRUE(StepUntil([&] { return !m_progress.empty(); }));
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(Manager().TaskCount(), 0u);
    EXPECT_EQ(Manager().currCount, 0);
}

}  // namespace
}  // namespace brannic::test
