#include "ui/timer/TimerTool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"

// Timers come from blocks that live as long as the service, and go back to a free list:
// adding and firing a timer allocate nothing once the pool has grown.
class TimerPool {
public:
    Timer* Acquire() {
        if (m_free == nullptr) {
            Grow();
        }
        Timer* timer = m_free;
        m_free = timer->m_next;
        timer->m_next = nullptr;
        return timer;
    }

    void Release(Timer* timer) {
        timer->handler = TimerHandler();
        timer->param.reset();
        timer->sn = 0;
        timer->cycle = 0;
        timer->deadline = 0;
        timer->delete_ = false;
        timer->container = nullptr;
        timer->m_prev = nullptr;
        timer->m_next = m_free;
        m_free = timer;
    }

private:
    static constexpr std::size_t BLOCK = 256;

    void Grow() {
        auto block = std::make_unique<Timer[]>(BLOCK);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            block[i].m_next = i + 1 < BLOCK ? &block[i + 1] : m_free;
        }
        m_free = &block[0];
        m_blocks.push_back(std::move(block));
    }

    std::vector<std::unique_ptr<Timer[]>> m_blocks;
    Timer* m_free = nullptr;
};

namespace {

constexpr std::int64_t CLOCK_LIMIT_MS = std::int64_t{1} << 62;  // about 146 million years

struct State {
    State() { BuildWheels(); }

    void BuildWheels() {
        for (int i = 0; i < TimerTool::WHEEL_COUNT; ++i) {
            Wheel* next = i + 1 < TimerTool::WHEEL_COUNT ? &wheels[i + 1] : nullptr;
            wheels[i].Reset(i, next);
        }
    }

    bool AnyFiled() const {
        return wheels[0].Filed() + wheels[1].Filed() + wheels[2].Filed() + wheels[3].Filed() != 0;
    }

    std::int32_t nextSn = 0;
    std::array<Wheel, TimerTool::WHEEL_COUNT> wheels;
    float pileSecs = 0;
    double nowTime = 0;
    std::unordered_map<std::int32_t, Timer*> mapSnTimer;
    TimerList executeTimers;

    TimerPool m_pool;
    std::int64_t m_pendingJiffies = 0;
    bool m_serialsWrapped = false;
    Timer* m_firing = nullptr;  // the timer whose handler runs
    bool m_ticking = false;
};

State& S() {
    static State state;
    return state;
}

// The time the wheels stand for: the clock less the ticks still owed. Equal to now()
// except while a long frame is being caught up.
std::int64_t FilingNow(const State& s) {
    return TimerTool::now() - s.m_pendingJiffies * TimerTool::jiffies_msec;
}

// All four wheels are empty: the heads are the digits of one base-256 counter of ticks,
// and `count` ticks advance it without anything to empty.
void AdvanceEmptyWheels(State& s, std::int64_t count) {
    std::uint64_t ticks = 0;
    for (int i = TimerTool::WHEEL_COUNT - 1; i >= 0; --i) {
        ticks = ticks * Wheel::dial_scale + static_cast<std::uint64_t>(s.wheels[i].head);
    }
    ticks += static_cast<std::uint64_t>(count);
    for (auto& wheel : s.wheels) {
        wheel.head = static_cast<std::int32_t>(ticks % Wheel::dial_scale);
        ticks /= Wheel::dial_scale;
    }
}

struct TickingScope {
    explicit TickingScope(State& state) : s(state) { s.m_ticking = true; }
    ~TickingScope() { s.m_ticking = false; }
    TickingScope(const TickingScope&) = delete;
    TickingScope& operator=(const TickingScope&) = delete;
    State& s;
};

}  // namespace

void TimerTool::init() {
    State& s = S();
    for (const auto& [sn, timer] : s.mapSnTimer) {
        if (timer->container != nullptr) {
            timer->container->Remove(timer);
        }
        if (timer == s.m_firing) {
            timer->delete_ = true;  // the firing loop frees it when its handler returns
        } else {
            s.m_pool.Release(timer);
        }
    }
    s.mapSnTimer.clear();
    s.BuildWheels();
}

