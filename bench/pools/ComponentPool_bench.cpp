// Acquire/release round trips through UG_ComponentPool, from one thread and from four at
// once. Each record carries the id of its holder, so a record handed to two threads at
// once is noticed; after each run the counts must show every record back in the queue.
#include "script/UG_ComponentPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct BenchRecord : UG_IComponent {
    std::atomic<int> holder{0};
    int uses = 0;
    void Clear() override {}
};

std::atomic<int> g_sharedHandOuts{0};

// Checks, after all threads are done, that nothing was lost or duplicated.
std::string CheckPool(long long roundTrips) {
    if (g_sharedHandOuts.load() != 0) {
        return "a record was held by two threads at once";
    }
    for (const UG_ComponentPoolInfo& info : UG_ComponentPool::GetAllReferencePoolInfos()) {
        if (info.Type() != script::ComponentType::Of<BenchRecord>()) {
            continue;
        }
        if (info.UsingReferenceCount() != 0 || info.AcquireReferenceCount() != roundTrips ||
            info.ReleaseReferenceCount() != roundTrips ||
            info.UnusedReferenceCount() != info.AddReferenceCount()) {
            return "the pool's counts do not add up";
        }
        std::set<BenchRecord*> distinct;
        std::vector<std::shared_ptr<BenchRecord>> drained;
        long long uses = 0;
        for (int i = 0; i < info.UnusedReferenceCount(); ++i) {
            drained.push_back(UG_ComponentPool::Acquire<BenchRecord>());
            distinct.insert(drained.back().get());
            uses += drained.back()->uses;
        }
        if (static_cast<int>(distinct.size()) != info.AddReferenceCount() || uses != roundTrips) {
            return "a record was lost or queued twice";
        }
        return {};
    }
    return roundTrips == 0 ? std::string() : "the record type has no collection";
}

void BM_AcquireReleaseRoundTrip(benchmark::State& state) {
    if (state.thread_index() == 0) {
        UG_ComponentPool::ClearAll();
        g_sharedHandOuts.store(0);
    }
    const int me = state.thread_index() + 1;
    for (auto _ : state) {
        std::shared_ptr<BenchRecord> record = UG_ComponentPool::Acquire<BenchRecord>();
        int expected = 0;
        if (!record->holder.compare_exchange_strong(expected, me, std::memory_order_relaxed)) {
            g_sharedHandOuts.fetch_add(1, std::memory_order_relaxed);
        }
        ++record->uses;
        expected = me;
        if (!record->holder.compare_exchange_strong(expected, 0, std::memory_order_relaxed)) {
            g_sharedHandOuts.fetch_add(1, std::memory_order_relaxed);
        }
        UG_ComponentPool::Release(std::move(record));
    }
    state.SetItemsProcessed(state.iterations());
    // Every thread has left the loop when thread 0 gets here.
    if (state.thread_index() == 0) {
        const long long roundTrips = static_cast<long long>(state.iterations()) * state.threads();
        const std::string problem = CheckPool(roundTrips);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
        }
        UG_ComponentPool::ClearAll();
    }
}

BENCHMARK(BM_AcquireReleaseRoundTrip)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
