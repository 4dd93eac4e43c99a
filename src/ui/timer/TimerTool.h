// TimerTool: the scripts' one-shot and repeating timers, with millisecond delays, driven
// by the frame clock. One service per process; all of its state is shared (static).
//
// It is a hierarchical timing wheel: four Wheels of 256 slots, the finest with 20 ms
// slots (one "jiffy"), each coarser one a full turn of the finer one per slot. A timer is
// filed in the slot where it falls due; every 20 ms tick empties one slot of wheel 0, and
// when a wheel completes a turn the next slot of the coarser wheel is emptied and its
// timers are filed again by their remaining time. Filing, cancelling and firing cost
// constant time per timer.
//
// The boot controller calls init() when it starts Lua and then tick(frame time) once per
// frame with the frame's scaled seconds. Scripts call add and del through the Lua binding
// (ui/timer/lua/TimerBinding.h). Everything runs on the frame thread; handlers may call
// add and del while tick fires timers (new timers fall due in later ticks, cancelled ones
// are skipped).
//
// Time keeping:
//   - The clock (`nowTime`) sums the tick arguments in double precision and now() is
//     64-bit milliseconds, as are deadlines: the clock keeps its millisecond resolution
//     for as long as the process runs, and a deadline never wraps.
//   - Pending time (`pileSecs`) is counted off in single-precision 20 ms steps, which
//     decides how many ticks each frame runs. Past PRECISE_PILE_SECS, whole ticks are
//     counted by division instead (a float that large cannot be counted off 20 ms at a
//     time: from 2^19 s on, subtracting one tick leaves it unchanged).
//   - One call of tick runs at most MAX_CATCH_UP_JIFFIES ticks. Ticks beyond that stay
//     owed (PendingJiffies()) and run in the following calls; meanwhile timers are filed
//     against the time the wheels reach once the debt is paid, so nothing falls due early.
//     While no timer is filed at all, the wheels catch up at once however long the frame.
//
// Failures: nothing is reported. An exception from a handler propagates out of tick; the
// failing timer is neither filed again nor forgotten (its serial stays live until del or
// init), and the timers not yet fired in that call stay due and fire in the next call.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "ui/timer/Timer.h"
#include "ui/timer/Wheel.h"

class TimerTool {
public:
    static constexpr std::int32_t jiffies_msec = 20;  // tick length in ms
    // jiffies_msec x 0.001 in single precision: 0.020000001 (a little over 0.02f).
    static constexpr float jiffies_sec = static_cast<float>(jiffies_msec) * 0.001f;
    static constexpr int WHEEL_COUNT = 4;
    // Ticks one call of tick runs at most: one turn of wheel 1, 1310.72 s of frame time.
    static constexpr std::int64_t MAX_CATCH_UP_JIFFIES = 65536;
    // Pending seconds up to which ticks are counted off one at a time.
    static constexpr float PRECISE_PILE_SECS = 64.0f;
    // The longest debt of ticks kept (the longest delay, 2^31 - 1 ms): once the wheels
    // have caught up that far, every timer filed before the long frame has fallen due.
    static constexpr std::int64_t MAX_PENDING_JIFFIES =
        std::numeric_limits<std::int32_t>::max() / jiffies_msec + 1;

    // Builds the four wheels (wheel i with slots of 20 x 256^i ms, head 0, empty), a new
    // empty set of live timers and a new empty list of due timers. Timers of an earlier
    // init are forgotten; the clock, the pending time and the serials keep their values.
    static void init();

    // A one-shot timer: add(delay, 0, handler, param).
    static std::int32_t add(std::int32_t delay, TimerHandler handler, std::any param);
    // A timer due `delay` ms from now() (a negative delay counts as 0, due on the next
    // tick). With `cycle` > 0 it repeats every `cycle` ms, counted from the end of the frame
    // it fired in, for as long as its handler answers true. Answers its serial, the handle
    // for del. A timer without handler ends when it falls due.
    static std::int32_t add(std::int32_t delay, std::int32_t cycle, TimerHandler handler,
                            std::any param);

    // Cancels the live timer `sn`: its handler is not called again, even when it is due in
    // the tick now firing. An unknown or finished serial does nothing.
    static void del(std::int32_t sn);

    // The clock in ms: nowTime x 1000, truncated toward zero.
    static std::int64_t now();

    // The next serial: 1 first, then increasing (also across init). After 2^31 - 1 it
    // starts again at 1, skipping serials still live.
    static std::int32_t fetchSn();

    // Advances the clock and the pending time by `deltaTime` seconds, runs the 20 ms ticks
    // that completed (at most MAX_CATCH_UP_JIFFIES), then calls the handlers of every timer
    // that fell due, in order: by tick, and within a tick in the order they were filed in
    // its slot. Handlers run after the clock has advanced by the whole frame; repeating
    // timers are filed again from the frame's end. A non-finite `deltaTime` is ignored.
    // Raises InvalidOperationError when called from a handler.
    static void tick(float deltaTime);

    // n to the power m by repeated multiplication; 1 for m <= 0.
    static std::int64_t intpow(std::int64_t n, std::int32_t m);

    // --- Observers, for the host and tests.

    // The live timer `sn` (owned here; valid until it ends or is cancelled), or null.
    static const Timer* Find(std::int32_t sn);
    static const Wheel& WheelAt(int level);
    // Live timers (serials del would cancel).
    static std::size_t LiveCount();
    // Timers due but not fired yet (left behind by a handler that failed).
    static std::size_t DueCount();
    // Ticks owed by frames longer than one call runs.
    static std::int64_t PendingJiffies();
    static float PileSecs();
    static double NowTime();

    // Forgets every timer and sets the clock, the pending time and the serials back to
    // zero, as at process start. For hosts and tests.
    static void Reset();

private:
    static void innerAdd(std::int64_t deadline, Timer* timer);
    static void innerDel(Timer* timer);
    static void RunTicks(std::int64_t count);
    static void Cascade();
    static void FireDue();
};