std::int32_t TimerTool::add(std::int32_t delay, TimerHandler handler, std::any param) {
    return add(delay, 0, std::move(handler), std::move(param));
}

std::int32_t TimerTool::add(std::int32_t delay, std::int32_t cycle, TimerHandler handler,
                            std::any param) {
    State& s = S();
    Timer* timer = s.m_pool.Acquire();
    timer->cycle = cycle;
    timer->handler = std::move(handler);
    timer->param = std::move(param);
    try {
        timer->sn = fetchSn();
        s.mapSnTimer.emplace(timer->sn, timer);
    } catch (...) {
        s.m_pool.Release(timer);
        throw;
    }
    innerAdd(now() + delay, timer);
    return timer->sn;
}

void TimerTool::del(std::int32_t sn) {
    State& s = S();
    auto it = s.mapSnTimer.find(sn);
    if (it != s.mapSnTimer.end()) {
        innerDel(it->second);
    }
}

std::int64_t TimerTool::now() {
    double ms = S().nowTime * 1000.0;
    ms = std::clamp(ms, -static_cast<double>(CLOCK_LIMIT_MS), static_cast<double>(CLOCK_LIMIT_MS));
    return static_cast<std::int64_t>(ms);
}

std::int32_t TimerTool::fetchSn() {
    State& s = S();
    do {
        if (s.nextSn == std::numeric_limits<std::int32_t>::max()) {
            s.nextSn = 0;
            s.m_serialsWrapped = true;
        }
        ++s.nextSn;
    } while (s.m_serialsWrapped && s.mapSnTimer.contains(s.nextSn));
    return s.nextSn;
}

std::int64_t TimerTool::intpow(std::int64_t n, std::int32_t m) {
    std::int64_t result = 1;
    for (std::int32_t i = 0; i < m; ++i) {
        result *= n;
    }
    return result;
}

void TimerTool::innerAdd(std::int64_t deadline, Timer* timer) {
    State& s = S();
    timer->deadline = deadline;
    std::int64_t delay = std::max<std::int64_t>(0, deadline - FilingNow(s));
    Wheel* wheel = &s.wheels[WHEEL_COUNT - 1];
    for (auto& candidate : s.wheels) {
        if (candidate.timeRange > delay) {
            wheel = &candidate;
            break;
        }
    }
    wheel->add(delay, timer);
}

void TimerTool::innerDel(Timer* timer) {
    State& s = S();
    timer->delete_ = true;
    if (timer->container != nullptr) {
        timer->container->Remove(timer);
    }
    s.mapSnTimer.erase(timer->sn);
    if (timer != s.m_firing) {
        s.m_pool.Release(timer);
    }
}

void TimerTool::tick(float deltaTime) {
    State& s = S();
    if (s.m_ticking) {
        throw engine::InvalidOperationError("TimerTool.tick cannot run inside a timer handler");
    }
    if (!std::isfinite(deltaTime)) {
        return;
    }
    TickingScope ticking(s);
    s.nowTime += deltaTime;
    s.pileSecs += deltaTime;

    if (s.pileSecs >= PRECISE_PILE_SECS) {
        double pile = s.pileSecs;
        double whole = std::floor(pile / static_cast<double>(jiffies_sec));
        double rest = std::max(0.0, pile - whole * static_cast<double>(jiffies_sec));
        s.m_pendingJiffies +=
            static_cast<std::int64_t>(std::min(whole, static_cast<double>(MAX_PENDING_JIFFIES)));
        s.pileSecs = static_cast<float>(rest);
    }
    while (jiffies_sec <= s.pileSecs) {
        s.pileSecs -= jiffies_sec;
        ++s.m_pendingJiffies;
    }
    s.m_pendingJiffies = std::min(s.m_pendingJiffies, MAX_PENDING_JIFFIES);

    std::int64_t count = s.m_pendingJiffies;
    if (s.AnyFiled()) {
        count = std::min(count, MAX_CATCH_UP_JIFFIES);
    }
    s.m_pendingJiffies -= count;
    RunTicks(count);
    FireDue();
}

