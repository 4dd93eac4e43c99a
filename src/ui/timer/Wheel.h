// Wheel: one wheel of TimerTool's hierarchical timing wheel, 256 slots of `dialSize`
// milliseconds each. Wheel 0 has 20 ms slots; each coarser wheel's slot is one full turn
// of the finer wheel (5120 ms, 1310720 ms, 335544320 ms).
//
// TimerTool owns the four wheels and is the only caller: it files a timer on the first
// wheel whose range exceeds the timer's delay, empties wheel 0's slot at `head` every
// 20 ms tick, and when a wheel completes a turn empties the next slot of the coarser wheel
// and files its timers again. Frame thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ui/timer/Timer.h"

class Wheel {
public:
    static constexpr std::int32_t dial_scale = 256;  // slots per wheel

    Wheel();
    Wheel(const Wheel&) = delete;
    Wheel& operator=(const Wheel&) = delete;

    // Index of the next slot to empty, 0 ... 256 (256 only while a turn is completed).
    std::int32_t head = 0;
    std::array<TimerList, dial_scale> vecDial;
    // Slot width in ms: 20 x 256^level.
    std::int64_t dialSize = 0;
    // dialSize x 256. Computed in 64 bits, so wheel 3 covers about 994 days, more than
    // any delay (at most 2^31 - 1 ms); filing still falls back to wheel 3 as the last one.
    std::int64_t timeRange = 0;
    Wheel* nextWheel = nullptr;  // the next coarser wheel; none for wheel 3

    // Sets the wheel up as wheel `level` (slots of 20 x 256^level ms, head 0, empty)
    // followed by `next`. Timers still in its slots are dropped from them untouched: their
    // owner has taken them back.
    void Reset(int level, Wheel* next);

    // Files `timer` (in no list) for `delay` ms from now, 0 <= delay: in slot
    // (head + (delay + 20 - dialSize) / dialSize) mod 256. On wheel 0 that is head +
    // delay / 20, so a delay under 20 ms falls due on the next tick. A delay beyond the
    // wheel's range goes to the slot before head (its last slot in this turn).
    void add(std::int64_t delay, Timer* timer);

    int Level() const { return m_level; }
    // Timers filed in this wheel's slots.
    std::int64_t Filed() const { return m_filed; }

private:
    friend class TimerList;
    int m_level = 0;
    std::int64_t m_filed = 0;
};
