#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/Mutex.h"
#include "support/Gate.h"

namespace engine::test {
namespace {

using namespace std::chrono_literals;
using testsupport::Gate;

constexpr std::chrono::milliseconds LONG = 60s;

// Notes on which thread the last share of a marker was released.
class ReleaseProbe {
public:
    // A marker to capture in a job's work.
    std::shared_ptr<int> Marker() {
        return std::shared_ptr<int>(new int(0), [this](int* p) {
            delete p;
            MutexLock lock(m_mutex);
            m_released = true;
            m_thread = std::this_thread::get_id();
        });
    }
    bool Released() {
        MutexLock lock(m_mutex);
        return m_released;
    }
    std::thread::id Thread() {
        MutexLock lock(m_mutex);
        return m_thread;
    }

private:
    Mutex m_mutex;
    bool m_released GUARDED_BY(m_mutex) = false;
    std::thread::id m_thread GUARDED_BY(m_mutex);
};

class BackgroundJobTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(BackgroundJob::LiveCount(), 0); }
    void TearDown() override { EXPECT_TRUE(BackgroundJob::WaitForAll(LONG)); }
};

TEST_F(BackgroundJobTest, HowTheWorkEndsIsKeptAndAFailureLoggedOnce) {
    struct Case {
        const char* what;
        std::function<void()> body;
        const char* logged;  // the error line, or null for none
    };
    const Case cases[] = {
        {"returns", [] {}, nullptr},
        {"throws an engine error", [] { throw IOError("the disk is gone"); },
         "unpacking a.upk failed: the disk is gone"},
        {"throws a standard error", [] { throw std::out_of_range("index 9"); },
         "unpacking a.upk failed: index 9"},
        {"throws something else", [] { throw 42; }, "unpacking a.upk failed with an unknown error"},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log;
        BackgroundJob job = BackgroundJob::Start("unpacking a.upk",
                                                 [&c](const BackgroundJob::Control&) { c.body(); });
        job.Wait();
        EXPECT_TRUE(job.IsDone()) << c.what;
        EXPECT_EQ(job.Name(), "unpacking a.upk") << c.what;
        int errors = 0;
        for (const auto& line : log.Sink().Lines()) {
            errors += line.level == LogLevel::Error ? 1 : 0;
        }
        if (c.logged == nullptr) {
            EXPECT_EQ(job.Error(), nullptr) << c.what;
            EXPECT_EQ(errors, 0) << c.what;
        } else {
            EXPECT_NE(job.Error(), nullptr) << c.what;
            EXPECT_EQ(log.Sink().Count(LogLevel::Error, c.logged), 1) << c.what;
            EXPECT_EQ(errors, 1) << c.what;
        }
    }
    BackgroundJob failing =
        BackgroundJob::Start("j", [](const BackgroundJob::Control&) { throw IOError("gone"); });
    failing.Wait();
    EXPECT_THROW(std::rethrow_exception(failing.Error()), IOError) << "the very exception is kept";
}

struct Sum {
    std::vector<int> input;
    long long total = 0;
    std::thread::id thread;
};

TEST_F(BackgroundJobTest, TheRecordIsReadOnlyAfterTheWorkFilledIt) {
    Gate gate;
    Sum record;
    record.input.resize(10000);
    std::iota(record.input.begin(), record.input.end(), 1);
    auto job = BackgroundJobOf<Sum>::Start(
        "summing", std::move(record), [&gate](Sum& sum, const BackgroundJob::Control&) {
            gate.Pass();
            sum.thread = std::this_thread::get_id();
            sum.total = std::accumulate(sum.input.begin(), sum.input.end(), 0LL);
        });
    gate.WaitWaiting(1);
    EXPECT_FALSE(job.IsDone());
    EXPECT_THROW(job.Result(), InvalidOperationError) << "the worker may still write it";
    gate.Open();
    job.Wait();
    ASSERT_TRUE(job.IsDone());
    EXPECT_EQ(job.Result().total, 10000LL * 10001 / 2);
    EXPECT_NE(job.Result().thread, std::this_thread::get_id()) << "the work runs on its own thread";
}

TEST_F(BackgroundJobTest, TheWorkSeesAStopRequestOnlyWhenOneWasMade) {
    for (const bool ask : {false, true}) {
        Gate gate;
        auto job = BackgroundJobOf<bool>::Start(
            "stoppable", false, [&gate](bool& sawStop, const BackgroundJob::Control& control) {
                gate.Pass();
                sawStop = control.StopRequested();
            });
        gate.WaitWaiting(1);
        if (ask) {
            job.RequestStop();
        }
        gate.Open();
        job.Wait();
        EXPECT_EQ(job.Result(), ask);
    }
}

TEST_F(BackgroundJobTest, TheWorkAndItsCapturesAreReleasedOnTheJobThreadBeforeItReadsAsDone) {
    ReleaseProbe probe;
    auto job = BackgroundJobOf<std::thread::id>::Start(
        "capturing", std::thread::id(),
        [marker = probe.Marker()](std::thread::id& where, const BackgroundJob::Control&) {
            where = std::this_thread::get_id();
        });
    job.Wait();
    EXPECT_TRUE(probe.Released()) << "released before the job read as done";
    EXPECT_EQ(probe.Thread(), job.Result());
    EXPECT_NE(probe.Thread(), std::this_thread::get_id());
}

