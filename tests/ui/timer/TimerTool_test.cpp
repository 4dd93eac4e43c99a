#include "ui/timer/TimerTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "ui/timer/TimerTestSupport.h"

using Fired = std::vector<FiredTimer>;

TEST(TimerToolConstants, JiffyAndWheelShapes) {
    EXPECT_EQ(TimerTool::jiffies_msec, 20);
    // 20 x 0.001f in single precision is one step above 0.02f.
    EXPECT_EQ(TimerTool::jiffies_sec, std::nextafter(0.02f, 1.0f));
    EXPECT_EQ(Wheel::dial_scale, 256);

    struct Shape {
        std::int64_t dialSize;
        std::int64_t timeRange;
    };
    const Shape shapes[] = {
        {20, 5120}, {5120, 1310720}, {1310720, 335544320}, {335544320, std::int64_t{85899345920}}};
    for (int level = 0; level < TimerTool::WHEEL_COUNT; ++level) {
        SCOPED_TRACE(level);
        const Wheel& wheel = TimerTool::WheelAt(level);
        EXPECT_EQ(wheel.dialSize, shapes[level].dialSize);
        EXPECT_EQ(wheel.timeRange, shapes[level].timeRange);
        EXPECT_EQ(wheel.Level(), level);
        EXPECT_EQ(wheel.nextWheel,
                  level + 1 < TimerTool::WHEEL_COUNT ? &TimerTool::WheelAt(level + 1) : nullptr);
    }
}

TEST(TimerToolConstants, Intpow) {
    struct Case {
        std::int64_t n;
        std::int32_t m;
        std::int64_t expected;
    };
    const Case cases[] = {{256, 0, 1},          {256, -3, 1}, {256, 1, 256}, {256, 3, 16777216},
                          {256, 4, 4294967296}, {-2, 3, -8},  {0, 0, 1},     {7, 2, 49}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimerTool::intpow(c.n, c.m), c.expected) << c.n << "^" << c.m;
    }
}

// Where a one-shot timer added at clock 0 is filed, and in which one-tick frame it fires.
struct FilingCase {
    std::int32_t delay;
    int level;
    int slot;
    int firesAt;
};

class TimerToolFilingTest : public TimerToolTest,
                            public ::testing::WithParamInterface<FilingCase> {};

TEST_P(TimerToolFilingTest, FiledThenFiredOnItsTick) {
    const FilingCase& c = GetParam();
    std::int32_t sn = Add(c.delay, "t");
    EXPECT_EQ(WhereIs(sn), std::make_pair(c.level, c.slot));
    while (fired.empty() && frame < c.firesAt + 2) {
        Tick();
    }
    EXPECT_EQ(fired, (Fired{{c.firesAt, "t"}}));
    EXPECT_EQ(TimerTool::Find(sn), nullptr);
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, TimerToolFilingTest,
    ::testing::Values(FilingCase{-5, 0, 0, 1},  // a negative delay counts as 0
                      FilingCase{0, 0, 0, 1},   // below one slot: the next tick
                      FilingCase{19, 0, 0, 1}, FilingCase{20, 0, 1, 2},  // exactly one slot
                      FilingCase{50, 0, 2, 3},  // 50 / 20 = 2 slots ahead: the third tick
                      FilingCase{5119, 0, 255, 256},
                      // Wheel 1 from 5120 ms: cascaded to wheel 0 when wheel 0 ends its turn.
                      FilingCase{5120, 1, 0, 257}, FilingCase{6000, 1, 0, 301},
                      FilingCase{10219, 1, 0, 511},
                      // (delay + 20 - 5120) / 5120 = 1: the following slot of wheel 1.
                      FilingCase{10220, 1, 1, 513}, FilingCase{1310699, 1, 254, 65535},
                      FilingCase{1310700, 1, 255, 65537},
                      // Wheel 2 from 1310720 ms; the second cascades 2 -> 1 -> 0.
                      FilingCase{1310720, 2, 0, 65537},
                      FilingCase{1310720 + 5120 + 1100, 2, 0, 65848}));

TEST_F(TimerToolTest, SixSecondsGoToWheelOneAndBackToWheelZeroAtTheTurn) {
    Ticks(100);
    std::int32_t sn = Add(6000, "six");
    EXPECT_EQ(WhereIs(sn), std::make_pair(1, 0));
    EXPECT_EQ(TimerTool::Find(sn)->deadline, 2000 + 6000);
    Ticks(155);  // wheel 0 at slot 255
    EXPECT_EQ(WhereIs(sn), std::make_pair(1, 0));
    Tick();  // the turn ends: 8000 - 5120 = 2880 ms left, 144 slots
    EXPECT_EQ(WhereIs(sn), std::make_pair(0, 144));
    Ticks(145);
    EXPECT_EQ(fired, (Fired{{401, "six"}}));
}

