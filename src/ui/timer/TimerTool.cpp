#include "ui/timer/TimerTool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "ui/timer/SerialMap.h"

// Timers come from blocks that live as long as the service, and go back to a free list:
// adding and firing a timer allocate nothing once the pool has grown.
class TimerPool {
public:
    Timer* Acquire() {
        if (m_free == nullptr) {
            Grow();
        }
        Timer* timer = m_free;
        m_free = timer->m_nextFree;
        timer->m_nextFree = nullptr;
        return timer;
    }

    void Release(Timer* timer) {
        Clear(timer);
        timer->m_nextFree = m_free;
        m_free = timer;
    }

    // Takes back every timer but `keep` (may be null), whatever list it is in; the free
    // list then hands timers out in memory order again.
    void ReleaseAll(const Timer* keep) {
        m_free = nullptr;
        for (auto block = m_blocks.rbegin(); block != m_blocks.rend(); ++block) {
            for (std::size_t i = BLOCK; i-- > 0;) {
                Timer* timer = &(*block)[i];
                if (timer != keep) {
                    Clear(timer);
                    timer->m_nextFree = m_free;
                    m_free = timer;
                }
            }
        }
    }

private:
    static constexpr std::size_t BLOCK = 256;

    static void Clear(Timer* timer) {
        timer->handler = TimerHandler();
        timer->param.reset();
        timer->sn = 0;
        timer->cycle = 0;
        timer->deadline = 0;
        timer->delete_ = false;
        timer->m_container = nullptr;
        timer->m_index = 0;
        timer->m_turn = 0;
        timer->m_nextFree = nullptr;
    }

    void Grow() {
        auto block = std::make_unique<Timer[]>(BLOCK);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            block[i].m_nextFree = i + 1 < BLOCK ? &block[i + 1] : m_free;
        }
        m_free = &block[0];
        m_blocks.push_back(std::move(block));
    }

    std::vector<std::unique_ptr<Timer[]>> m_blocks;
    Timer* m_free = nullptr;
};

namespace {

constexpr std::int64_t CLOCK_LIMIT_MS = std::int64_t{1} << 62;  // about 146 million years
constexpr std::size_t PREFETCH_AHEAD = 8;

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
    SerialMap mapSnTimer;
    // Due in the current tick, in firing order; those before m_nextDue have fired.
    std::vector<Timer*> executeTimers;
    std::size_t m_nextDue = 0;
    std::vector<Timer*> m_walking;  // the slot a cascade empties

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
    s.m_pool.ReleaseAll(s.m_firing);
    if (s.m_firing != nullptr) {
        s.m_firing->delete_ = true;  // the firing loop frees it when its handler returns
    }
    s.mapSnTimer.Clear();
    s.executeTimers.clear();
    s.m_nextDue = 0;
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
        s.mapSnTimer.Insert(timer->sn, timer);
    } catch (...) {
        s.m_pool.Release(timer);
        throw;
    }
    innerAdd(now() + delay, timer);
    return timer->sn;
}

void TimerTool::del(std::int32_t sn) {
    State& s = S();
    if (Timer* timer = s.mapSnTimer.Find(sn)) {
        innerDel(timer);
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
    } while (s.m_serialsWrapped && s.mapSnTimer.Find(s.nextSn) != nullptr);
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
    s.mapSnTimer.Erase(timer->sn);
    TimerList* slot = timer->m_container;
    if (slot != nullptr && slot->Holds(timer)) {
        slot->Remove(timer);
    } else if (slot != nullptr) {
        return;  // due in this tick: skipped, and freed, when its turn to fire comes
    }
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
            finest.vecDial[static_cast<std::size_t>(finest.head)].MoveAllTo(s.executeTimers);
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
        s.m_walking.clear();
        next->vecDial[static_cast<std::size_t>(next->head)].MoveAllTo(s.m_walking);
        ++next->head;
        for (std::size_t i = 0; i < s.m_walking.size(); ++i) {
            if (i + PREFETCH_AHEAD < s.m_walking.size()) {
                __builtin_prefetch(s.m_walking[i + PREFETCH_AHEAD]);
            }
            Timer* timer = s.m_walking[i];
            if (timer->delete_) {
                s.mapSnTimer.Erase(timer->sn);
                s.m_pool.Release(timer);
            } else {
                innerAdd(timer->deadline, timer);
            }
        }
    }
}

void TimerTool::FireDue() {
    State& s = S();
    while (s.m_nextDue < s.executeTimers.size()) {
        // Fetch timers, and their entries of the serial map, a few ahead: they are spread
        // over memory and would each stall the loop.
        if (s.m_nextDue + 2 * PREFETCH_AHEAD < s.executeTimers.size()) {
            __builtin_prefetch(s.executeTimers[s.m_nextDue + 2 * PREFETCH_AHEAD]);
        }
        if (s.m_nextDue + PREFETCH_AHEAD < s.executeTimers.size()) {
            s.mapSnTimer.Prefetch(s.executeTimers[s.m_nextDue + PREFETCH_AHEAD]->sn);
        }
        Timer* timer = s.executeTimers[s.m_nextDue++];
        timer->m_container = nullptr;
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
            s.mapSnTimer.Erase(timer->sn);
            s.m_pool.Release(timer);
        } else {
            innerAdd(now() + timer->cycle, timer);
        }
    }
    s.executeTimers.clear();
    s.m_nextDue = 0;
}

const Timer* TimerTool::Find(std::int32_t sn) {
    return S().mapSnTimer.Find(sn);
}

const Wheel& TimerTool::WheelAt(int level) {
    return S().wheels.at(static_cast<std::size_t>(level));
}

std::size_t TimerTool::LiveCount() {
    return S().mapSnTimer.Size();
}

std::size_t TimerTool::DueCount() {
    return S().executeTimers.size() - S().m_nextDue;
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
