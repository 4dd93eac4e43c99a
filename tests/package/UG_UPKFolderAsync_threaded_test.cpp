// The asynchronous pack and unpack forms: the job runs on a thread of its own, its
// progress calls arrive there, and its error reaches the returned future.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "PackageTestSupport.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "package/UG_UPKFolder.h"
#include "support/Gate.h"

namespace {

using Compress::Info::UG_ProgressDelegate;
using Compress::UPK::UG_UPKFolder;
using package::test::Pattern;
using package::test::ReadFile;
using package::test::WriteFile;

// Collects the threads progress calls arrive on and the last value, under a lock since
// the calls come from the job's thread.
struct ThreadLog {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::int64_t last = 0;
    int calls = 0;
    UG_ProgressDelegate Delegate() {
        return UG_ProgressDelegate::Make(this, nullptr, [this](std::int64_t, std::int64_t done) {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            last = done;
            ++calls;
        });
    }
};

class UG_UPKFolderAsyncTest : public package::test::TempDirTest {};

TEST_F(UG_UPKFolderAsyncTest, JobsRunOnTheirOwnThreadAndReportThroughTheFuture) {
    WriteFile(Path("p/a.bin"), Pattern(5000, 1));
    WriteFile(Path("p/b.bin"), Pattern(3000, 2));
    ThreadLog packLog;
    UG_UPKFolder::PackFolderAsync(Path("p"), Path("o.upk"), packLog.Delegate()).get();
    ThreadLog unpackLog;
    UG_UPKFolder::UnPackFolderAsync(Path("o.upk"), Path("out/"), unpackLog.Delegate()).get();

    EXPECT_EQ(ReadFile(Path("out/p/a.bin")), Pattern(5000, 1));
    EXPECT_EQ(ReadFile(Path("out/p/b.bin")), Pattern(3000, 2));
    for (ThreadLog* log : {&packLog, &unpackLog}) {
        std::lock_guard<std::mutex> lock(log->mutex);
        EXPECT_EQ(log->calls, 8);  // 5 chunks of a.bin, 3 of b.bin
        EXPECT_EQ(log->last, 8000);
        ASSERT_EQ(log->threads.size(), 1u);
        EXPECT_NE(*log->threads.begin(), std::this_thread::get_id());
    }
}

TEST_F(UG_UPKFolderAsyncTest, ErrorsReachTheFuture) {
    auto missing = UG_UPKFolder::UnPackFolderAsync(Path("none.upk"), Path("out/"), {});
    EXPECT_THROW(missing.get(), engine::IOError);
    WriteFile(Path("bad.upk"), std::string("\x05\0\0\0", 4));
    auto malformed = UG_UPKFolder::UnPackFolderAsync(Path("bad.upk"), Path("out/"), {});
    EXPECT_THROW(malformed.get(), engine::FormatError);
    auto noFolder = UG_UPKFolder::PackFolderAsync(Path("none"), Path("o.upk"), {});
    EXPECT_THROW(noFolder.get(), engine::IOError);
    EXPECT_FALSE(std::filesystem::exists(Path("out")));
}

TEST_F(UG_UPKFolderAsyncTest, JobsAreBackgroundJobsCountedUntilTheyEndAndLogTheirErrorOnce) {
    WriteFile(Path("p/a.bin"), Pattern(2000, 3));
    UG_UPKFolder::PackFolder(Path("p"), Path("o.upk"), {});
    ASSERT_TRUE(engine::BackgroundJob::WaitForAll(std::chrono::seconds(60)));
    testsupport::Gate gate;
    auto unpacked = UG_UPKFolder::UnPackFolderAsync(
        Path("o.upk"), Path("out/"),
        UG_ProgressDelegate::Make(&gate, nullptr,
                                  [&gate](std::int64_t, std::int64_t) { gate.Pass(); }));
    gate.WaitWaiting(1);
    EXPECT_EQ(engine::BackgroundJob::LiveCount(), 1) << "detached, and still counted";
    gate.Open();
    unpacked.get();
    EXPECT_TRUE(engine::BackgroundJob::WaitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(ReadFile(Path("out/p/a.bin")), Pattern(2000, 3));

    engine::ScopedLogCapture log;
    auto missing = UG_UPKFolder::UnPackFolderAsync(Path("none/none.upk"), Path("out/"), {});
    EXPECT_THROW(missing.get(), engine::IOError);
    EXPECT_TRUE(engine::BackgroundJob::WaitForAll(std::chrono::seconds(60)));
    int errors = 0;
    for (const auto& line : log.Sink().Lines()) {
        if (line.level == engine::LogLevel::Error) {
            ++errors;
            EXPECT_EQ(line.text.rfind("unpacking failed: ", 0), 0u) << line.text;
        }
    }
    EXPECT_EQ(errors, 1);
}

}  // namespace