TEST_F(BackgroundJobTest, AHandleLetGoWhileItsJobRunsNeitherWaitsNorForgetsIt) {
    Gate gate;
    ReleaseProbe probe;
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    {
        BackgroundJob job = BackgroundJob::Start(
            "overrunning",
            [&gate, sawStop, marker = probe.Marker()](const BackgroundJob::Control& control) {
                gate.Pass();
                sawStop->store(control.StopRequested());
            });
        gate.WaitWaiting(1);
    }  // returns at once: joining here would wait for the closed gate for ever
    EXPECT_EQ(BackgroundJob::LiveCount(), 1);
    EXPECT_FALSE(BackgroundJob::WaitForAll(0ms));
    EXPECT_FALSE(probe.Released());
    gate.Open();
    EXPECT_TRUE(BackgroundJob::WaitForAll(LONG));
    EXPECT_EQ(BackgroundJob::LiveCount(), 0);
    EXPECT_TRUE(sawStop->load()) << "a job nobody waits for any more is asked to stop";
    EXPECT_TRUE(probe.Released());
    EXPECT_NE(probe.Thread(), std::this_thread::get_id());
}

TEST_F(BackgroundJobTest, EndWithinAsksToStopAndDetachesAJobThatOverruns) {
    struct Case {
        const char* what;
        bool openFirst;
        std::chrono::milliseconds timeout;
        bool endsInTime;
    };
    const Case cases[] = {
        {"ends in time", true, LONG, true},
        {"overruns", false, 0ms, false},
    };
    for (const Case& c : cases) {
        Gate gate;
        ReleaseProbe probe;
        auto sawStop = std::make_shared<std::atomic<bool>>(false);
        auto job =
            BackgroundJobOf<int>::Start("session", 0,
                                        [&gate, sawStop, marker = probe.Marker()](
                                            int& result, const BackgroundJob::Control& control) {
                                            gate.Pass();
                                            sawStop->store(control.StopRequested());
                                            result = 7;
                                        });
        gate.WaitWaiting(1);
        if (c.openFirst) {
            gate.Open();
        }
        EXPECT_EQ(job.EndWithin(c.timeout), c.endsInTime) << c.what;
        EXPECT_EQ(job.Valid(), c.endsInTime) << c.what;
        if (c.endsInTime) {
            EXPECT_EQ(job.Result(), 7) << c.what;
        } else {
            EXPECT_THROW(job.Result(), InvalidOperationError) << c.what << ": nothing to read";
            gate.Open();
        }
        EXPECT_TRUE(BackgroundJob::WaitForAll(LONG)) << c.what;
        EXPECT_TRUE(probe.Released()) << c.what;
        if (!c.endsInTime) {
            EXPECT_TRUE(sawStop->load()) << c.what << ": the job was asked to stop first";
        }
    }
}

TEST_F(BackgroundJobTest, AssigningOverARunningJobLetsGoOfIt) {
    Gate gate;
    auto oldSawStop = std::make_shared<std::atomic<bool>>(false);
    BackgroundJob job =
        BackgroundJob::Start("old", [&gate, oldSawStop](const BackgroundJob::Control& control) {
            gate.Pass();
            oldSawStop->store(control.StopRequested());
        });
    gate.WaitWaiting(1);
    job = BackgroundJob::Start("new", [](const BackgroundJob::Control&) {});
    EXPECT_EQ(job.Name(), "new");
    job.Wait();
    EXPECT_TRUE(job.IsDone());
    job = BackgroundJob();  // joins the new job's thread, which then no longer counts
    EXPECT_EQ(BackgroundJob::LiveCount(), 1) << "the old job still runs";
    gate.Open();
    EXPECT_TRUE(BackgroundJob::WaitForAll(LONG));
    EXPECT_TRUE(oldSawStop->load());
}

TEST_F(BackgroundJobTest, WaitForAllBlocksUntilEveryJobEnded) {
    constexpr int JOBS = 8;
    Gate gate;
    std::atomic<int> ran{0};
    std::vector<BackgroundJob> jobs;
    for (int i = 0; i < JOBS; ++i) {
        jobs.push_back(BackgroundJob::Start("job " + std::to_string(i),
                                            [&gate, &ran](const BackgroundJob::Control&) {
                                                gate.Pass();
                                                ++ran;
                                            }));
    }
    gate.WaitWaiting(JOBS);
    EXPECT_EQ(BackgroundJob::LiveCount(), JOBS);
    EXPECT_FALSE(BackgroundJob::WaitForAll(0ms));
    gate.Open();
    EXPECT_TRUE(BackgroundJob::WaitForAll(LONG));
    EXPECT_EQ(ran.load(), JOBS);
    for (const auto& job : jobs) {
        EXPECT_TRUE(job.IsDone()) << job.Name();
    }
}

TEST_F(BackgroundJobTest, AnEmptyHandleHasNothingToWaitFor) {
    BackgroundJob none;
    EXPECT_FALSE(none.Valid());
    EXPECT_FALSE(none.IsDone());
    EXPECT_TRUE(none.WaitFor(0ms));
    none.Wait();
    none.RequestStop();
    EXPECT_EQ(none.Error(), nullptr);
    EXPECT_THROW(BackgroundJob::Start("nothing", nullptr), ArgumentNullError);
    EXPECT_EQ(BackgroundJob::LiveCount(), 0) << "a refused job never counts";
    BackgroundJobOf<int> noRecord;
    EXPECT_THROW(noRecord.Result(), InvalidOperationError);
}

}  // namespace
}  // namespace engine::test
