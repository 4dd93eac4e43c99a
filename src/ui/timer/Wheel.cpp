#include "ui/timer/Wheel.h"

#include <algorithm>

#include "ui/timer/TimerTool.h"

Wheel::Wheel() {
    for (int i = 0; i < dial_scale; ++i) {
        vecDial[static_cast<std::size_t>(i)].m_wheel = this;
        vecDial[static_cast<std::size_t>(i)].m_slot = i;
    }
}

void Wheel::Reset(int level, Wheel* next) {
    m_level = level;
    head = 0;
    dialSize = TimerTool::jiffies_msec * TimerTool::intpow(dial_scale, level);
    timeRange = dialSize * dial_scale;
    nextWheel = next;
    for (auto& slot : vecDial) {
        slot.Forget();
    }
    m_filed = 0;
}

void Wheel::add(std::int64_t delay, Timer* timer) {
    std::int64_t ahead = (delay + TimerTool::jiffies_msec - dialSize) / dialSize;
    ahead = std::clamp<std::int64_t>(ahead, 0, dial_scale - 1);
    vecDial[static_cast<std::size_t>((head + ahead) % dial_scale)].PushBack(timer);
}
