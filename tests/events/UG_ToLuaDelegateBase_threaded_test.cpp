#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "events/UG_ToLuaDelegateBase.h"
#include "events/UG_ToLuaDelegateEvents.h"

namespace {

constexpr int THREADS = 8;
constexpr int PER_THREAD = 200;
constexpr int READER_PASSES = 200;

// One callback per slot; the slot's address is its identity and its counter records
// how often it ran.
struct Slot {
    std::atomic<int> calls{0};
    VoidDelegate Callback() {
        return VoidDelegate::Make(this, nullptr, [this](const std::string&) { ++calls; });
    }
};

// Adds every slot of the thread, then removes the even ones with newly built equal
// callbacks. All threads start together.
void AddThenRemoveEven(std::latch& start, std::vector<Slot>& slots, UG_ToLuaDelegateBase& holder) {
    start.arrive_and_wait();
    for (Slot& slot : slots) {
        holder.Add(slot.Callback());
    }
    for (std::size_t i = 0; i < slots.size(); i += 2) {
        holder.Remove(slots[i].Callback());
    }
}

TEST(UG_ToLuaDelegateBaseThreadedTest, ConcurrentAddAndRemoveLoseNoEntry) {
    UG_ToLuaDelegateBase holder;
    std::vector<std::vector<Slot>> slots(THREADS);
    for (auto& perThread : slots) {
        perThread = std::vector<Slot>(PER_THREAD);
    }
    std::latch start(THREADS + 1);
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back(AddThenRemoveEven, std::ref(start), std::ref(slots[t]),
                             std::ref(holder));
    }
    // A reader invokes snapshots while the lists change; what it adds to the counters is
    // taken as it is, the final pass below is checked exactly.
    std::thread reader([&] {
        start.arrive_and_wait();
        for (int i = 0; i < READER_PASSES; ++i) {
            holder.Invoke("tick");
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    reader.join();

    ASSERT_EQ(holder.Count(), static_cast<std::size_t>(THREADS * PER_THREAD / 2));
    std::vector<int> before;
    for (auto& perThread : slots) {
        for (Slot& slot : perThread) {
            before.push_back(slot.calls.load());
        }
    }
    holder.Invoke("final");
    std::size_t k = 0;
    for (auto& perThread : slots) {
        for (std::size_t i = 0; i < perThread.size(); ++i, ++k) {
            const int expected = before[k] + (i % 2 == 1 ? 1 : 0);
            EXPECT_EQ(perThread[i].calls.load(), expected) << "slot " << k;
        }
    }
}

TEST(UG_ToLuaDelegateBaseThreadedTest, ThreadsChangingOneRegisteredNameKeepEveryCallback) {
    UG_ToLuaDelegateEvents::ClearEventsMap();
    Slot first;
    UG_ToLuaDelegateEvents::AddEvent("DownloadProgress", first.Callback());  // the name exists
    std::vector<std::vector<Slot>> slots(THREADS);
    for (auto& perThread : slots) {
        perThread = std::vector<Slot>(PER_THREAD);
    }
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&start, &perThread = slots[t]] {
            start.arrive_and_wait();
            for (Slot& slot : perThread) {
                UG_ToLuaDelegateEvents::AddEvent("DownloadProgress", slot.Callback());
            }
            for (std::size_t i = 0; i < perThread.size(); i += 2) {
                UG_ToLuaDelegateEvents::RemoveEvent("DownloadProgress", perThread[i].Callback());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    UG_ToLuaDelegateEvents::Invoke("DownloadProgress", "0.5");
    EXPECT_EQ(first.calls.load(), 1);
    int ran = 0;
    for (auto& perThread : slots) {
        for (std::size_t i = 0; i < perThread.size(); ++i) {
            EXPECT_EQ(perThread[i].calls.load(), i % 2 == 1 ? 1 : 0);
            ran += perThread[i].calls.load();
        }
    }
    EXPECT_EQ(ran, THREADS * PER_THREAD / 2);
    UG_ToLuaDelegateEvents::ClearEventsMap();
}

}  // namespace
