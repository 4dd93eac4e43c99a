// Triggering a pooled event with eight listeners, against calling eight plain
// std::function objects with the same event.
//
// Every allocation of the program goes through the counting operator new below; the
// trigger benchmarks fail when the timed loop allocates anything, since a trigger is
// meant to be allocation-free once the event's queue holds instances.
#include <benchmark/benchmark.h>

// GCC sees through the replaced operator delete below once inlined and takes its free()
// for a mismatch with new; here new and delete are malloc and free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "events/UG_Events.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

std::size_t Allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

// A listener with a little work to do, so that the calls cannot be folded away.
class Sink {
public:
    void OnProgress(const UG_CompressProgressEvent& e) { m_sum += e.Progress(); }
    float Sum() const { return m_sum; }

private:
    float m_sum = 0.0f;
};

constexpr int LISTENERS = 8;

void ReportAllocations(benchmark::State& state, std::size_t allocations) {
    state.counters["allocs"] = static_cast<double>(allocations);
    state.counters["allocs_per_op"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// `channel` is where the listeners go: -1 puts all eight on broadcast; 2 puts four on
// channel 2 and four on broadcast, and triggers on channel 2.
void TriggerEightListeners(benchmark::State& state, std::int32_t channel) {
    UG_EventPool::InitPool();
    UG_EventManager::ResetInstance();
    UG_EventManager& bus = UG_EventManager::Instance();
    std::vector<Sink> sinks(LISTENERS);
    for (int i = 0; i < LISTENERS; ++i) {
        const std::int32_t target = (channel == -1 || i % 2 == 0) ? -1 : channel;
        bus.AddListener(&sinks[static_cast<std::size_t>(i)], &Sink::OnProgress, target);
    }
    float progress = 0.0f;
    const std::size_t before = Allocations();
    for (auto _ : state) {
        bus.Trigger(UG_CompressProgressEvent::Get().Reset(progress), channel);
        progress += 1.0f;
    }
    const std::size_t allocations = Allocations() - before;
    for (const Sink& sink : sinks) {
        benchmark::DoNotOptimize(sink.Sum());
    }
    ReportAllocations(state, allocations);
    if (allocations != 0) {
        state.SkipWithError("a trigger allocated memory");
    }
    UG_EventManager::ResetInstance();
}

void BM_TriggerBroadcastEightListeners(benchmark::State& state) {
    TriggerEightListeners(state, -1);
}
BENCHMARK(BM_TriggerBroadcastEightListeners);

void BM_TriggerChannelFourAndBroadcastFour(benchmark::State& state) {
    TriggerEightListeners(state, 2);
}
BENCHMARK(BM_TriggerChannelFourAndBroadcastFour);

// The floor: eight std::function calls with one event kept by the caller.
void BM_EightStdFunctions(benchmark::State& state) {
    std::vector<Sink> sinks(LISTENERS);
    std::vector<std::function<void(const UG_CompressProgressEvent&)>> functions;
    for (Sink& sink : sinks) {
        functions.emplace_back([&sink](const UG_CompressProgressEvent& e) { sink.OnProgress(e); });
    }
    UG_CompressProgressEvent event;
    float progress = 0.0f;
    const std::size_t before = Allocations();
    for (auto _ : state) {
        event.Reset(progress);
        for (const auto& function : functions) {
            function(event);
        }
        progress += 1.0f;
    }
    const std::size_t allocations = Allocations() - before;
    for (const Sink& sink : sinks) {
        benchmark::DoNotOptimize(sink.Sum());
    }
    ReportAllocations(state, allocations);
}
BENCHMARK(BM_EightStdFunctions);

}  // namespace

// Counting replacements of the global allocation functions (the other forms of new
// and delete end up in these).
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