TEST_F(TimerToolTest, OneTurnCascadesEveryWheelInOrder) {
    // Due in the same tick from wheel 1's last slot and wheel 2's first: wheel 1's slot is
    // emptied first, then wheel 2's, and both land in wheel 0's slot 0 in that order.
    Add(1310720, "from-wheel-2");
    Add(1310700, "from-wheel-1");
    Add(1310720 + 20, "next-tick");
    Ticks(65536);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(TimerTool::WheelAt(0).head, 0);
    EXPECT_EQ(TimerTool::WheelAt(1).head, 0);
    EXPECT_EQ(TimerTool::WheelAt(2).head, 1);
    Ticks(2);
    EXPECT_EQ(fired,
              (Fired{{65537, "from-wheel-1"}, {65537, "from-wheel-2"}, {65538, "next-tick"}}));
}

// Ticks a frame time yields, frame by frame from a fresh service: the pending time is
// counted off in single precision, so 0.02f (below jiffies_sec) completes no tick on its
// own, and one second yields 50 ticks where exact arithmetic would give 49.
struct FrameCase {
    float seconds;
    std::vector<int> ticks;
};

class TimerToolFrameTest : public TimerToolTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TimerToolFrameTest, TicksPerFrame) {
    const FrameCase& c = GetParam();
    std::vector<int> ticks;
    for (std::size_t i = 0; i < c.ticks.size(); ++i) {
        std::int64_t before = TicksSoFar();
        Frame(c.seconds);
        ticks.push_back(static_cast<int>(TicksSoFar() - before));
    }
    EXPECT_EQ(ticks, c.ticks) << c.seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TimerToolFrameTest,
    ::testing::Values(FrameCase{0.0f, {0, 0}}, FrameCase{0.01f, {0, 0, 1, 0, 1, 0, 1, 0}},
                      FrameCase{0.02f, {0, 1, 1, 1, 1}},
                      FrameCase{TimerTool::jiffies_sec, {1, 1, 1, 1}},
                      FrameCase{0.05f, {2, 2, 3, 2, 3, 2, 3, 2}}, FrameCase{0.1f, {4, 5, 5, 5}},
                      FrameCase{0.25f, {12, 13, 12, 13}},
                      FrameCase{1.0f / 30.0f, {1, 2, 1, 2, 2, 1, 2, 2}},
                      FrameCase{1.0f, {50, 50, 50}}, FrameCase{60.0f, {2999, 3000, 3000}}));

TEST_F(TimerToolTest, AFrameOfFiftyMillisecondsLeavesTenInThePile) {
    Frame(0.05f);
    EXPECT_EQ(TicksSoFar(), 2);
    EXPECT_NEAR(TimerTool::PileSecs(), 0.01f, 1e-6f);
    EXPECT_EQ(TimerTool::now(), 50);
}

TEST_F(TimerToolTest, TimersOfOneFrameFireByTickThenInFilingOrder) {
    Add(40, "c");
    Add(0, "a");
    Add(20, "b");
    Add(0, "a2");
    Add(100, "later");  // tick 6: the next frame
    Frame(0.1f);        // four ticks
    EXPECT_EQ(fired, (Fired{{1, "a"}, {1, "a2"}, {1, "b"}, {1, "c"}}));
    Frame(0.1f);
    EXPECT_EQ(fired.back(), (FiredTimer{2, "later"}));
}

