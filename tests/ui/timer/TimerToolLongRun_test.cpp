// The timer service over long runs: huge delays, a clock days ahead, and frames far
// longer than one call catches up.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ui/timer/TimerTestSupport.h"
#include "ui/timer/TimerTool.h"

namespace {

constexpr std::int32_t MAX_DELAY = std::numeric_limits<std::int32_t>::max();

}  // namespace

using Fired = std::vector<FiredTimer>;

TEST_F(TimerToolTest, TheLongestDelayIsDueAtItsDeadlineAndPassesEveryWheel) {
    Frame(1.0f);
    std::int64_t start = TimerTool::now();
    ASSERT_EQ(start, 1000);
    std::int32_t sn = Add(MAX_DELAY, "longest");
    const Timer* timer = TimerTool::Find(sn);
    // Due 2^31 - 1 ms from now: past the 32-bit range, and no wrap into the past.
    EXPECT_EQ(timer->deadline, start + MAX_DELAY);
    // (2^31 - 1 + 20 - 335544320) / 335544320 = 5 slots ahead on wheel 3.
    EXPECT_EQ(WhereIs(sn), std::make_pair(3, 5));

    // One-minute frames, then one-tick frames for the last three minutes; note the wheel
    // the timer waits on after each.
    std::vector<int> order;
    // About 35800 one-minute frames and 9000 one-tick frames.
    while (fired.empty() && frame < 50000) {
        if (TimerTool::now() < start + MAX_DELAY - 180000) {
            Frame(60.0f);
        } else {
            Tick();
        }
        int level = WhereIs(sn).first;
        if (level >= 0 && (order.empty() || order.back() != level)) {
            order.push_back(level);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
    ASSERT_EQ(fired.size(), 1u);
    // A timer filed again inside a frame is placed from the frame's end: it fires in the
    // frame its deadline falls in, at most one frame early.
    std::int64_t firedAt = TimerTool::now();
    EXPECT_GT(firedAt, start + MAX_DELAY - 60000 - 20);
    EXPECT_LE(firedAt, start + MAX_DELAY + 60000 + 20);
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, ARepeatingTimerWithTheLongestCycleIsFiledPastTheClock) {
    Frame(1.0f);
    std::int32_t sn = AddRepeating(0, MAX_DELAY, "r");
    Frame(1.0f);
    ASSERT_EQ(fired.size(), 1u);
    const Timer* timer = TimerTool::Find(sn);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->deadline, std::int64_t{2000} + MAX_DELAY);
    EXPECT_EQ(WhereIs(sn), std::make_pair(3, 5));
    Frame(1.0f);
    EXPECT_EQ(fired.size(), 1u);
}

// A clock days ahead: past twelve days a float of seconds no longer advances by a
// 20 ms frame; past 24.8 days the milliseconds leave the 32-bit range.
class TimerToolLateClockTest : public TimerToolTest, public ::testing::WithParamInterface<float> {};

TEST_P(TimerToolLateClockTest, TheClockStillAdvancesAndCascadedTimersFire) {
    // Days with no timer filed: the wheels catch up at once.
    Frame(GetParam());
    EXPECT_EQ(TimerTool::PendingJiffies(), 0);
    std::int64_t start = TimerTool::now();
    EXPECT_EQ(start, static_cast<std::int64_t>(GetParam()) * 1000);

    Add(6000, "wheel1");
    Add(1316940, "wheel2");
    Add(50, "wheel0");
    Tick();
    EXPECT_EQ(TimerTool::now(), start + 20);
    // As at clock 0: tick 3, tick 301 and tick 65848 after filing.
    Ticks(65847);
    EXPECT_EQ(fired, (Fired{{2 + 2, "wheel0"}, {1 + 301, "wheel1"}, {1 + 65848, "wheel2"}}));
    EXPECT_EQ(TimerTool::now(), start + 65848 * 20);
}

INSTANTIATE_TEST_SUITE_P(Days, TimerToolLateClockTest, ::testing::Values(1.1e6f, 3.5e6f));

TEST_F(TimerToolTest, AHugeFrameReturnsAndIsCaughtUpOverTheFollowingCalls) {
    // Days of pending time: one call counts them without a tick-by-tick loop and runs
    // MAX_CATCH_UP_JIFFIES of them; the calls after run the rest.
    std::int32_t tenDays = Add(864000000, "ten-days");
    Frame(1e6f);
    std::int64_t owed = 49999996;  // 1e6 s / jiffies_sec
    EXPECT_EQ(TicksSoFar(), TimerTool::MAX_CATCH_UP_JIFFIES);
    EXPECT_EQ(TimerTool::PendingJiffies(), owed - TimerTool::MAX_CATCH_UP_JIFFIES);
    EXPECT_EQ(WhereIs(tenDays).first, 3);
    int calls = 1;
    while (TimerTool::PendingJiffies() > 0 && calls < 1000) {
        Frame(0.0f);
        ++calls;
    }
    // Due at tick 43200001, in the 660th call (of 65536 ticks each); with nothing filed
    // after it, the next call runs every tick still owed at once.
    EXPECT_EQ(fired, (Fired{{660, "ten-days"}}));
    EXPECT_EQ(calls, 661);
    EXPECT_EQ(TicksSoFar(), owed);
}

TEST_F(TimerToolTest, ALongFrameIsCaughtUpInCappedCallsAndNewTimersWaitForIt) {
    Add(1000, "a");      // tick 51
    Add(1500000, "b");   // tick 75001
    Add(2900000, "c");   // tick 145001
    Add(10000000, "z");  // keeps the wheels busy after the catch-up
    TimerTool::add(1000, Note([] { return false; }, [this] { Add(10, "d"); }),
                   std::string("adder"));
    Frame(3000.0f);  // 149999 ticks
    EXPECT_EQ(TicksSoFar(), 65536);
    EXPECT_EQ(TimerTool::PendingJiffies(), 149999 - 65536);
    EXPECT_EQ(fired, (Fired{{1, "a"}, {1, "adder"}}));
    // "d", added at the end of the first call, is due 10 ms after the clock, which is
    // ahead of the wheels by the ticks still owed: it waits for them.
    Frame(0.0f);
    EXPECT_EQ(TicksSoFar(), 2 * 65536);
    EXPECT_EQ(fired.back(), (FiredTimer{2, "b"}));
    Frame(0.0f);
    EXPECT_EQ(TicksSoFar(), 149999);
    EXPECT_EQ(TimerTool::PendingJiffies(), 0);
    EXPECT_EQ(fired, (Fired{{1, "a"}, {1, "adder"}, {2, "b"}, {3, "c"}, {3, "d"}}));
    Frame(0.1f);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(TimerTool::LiveCount(), 1u);
}
