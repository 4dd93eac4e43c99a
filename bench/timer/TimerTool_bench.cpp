// The script timers' wheel against a binary heap of the same deadlines.
//
// BM_WheelAddFire adds N one-shot timers with pseudo-random delays up to a maximum, then
// ticks frames of 1/30 s until every one has fired; BM_HeapAddFire pushes the same
// deadlines into a std::priority_queue and, frame by frame, pops and calls every one that
// is due. Both call the same handler (an engine::Delegate) once per timer. BM_WheelAdd and
// BM_WheelDel time adding and cancelling alone (against BM_HeapPush); BM_WheelAddDelSteady
// adds and cancels one timer among 10000 live ones. A run whose timers did not all fire
// exactly once is reported as an error instead of a time.
#include <benchmark/benchmark.h>

#include <any>
#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "ui/timer/TimerTool.h"

namespace {

constexpr float FRAME = 1.0f / 30.0f;

std::int64_t g_fired = 0;

bool CountFired(const std::any&) {
    ++g_fired;
    return false;
}

const TimerHandler& Handler() {
    static const TimerHandler handler = TimerHandler::FromFunction(&CountFired);
    return handler;
}

std::vector<std::int32_t> Delays(std::size_t count, std::int32_t maxDelay) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int32_t> delay(0, maxDelay);
    std::vector<std::int32_t> delays(count);
    for (auto& d : delays) {
        d = delay(random);
    }
    return delays;
}

void ReportTimers(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    // Seconds per timer (printed as e.g. "150n", nanoseconds).
    state.counters["per_timer"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: timers, longest delay in ms.
void BM_WheelAddFire(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto delays = Delays(count, static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        TimerTool::Reset();
        g_fired = 0;
        state.ResumeTiming();
        for (std::int32_t delay : delays) {
            TimerTool::add(delay, Handler(), std::any());
        }
        while (TimerTool::LiveCount() != 0) {
            TimerTool::tick(FRAME);
        }
        if (g_fired != static_cast<std::int64_t>(count)) {
            state.SkipWithError("not every timer fired exactly once");
            break;
        }
    }
    ReportTimers(state, count);
    TimerTool::Reset();
}

struct HeapEntry {
    std::int64_t deadline;
    std::int32_t sn;
    bool operator>(const HeapEntry& other) const {
        return deadline != other.deadline ? deadline > other.deadline : sn > other.sn;
    }
};
using Heap = std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<>>;

// The same frames and clock as the wheel: the frame time summed in double precision,
// whole milliseconds.
void BM_HeapAddFire(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto delays = Delays(count, static_cast<std::int32_t>(state.range(1)));
    const TimerHandler& handler = Handler();
    const std::any param;
    for (auto _ : state) {
        state.PauseTiming();
        Heap heap;
        g_fired = 0;
        state.ResumeTiming();
        double clock = 0;
        std::int32_t sn = 0;
        for (std::int32_t delay : delays) {
            heap.push({static_cast<std::int64_t>(clock * 1000.0) + delay, ++sn});
        }
        while (!heap.empty()) {
            clock += FRAME;
            const auto now = static_cast<std::int64_t>(clock * 1000.0);
            while (!heap.empty() && heap.top().deadline <= now) {
                heap.pop();
                handler(param);
            }
        }
        if (g_fired != static_cast<std::int64_t>(count)) {
            state.SkipWithError("not every timer fired exactly once");
            break;
        }
    }
    ReportTimers(state, count);
}

void BM_WheelAdd(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto delays = Delays(count, static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        TimerTool::Reset();
        state.ResumeTiming();
        for (std::int32_t delay : delays) {
            benchmark::DoNotOptimize(TimerTool::add(delay, Handler(), std::any()));
        }
    }
    ReportTimers(state, count);
    TimerTool::Reset();
}

void BM_HeapPush(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto delays = Delays(count, static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        Heap heap;
        state.ResumeTiming();
        std::int32_t sn = 0;
        for (std::int32_t delay : delays) {
            heap.push({delay, ++sn});
        }
        benchmark::DoNotOptimize(heap.top());
    }
    ReportTimers(state, count);
}

// Cancels every timer, in the order they were added.
void BM_WheelDel(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto delays = Delays(count, static_cast<std::int32_t>(state.range(1)));
    std::vector<std::int32_t> serials(count);
    for (auto _ : state) {
        state.PauseTiming();
        TimerTool::Reset();
        for (std::size_t i = 0; i < count; ++i) {
            serials[i] = TimerTool::add(delays[i], Handler(), std::any());
        }
        state.ResumeTiming();
        for (std::int32_t sn : serials) {
            TimerTool::del(sn);
        }
        if (TimerTool::LiveCount() != 0) {
            state.SkipWithError("a timer outlived its del");
            break;
        }
    }
    ReportTimers(state, count);
    TimerTool::Reset();
}

// One add and one del among 10000 live timers (a ring of serials).
void BM_WheelAddDelSteady(benchmark::State& state) {
    constexpr std::size_t LIVE = 10000;
    const auto delays = Delays(LIVE, 600000);
    TimerTool::Reset();
    std::vector<std::int32_t> ring(LIVE);
    for (std::size_t i = 0; i < LIVE; ++i) {
        ring[i] = TimerTool::add(delays[i], Handler(), std::any());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        TimerTool::del(ring[next]);
        ring[next] = TimerTool::add(delays[next], Handler(), std::any());
        next = next + 1 == LIVE ? 0 : next + 1;
    }
    if (TimerTool::LiveCount() != LIVE) {
        state.SkipWithError("live timers lost or gained");
    }
    state.SetItemsProcessed(state.iterations());
    TimerTool::Reset();
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1000000, 5000})->Args({1000000, 600000})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_WheelAddFire)->Apply(Sizes);
BENCHMARK(BM_HeapAddFire)->Apply(Sizes);
BENCHMARK(BM_WheelAdd)->Apply(Sizes);
BENCHMARK(BM_HeapPush)->Apply(Sizes);
BENCHMARK(BM_WheelDel)->Apply(Sizes);
BENCHMARK(BM_WheelAddDelSteady);

BENCHMARK_MAIN();
