// The fixture of the timer service's tests: a fresh service per test, frames of exactly
// one 20 ms tick, and handlers that note which timer fired in which frame.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/timer/TimerTool.h"

struct FiredTimer {
    int frame;
    std::string name;
    bool operator==(const FiredTimer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FiredTimer& f) {
    return out << f.name << "@" << f.frame;
}

class TimerToolTest : public ::testing::Test {
protected:
    void SetUp() override { TimerTool::Reset(); }
    void TearDown() override { TimerTool::Reset(); }

    // One frame of exactly one tick: the pending time goes from 0 to one jiffy and back.
    void Tick() { Frame(TimerTool::jiffies_sec); }
    void Ticks(int count) {
        for (int i = 0; i < count; ++i) {
            Tick();
        }
    }
    void Frame(float seconds) {
        ++frame;
        TimerTool::tick(seconds);
    }

    // A handler that notes its param (the timer's name) with the frame, runs `also` and
    // answers what `keep` answers.
    TimerHandler Note(
        std::function<bool()> keep = [] { return false; }, std::function<void()> also = {}) {
        return TimerHandler::Make(this, &frame, [this, keep, also](const std::any& param) {
            fired.push_back({frame, std::any_cast<std::string>(param)});
            if (also) {
                also();
            }
            return keep();
        });
    }

    std::int32_t Add(std::int32_t delay, const std::string& name) {
        return TimerTool::add(delay, Note(), name);
    }
    std::int32_t AddRepeating(std::int32_t delay, std::int32_t cycle, const std::string& name) {
        return TimerTool::add(delay, cycle, Note([] { return true; }), name);
    }

    // Ticks run since the service was reset, read off the wheels' heads.
    static std::int64_t TicksSoFar() {
        std::int64_t ticks = 0;
        for (int level = TimerTool::WHEEL_COUNT - 1; level >= 0; --level) {
            ticks = ticks * Wheel::dial_scale + TimerTool::WheelAt(level).head;
        }
        return ticks;
    }

    // The wheel level and slot that hold timer `sn`; {-1, -1} when it is in no slot.
    static std::pair<int, int> WhereIs(std::int32_t sn) {
        const Timer* timer = TimerTool::Find(sn);
        if (timer == nullptr || timer->container() == nullptr) {
            return {-1, -1};
        }
        return {timer->container()->OwnerWheel()->Level(), timer->container()->Slot()};
    }

    int frame = 0;
    std::vector<FiredTimer> fired;
};