TEST_F(TimerToolTest, AFrameThatSkipsSlotsFiresEveryTimerItPassedOnce) {
    for (int delay = 0; delay < 1000; delay += 20) {
        Add(delay, std::to_string(delay));
    }
    Frame(1.0f);  // fifty ticks, one per timer
    ASSERT_EQ(fired.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(fired[static_cast<std::size_t>(i)], (FiredTimer{1, std::to_string(i * 20)}));
    }
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

// A repeating timer in one-tick frames: it fires on the tick its delay falls in, then is
// filed again `cycle` ms after the end of that frame.
struct RepeatCase {
    std::int32_t delay;
    std::int32_t cycle;
    std::vector<int> firesAt;  // in the first 20 frames
};

class TimerToolRepeatTest : public TimerToolTest,
                            public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(TimerToolRepeatTest, FiresEveryCycle) {
    const RepeatCase& c = GetParam();
    std::int32_t sn = AddRepeating(c.delay, c.cycle, "r");
    Ticks(20);
    std::vector<int> frames;
    for (const auto& f : fired) {
        frames.push_back(f.frame);
    }
    EXPECT_EQ(frames, c.firesAt);
    EXPECT_EQ(TimerTool::Find(sn) != nullptr, c.cycle > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, TimerToolRepeatTest,
    ::testing::Values(RepeatCase{0, 100, {1, 7, 13, 19}},  // 100 ms: 5 slots ahead
                      RepeatCase{50, 20, {3, 5, 7, 9, 11, 13, 15, 17, 19}},
                      RepeatCase{0, 10, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
                      // A cycle of 0 or less is one-shot, whatever the handler answers.
                      RepeatCase{0, 0, {1}}, RepeatCase{40, -5, {3}}));

TEST_F(TimerToolTest, ARepeatingTimerInALongFrameFiresOnceAndRepeatsFromTheFrameEnd) {
    std::int32_t sn = AddRepeating(0, 100, "r");
    Frame(1.0f);
    EXPECT_EQ(fired, (Fired{{1, "r"}}));
    EXPECT_EQ(TimerTool::Find(sn)->deadline, 1000 + 100);
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_EQ(fired, (Fired{{1, "r"}, {2, "r"}, {3, "r"}}));
}

TEST_F(TimerToolTest, TheHandlersAnswerDecidesWhetherARepeatingTimerGoesOn) {
    int calls = 0;
    std::int32_t stops =
        TimerTool::add(0, 20, Note([&calls] { return ++calls < 3; }), std::string("stops"));
    std::int32_t once = TimerTool::add(0, 20, Note(), std::string("false"));
    Ticks(12);
    EXPECT_EQ(fired, (Fired{{1, "stops"}, {1, "false"}, {3, "stops"}, {5, "stops"}}));
    EXPECT_EQ(TimerTool::Find(stops), nullptr);
    EXPECT_EQ(TimerTool::Find(once), nullptr);
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, ATimerWithoutHandlerEndsWhenDue) {
    std::int32_t sn = TimerTool::add(0, 20, TimerHandler(), std::any());
    Tick();
    EXPECT_EQ(TimerTool::Find(sn), nullptr);
}

TEST_F(TimerToolTest, TheHandlerGetsItsParam) {
    std::vector<int> seen;
    auto handler = TimerHandler::Make(nullptr, &seen, [&seen](const std::any& param) {
        seen.push_back(std::any_cast<int>(param));
        return false;
    });
    TimerTool::add(20, handler, 7);
    TimerTool::add(0, handler, 3);
    Ticks(2);
    EXPECT_EQ(seen, (std::vector<int>{3, 7}));
}

TEST_F(TimerToolTest, DelBeforeFiring) {
    std::int32_t gone = Add(40, "gone");
    std::int32_t kept = Add(40, "kept");
    std::int32_t wheel1 = Add(6000, "wheel1");
    TimerTool::del(gone);
    TimerTool::del(wheel1);
    EXPECT_EQ(TimerTool::Find(gone), nullptr);
    EXPECT_EQ(TimerTool::LiveCount(), 1u);
    EXPECT_EQ(TimerTool::WheelAt(1).Filed(), 0);
    Ticks(400);
    EXPECT_EQ(fired, (Fired{{3, "kept"}}));
    // Unknown and finished serials do nothing.
    TimerTool::del(gone);
    TimerTool::del(kept);
    TimerTool::del(12345);
    TimerTool::del(0);
    TimerTool::del(-1);
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, CancellingMostOfASlotKeepsTheRestInFilingOrder) {
    std::vector<std::int32_t> serials;
    for (int i = 0; i < 300; ++i) {
        serials.push_back(Add(6000, std::to_string(i)));
    }
    for (int i = 0; i < 300; ++i) {
        if (i % 4 != 0) {
            TimerTool::del(serials[static_cast<std::size_t>(i)]);
        }
    }
    EXPECT_EQ(TimerTool::WheelAt(1).vecDial[0].Size(), 75u);
    EXPECT_EQ(WhereIs(serials[296]), std::make_pair(1, 0));
    Ticks(301);
    Fired expected;
    for (int i = 0; i < 300; i += 4) {
        expected.push_back({301, std::to_string(i)});
    }
    EXPECT_EQ(fired, expected);
}

TEST_F(TimerToolTest, DelDuringFiringSkipsTimersDueInTheSameFrame) {
    std::int32_t sameTick = 0;
    std::int32_t laterTick = 0;
    std::int32_t nextFrame = 0;
    TimerTool::add(0,
                   Note([] { return false; },
                        [&] {
                            TimerTool::del(sameTick);
                            TimerTool::del(laterTick);
                            TimerTool::del(nextFrame);
                        }),
                   std::string("deleter"));
    sameTick = Add(0, "same-tick");
    laterTick = Add(60, "later-tick");  // tick 4 of the same four-tick frame
    nextFrame = Add(200, "next-frame");
    Add(60, "survivor");
    Frame(0.1f);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(fired, (Fired{{1, "deleter"}, {1, "survivor"}}));
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, ARepeatingTimerThatCancelsItselfStops) {
    std::int32_t sn = 0;
    sn = TimerTool::add(0, 20, Note([] { return true; }, [&sn] { TimerTool::del(sn); }),
                        std::string("self"));
    Ticks(10);
    EXPECT_EQ(fired, (Fired{{1, "self"}}));
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, TimersAddedByAHandlerFallDueInLaterTicks) {
    TimerTool::add(0,
                   Note([] { return false; },
                        [this] {
                            Add(0, "added-0");
                            Add(40, "added-40");
                        }),
                   std::string("adder"));
    Frame(0.1f);  // four ticks; the handler runs after all of them
    EXPECT_EQ(fired, (Fired{{1, "adder"}}));
    Tick();
    EXPECT_EQ(fired.back(), (FiredTimer{2, "added-0"}));
    Ticks(2);
    EXPECT_EQ(fired.back(), (FiredTimer{4, "added-40"}));
    // Filed from the end of the frame the handler ran in.
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(TimerToolTest, SerialsStartAtOneAndKeepIncreasingAcrossInit) {
    EXPECT_EQ(Add(0, "a"), 1);
    EXPECT_EQ(Add(0, "b"), 2);
    EXPECT_EQ(TimerTool::fetchSn(), 3);
    TimerTool::init();
    EXPECT_EQ(Add(0, "c"), 4);
}

TEST_F(TimerToolTest, InitForgetsTimersAndKeepsTheClock) {
    Add(0, "due");
    Add(6000, "wheel1");
    AddRepeating(0, 20, "repeating");
    Frame(0.05f);
    fired.clear();
    Add(100, "a");
    Add(10000000, "far");
    std::int64_t now = TimerTool::now();
    float pile = TimerTool::PileSecs();
    TimerTool::init();
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
    EXPECT_EQ(TicksSoFar(), 0);
    for (int level = 0; level < TimerTool::WHEEL_COUNT; ++level) {
        EXPECT_EQ(TimerTool::WheelAt(level).Filed(), 0);
    }
    EXPECT_EQ(TimerTool::now(), now);
    EXPECT_EQ(TimerTool::PileSecs(), pile);
    Ticks(400);
    EXPECT_TRUE(fired.empty());
}

TEST_F(TimerToolTest, InitInsideAHandlerDropsTheRestOfTheFrame) {
    TimerTool::add(0, 20, Note([] { return true; }, [] { TimerTool::init(); }),
                   std::string("init"));
    Add(0, "dropped");
    Frame(0.05f);
    Ticks(5);
    EXPECT_EQ(fired, (Fired{{1, "init"}}));
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
    EXPECT_EQ(Add(0, "after"), 3);
    Tick();
    EXPECT_EQ(fired.back(), (FiredTimer{7, "after"}));
}

TEST_F(TimerToolTest, AFailingHandlerLeavesTheRestDueForTheNextTick) {
    std::int32_t failing = TimerTool::add(
        0, 20,
        TimerHandler::Make(
            nullptr, nullptr,
            [](const std::any&) -> bool { throw std::runtime_error("handler failed"); }),
        std::any());
    Add(0, "b");
    Add(0, "c");
    Add(40, "d");
    EXPECT_THROW(Tick(), std::runtime_error);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(TimerTool::DueCount(), 2u);
    // The failing timer is neither filed again nor forgotten.
    ASSERT_NE(TimerTool::Find(failing), nullptr);
    EXPECT_EQ(TimerTool::Find(failing)->container(), nullptr);
    EXPECT_EQ(TimerTool::LiveCount(), 4u);
    Frame(0.0f);
    EXPECT_EQ(fired, (Fired{{2, "b"}, {2, "c"}}));
    Ticks(3);
    EXPECT_EQ(fired.back(), (FiredTimer{4, "d"}));
    TimerTool::del(failing);
    EXPECT_EQ(TimerTool::LiveCount(), 0u);
}

TEST_F(TimerToolTest, TickFromAHandlerIsRefused) {
    TimerTool::add(0, Note([] { return false; }, [] { TimerTool::tick(0.02f); }),
                   std::string("nested"));
    EXPECT_THROW(Tick(), engine::InvalidOperationError);
    TimerTool::del(1);
}

TEST_F(TimerToolTest, NonFiniteFrameTimesAreIgnored) {
    Add(0, "a");
    Frame(0.05f);
    std::int64_t now = TimerTool::now();
    std::int64_t ticks = TicksSoFar();
    Frame(std::numeric_limits<float>::quiet_NaN());
    Frame(std::numeric_limits<float>::infinity());
    Frame(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(TimerTool::now(), now);
    EXPECT_EQ(TicksSoFar(), ticks);
    EXPECT_EQ(TimerTool::PendingJiffies(), 0);
    Add(20, "b");
    Frame(0.05f);
    EXPECT_EQ(fired.back().name, "b");
}