void TimerTool::RunTicks(std::int64_t count) {
    State& s = S();
    Wheel& finest = s.wheels[0];
    while (count > 0) {
        if (!s.AnyFiled()) {
            AdvanceEmptyWheels(s, count);
            return;
        }
        if (finest.Filed() == 0) {
            // Ticks over empty slots do nothing: go to the end of the turn at once.
            std::int64_t steps = std::min<std::int64_t>(count, Wheel::dial_scale - finest.head);
            finest.head += static_cast<std::int32_t>(steps);
            count -= steps;
        } else {
            s.executeTimers.TakeAll(finest.vecDial[static_cast<std::size_t>(finest.head)]);
            ++finest.head;
            --count;
        }
        if (finest.head == Wheel::dial_scale) {
            Cascade();
        }
    }
}

void TimerTool::Cascade() {
    State& s = S();
    for (auto& wheel : s.wheels) {
        if (wheel.head != Wheel::dial_scale) {
            break;
        }
        wheel.head = 0;
        Wheel* next = wheel.nextWheel;
        if (next == nullptr) {
            continue;
        }
        // The slot is taken out whole before its timers are filed again: a timer whose
        // remaining time points back at this very slot goes to the slot's next turn.
        TimerList walking;
        walking.TakeAll(next->vecDial[static_cast<std::size_t>(next->head)]);
        ++next->head;
        while (Timer* timer = walking.PopFront()) {
            if (timer->delete_) {
                s.mapSnTimer.erase(timer->sn);
                s.m_pool.Release(timer);
            } else {
                innerAdd(timer->deadline, timer);
            }
        }
    }
}

void TimerTool::FireDue() {
    State& s = S();
    while (Timer* timer = s.executeTimers.PopFront()) {
        if (timer->delete_) {
            s.m_pool.Release(timer);
            continue;
        }
        bool keep = false;
        if (timer->handler) {
            s.m_firing = timer;
            try {
                keep = timer->handler(timer->param);
            } catch (...) {
                s.m_firing = nullptr;
                if (timer->delete_) {
                    s.m_pool.Release(timer);  // cancelled by its own handler before it failed
                }
                throw;
            }
            s.m_firing = nullptr;
        }
        if (timer->delete_) {
            s.m_pool.Release(timer);  // cancelled by its own handler (or init ran)
        } else if (!keep || timer->cycle <= 0) {
            s.mapSnTimer.erase(timer->sn);
            s.m_pool.Release(timer);
        } else {
            innerAdd(now() + timer->cycle, timer);
        }
    }
}

const Timer* TimerTool::Find(std::int32_t sn) {
    const State& s = S();
    auto it = s.mapSnTimer.find(sn);
    return it != s.mapSnTimer.end() ? it->second : nullptr;
}

const Wheel& TimerTool::WheelAt(int level) {
    return S().wheels.at(static_cast<std::size_t>(level));
}

std::size_t TimerTool::LiveCount() {
    return S().mapSnTimer.size();
}

std::size_t TimerTool::DueCount() {
    return S().executeTimers.Size();
}

std::int64_t TimerTool::PendingJiffies() {
    return S().m_pendingJiffies;
}

float TimerTool::PileSecs() {
    return S().pileSecs;
}

double TimerTool::NowTime() {
    return S().nowTime;
}

void TimerTool::Reset() {
    init();
    State& s = S();
    s.nextSn = 0;
    s.m_serialsWrapped = false;
    s.pileSecs = 0;
    s.nowTime = 0;
    s.m_pendingJiffies = 0;
}
