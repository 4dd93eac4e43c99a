// Round trips through the component pool from several threads at once. Each record
// carries the id of the thread holding it; a record handed to two threads at once, or
// lost on the way back, shows in the holders and in the final counts.
#include "script/UG_ComponentPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace pooltest {

struct Ticket : UG_IComponent {
    std::atomic<int> holder{0};  // 0 when nobody holds the ticket
    int uses = 0;                // touched only by the holder
    int clears = 0;
    void Clear() override { ++clears; }
};

struct FirstUse : UG_IComponent {
    void Clear() override {}
};

struct Mixed : UG_IComponent {
    void Clear() override {}
};

}  // namespace pooltest

namespace {

using pooltest::Ticket;

constexpr int THREADS = 4;
constexpr int ROUNDS = 5000;

UG_ComponentPoolInfo InfoOf(script::ComponentType type) {
    for (const UG_ComponentPoolInfo& info : UG_ComponentPool::GetAllReferencePoolInfos()) {
        if (info.Type() == type) {
            return info;
        }
    }
    ADD_FAILURE() << "no collection for " << type.Name();
    return UG_ComponentPoolInfo(type, 0, 0, 0, 0, 0, 0);
}

class ComponentPoolThreadedTest : public ::testing::Test {
protected:
    void SetUp() override { UG_ComponentPool::ClearAll(); }
    void TearDown() override {
        UG_ComponentPool::ClearAll();
        UG_ComponentPool::SetEnableStrictCheck(false);
    }
};

// Runs `body(threadIndex)` on THREADS threads that start together.
template <typename Body>
void RunTogether(Body body) {
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

void RoundTripsKeepEveryRecordWithOneHolder(bool strict) {
    UG_ComponentPool::SetEnableStrictCheck(strict);
    std::atomic<int> sharedHandOuts{0};
    std::atomic<int> acquisitions{0};
    RunTogether([&](int t) {
        const int me = t + 1;
        std::vector<std::shared_ptr<Ticket>> held;
        for (int round = 0; round < ROUNDS; ++round) {
            // Hold one to three tickets at a time, so the pool grows past one per thread.
            const int count = 1 + (round + t) % 3;
            for (int i = 0; i < count; ++i) {
                auto ticket = UG_ComponentPool::Acquire<Ticket>();
                int expected = 0;
                if (!ticket->holder.compare_exchange_strong(expected, me)) {
                    sharedHandOuts.fetch_add(1);
                }
                ++ticket->uses;
                acquisitions.fetch_add(1, std::memory_order_relaxed);
                held.push_back(std::move(ticket));
            }
            while (!held.empty()) {
                int expected = me;
                if (!held.back()->holder.compare_exchange_strong(expected, 0)) {
                    sharedHandOuts.fetch_add(1);
                }
                UG_ComponentPool::Release(std::move(held.back()));
                held.pop_back();
            }
        }
    });

    EXPECT_EQ(sharedHandOuts.load(), 0);
    const UG_ComponentPoolInfo info = InfoOf(script::ComponentType::Of<Ticket>());
    EXPECT_EQ(info.UsingReferenceCount(), 0);
    EXPECT_EQ(info.AcquireReferenceCount(), acquisitions.load());
    EXPECT_EQ(info.ReleaseReferenceCount(), acquisitions.load());
    EXPECT_EQ(info.RemoveReferenceCount(), 0);
    EXPECT_EQ(info.UnusedReferenceCount(), info.AddReferenceCount());
    EXPECT_GE(info.AddReferenceCount(), 3);
    EXPECT_LE(info.AddReferenceCount(), 3 * THREADS);

    // Every record made is queued exactly once, and their uses add up to all acquisitions.
    std::set<Ticket*> distinct;
    std::vector<std::shared_ptr<Ticket>> drained;
    int uses = 0;
    for (int i = 0; i < info.UnusedReferenceCount(); ++i) {
        auto ticket = UG_ComponentPool::Acquire<Ticket>();
        EXPECT_EQ(ticket->holder.load(), 0);
        EXPECT_EQ(ticket->clears, ticket->uses);
        distinct.insert(ticket.get());
        uses += ticket->uses;
        drained.push_back(std::move(ticket));
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), info.AddReferenceCount());
    EXPECT_EQ(uses, acquisitions.load());
    EXPECT_EQ(InfoOf(script::ComponentType::Of<Ticket>()).AddReferenceCount(),
              info.AddReferenceCount());
}

TEST_F(ComponentPoolThreadedTest, RoundTripsFromFourThreadsLoseAndDuplicateNothing) {
    RoundTripsKeepEveryRecordWithOneHolder(false);
}

TEST_F(ComponentPoolThreadedTest, RoundTripsWithStrictCheckLoseAndDuplicateNothing) {
    RoundTripsKeepEveryRecordWithOneHolder(true);
}

TEST_F(ComponentPoolThreadedTest, FirstUseFromFourThreadsMakesOneCollection) {
    std::vector<std::shared_ptr<pooltest::FirstUse>> got(THREADS);
    RunTogether([&](int t) { got[t] = UG_ComponentPool::Acquire<pooltest::FirstUse>(); });
    EXPECT_EQ(UG_ComponentPool::Count(), 1);
    const UG_ComponentPoolInfo info = InfoOf(script::ComponentType::Of<pooltest::FirstUse>());
    EXPECT_EQ(info.AcquireReferenceCount(), THREADS);
    EXPECT_EQ(info.AddReferenceCount(), THREADS);
    std::set<pooltest::FirstUse*> distinct;
    for (const auto& record : got) {
        distinct.insert(record.get());
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(THREADS));
}

TEST_F(ComponentPoolThreadedTest, RoundTripsBesideAddRemoveAndSnapshotsStayConsistent) {
    constexpr int OPS = 2000;
    RunTogether([&](int t) {
        for (int i = 0; i < OPS; ++i) {
            switch (t) {
                case 0:
                case 1: {
                    auto record = UG_ComponentPool::Acquire<pooltest::Mixed>();
                    UG_ComponentPool::Release(std::move(record));
                    break;
                }
                case 2:
                    if (i % 2 == 0) {
                        UG_ComponentPool::Add<pooltest::Mixed>(2);
                    } else {
                        UG_ComponentPool::Remove(script::ComponentType::Of<pooltest::Mixed>(), 1);
                    }
                    break;
                default: {
                    auto infos = UG_ComponentPool::GetAllReferencePoolInfos();
                    EXPECT_LE(infos.size(), 1u);
                    EXPECT_LE(UG_ComponentPool::Count(), 1);
                    break;
                }
            }
        }
    });
    const UG_ComponentPoolInfo info = InfoOf(script::ComponentType::Of<pooltest::Mixed>());
    EXPECT_EQ(info.UsingReferenceCount(), 0);
    EXPECT_EQ(info.AcquireReferenceCount(), 2 * OPS);
    EXPECT_EQ(info.ReleaseReferenceCount(), 2 * OPS);
    EXPECT_EQ(info.UnusedReferenceCount(), info.AddReferenceCount() - info.RemoveReferenceCount());
}

}  // namespace
