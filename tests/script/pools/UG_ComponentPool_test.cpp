#include "script/UG_ComponentPool.h"

#include "PoolTestRecords.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using engine::LogLevel;
using engine::ScopedLogCapture;
using pooltest::Abstract;
using pooltest::Counter;
using pooltest::NotARecord;
using pooltest::Other;
using pooltest::Tracked;

namespace pooltest {

// Never described with Of<T>() before a record of it is released.
struct MadeOutside : UG_IComponent {
    void Clear() override {}
};

struct Child : UG_IComponent {
    void Clear() override {}
};

// Uses the pool from its constructor, Clear() and destructor.
struct Parent : UG_IComponent {
    Parent() : child(UG_ComponentPool::Acquire<Child>()) {}
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() override { Clear(); }
    void Clear() override {
        if (child != nullptr) {
            UG_ComponentPool::Release(std::move(child));
            child = nullptr;
        }
    }
    std::shared_ptr<Child> child;
};

}  // namespace pooltest

namespace {

struct Counts {
    int unused, inUse, acquired, released, added, removed;
    bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& c, std::ostream* os) {
    *os << "{unused " << c.unused << ", using " << c.inUse << ", acquire " << c.acquired
        << ", release " << c.released << ", add " << c.added << ", remove " << c.removed << "}";
}

Counts CountsOf(const UG_ComponentPoolInfo& info) {
    return {info.UnusedReferenceCount(),  info.UsingReferenceCount(), info.AcquireReferenceCount(),
            info.ReleaseReferenceCount(), info.AddReferenceCount(),   info.RemoveReferenceCount()};
}

// The counts of the collection of `type`; fails the test when there is none.
Counts CountsFor(script::ComponentType type) {
    for (const UG_ComponentPoolInfo& info : UG_ComponentPool::GetAllReferencePoolInfos()) {
        if (info.Type() == type) {
            return CountsOf(info);
        }
    }
    ADD_FAILURE() << "no collection for " << type.Name();
    return {};
}

template <typename T>
Counts CountsFor() {
    return CountsFor(script::ComponentType::Of<T>());
}

class ComponentPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        UG_ComponentPool::ClearAll();
        UG_ComponentPool::SetEnableStrictCheck(false);
    }
    void TearDown() override {
        UG_ComponentPool::ClearAll();
        UG_ComponentPool::SetEnableStrictCheck(false);
    }
};

TEST_F(ComponentPoolTest, StrictCheckIsOffByDefaultAndCanBeSet) {
    EXPECT_FALSE(UG_ComponentPool::EnableStrictCheck());
    UG_ComponentPool::SetEnableStrictCheck(true);
    EXPECT_TRUE(UG_ComponentPool::EnableStrictCheck());
    UG_ComponentPool::SetEnableStrictCheck(false);
    EXPECT_FALSE(UG_ComponentPool::EnableStrictCheck());
}

TEST_F(ComponentPoolTest, FirstAcquireCreatesOneRecordAndCountsIt) {
    ScopedLogCapture capture;
    EXPECT_EQ(UG_ComponentPool::Count(), 0);
    std::shared_ptr<Counter> record = UG_ComponentPool::Acquire<Counter>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(UG_ComponentPool::Count(), 1);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{0, 1, 1, 0, 1, 0}));

    UG_ComponentPool::Release(std::move(record));
    EXPECT_EQ(CountsFor<Counter>(), (Counts{1, 0, 1, 1, 1, 0}));
    EXPECT_TRUE(capture.Sink().Lines().empty());
}

TEST_F(ComponentPoolTest, ReleaseClearsTheRecordAndAcquireHandsItBackWithoutClearingAgain) {
    auto record = UG_ComponentPool::Acquire<Counter>();
    record->value = 7;
    Counter* raw = record.get();
    UG_ComponentPool::Release(record);
    EXPECT_EQ(raw->value, 0);
    EXPECT_EQ(raw->clears, 1);
    record.reset();

    auto again = UG_ComponentPool::Acquire<Counter>();
    EXPECT_EQ(again.get(), raw);
    EXPECT_EQ(again->clears, 1);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{0, 1, 2, 1, 1, 0}));
}

TEST_F(ComponentPoolTest, QueuedRecordsComeBackOldestFirst) {
    auto a = UG_ComponentPool::Acquire<Counter>();
    auto b = UG_ComponentPool::Acquire<Counter>();
    Counter* rawA = a.get();
    Counter* rawB = b.get();
    UG_ComponentPool::Release(std::move(a));
    UG_ComponentPool::Release(std::move(b));

    auto first = UG_ComponentPool::Acquire<Counter>();
    auto second = UG_ComponentPool::Acquire<Counter>();
    EXPECT_EQ(first.get(), rawA);
    EXPECT_EQ(second.get(), rawB);
    auto fresh = UG_ComponentPool::Acquire<Counter>();
    EXPECT_NE(fresh.get(), rawA);
    EXPECT_NE(fresh.get(), rawB);
    EXPECT_EQ(CountsFor<Counter>().added, 3);
}

TEST_F(ComponentPoolTest, StrictDoubleReleaseLogsOnceAndQueuesTheRecordTwice) {
    UG_ComponentPool::SetEnableStrictCheck(true);
    auto record = UG_ComponentPool::Acquire<Counter>();
    Counter* raw = record.get();

    ScopedLogCapture capture;
    UG_ComponentPool::Release(record);
    UG_ComponentPool::Release(record);
    record.reset();

    ASSERT_EQ(capture.Sink().Lines().size(), 1u);
    EXPECT_EQ(capture.Sink().Count(LogLevel::Error, "The reference has been released."), 1);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{2, -1, 1, 2, 1, 0}));
    EXPECT_EQ(UG_ComponentPool::Acquire<Counter>().get(), raw);
    EXPECT_EQ(UG_ComponentPool::Acquire<Counter>().get(), raw);
}

TEST_F(ComponentPoolTest, DoubleReleaseWithoutStrictCheckIsNotLogged) {
    auto record = UG_ComponentPool::Acquire<Counter>();
    ScopedLogCapture capture;
    UG_ComponentPool::Release(record);
    UG_ComponentPool::Release(record);
    EXPECT_TRUE(capture.Sink().Lines().empty());
    EXPECT_EQ(CountsFor<Counter>().unused, 2);
}

TEST_F(ComponentPoolTest, ReleasingARecordQueuedEarlierButNotAtTheBackIsFoundToo) {
    UG_ComponentPool::SetEnableStrictCheck(true);
    auto a = UG_ComponentPool::Acquire<Counter>();
    auto b = UG_ComponentPool::Acquire<Counter>();
    ScopedLogCapture capture;
    UG_ComponentPool::Release(a);
    UG_ComponentPool::Release(b);
    UG_ComponentPool::Release(a);
    EXPECT_EQ(capture.Sink().Count(LogLevel::Error, "The reference has been released."), 1);
    EXPECT_EQ(CountsFor<Counter>().unused, 3);
}

TEST_F(ComponentPoolTest, AddMakesRecordsIntoTheQueue) {
    UG_ComponentPool::Add<Counter>(3);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{3, 0, 0, 0, 3, 0}));
    auto record = UG_ComponentPool::Acquire<Counter>();
    EXPECT_EQ(CountsFor<Counter>(), (Counts{2, 1, 1, 0, 3, 0}));
    UG_ComponentPool::Add(script::ComponentType::Of<Counter>(), 2);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{4, 1, 1, 0, 5, 0}));
}

struct RemoveCase {
    int queued;
    int count;
    int removed;
};

class ComponentPoolRemoveTest : public ComponentPoolTest,
                                public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(ComponentPoolRemoveTest, RemoveDropsAtMostTheQueuedRecords) {
    const RemoveCase c = GetParam();
    UG_ComponentPool::Add<Counter>(c.queued);
    UG_ComponentPool::Remove<Counter>(c.count);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{c.queued - c.removed, 0, 0, 0, c.queued, c.removed}));

    // The type-value form behaves the same.
    UG_ComponentPool::ClearAll();
    UG_ComponentPool::Add(script::ComponentType::Of<Counter>(), c.queued);
    UG_ComponentPool::Remove(script::ComponentType::Of<Counter>(), c.count);
    EXPECT_EQ(CountsFor<Counter>(), (Counts{c.queued - c.removed, 0, 0, 0, c.queued, c.removed}));
}

INSTANTIATE_TEST_SUITE_P(Counts, ComponentPoolRemoveTest,
                         ::testing::Values(RemoveCase{2, 5, 2}, RemoveCase{3, 1, 1},
                                           RemoveCase{3, 3, 3}, RemoveCase{0, 4, 0},
                                           RemoveCase{2, 0, 0}, RemoveCase{2, -1, 0}));

TEST_F(ComponentPoolTest, RemoveDropsFromTheFront) {
    auto a = UG_ComponentPool::Acquire<Counter>();
    auto b = UG_ComponentPool::Acquire<Counter>();
    Counter* rawB = b.get();
    UG_ComponentPool::Release(std::move(a));
    UG_ComponentPool::Release(std::move(b));
    UG_ComponentPool::Remove<Counter>(1);
    EXPECT_EQ(UG_ComponentPool::Acquire<Counter>().get(), rawB);
}

TEST_F(ComponentPoolTest, RemoveAllDropsTheWholeQueueAndCountsIt) {
    UG_ComponentPool::Add<Counter>(4);
    auto held = UG_ComponentPool::Acquire<Counter>();
    UG_ComponentPool::RemoveAll<Counter>();
    EXPECT_EQ(CountsFor<Counter>(), (Counts{0, 1, 1, 0, 4, 3}));
    UG_ComponentPool::Add<Counter>(2);
    UG_ComponentPool::RemoveAll(script::ComponentType::Of<Counter>());
    EXPECT_EQ(CountsFor<Counter>(), (Counts{0, 1, 1, 0, 6, 5}));
}

TEST_F(ComponentPoolTest, DroppedRecordsAreFreedAndNothingIsFreedTwice) {
    ASSERT_EQ(Tracked::s_live.load(), 0);
    UG_ComponentPool::Add<Tracked>(3);
    EXPECT_EQ(Tracked::s_live.load(), 3);
    UG_ComponentPool::Remove<Tracked>(1);
    EXPECT_EQ(Tracked::s_live.load(), 2);

    auto record = UG_ComponentPool::Acquire<Tracked>();
    UG_ComponentPool::Release(record);
    UG_ComponentPool::Release(record);  // the same record queued twice
    record.reset();
    EXPECT_EQ(Tracked::s_live.load(), 2);
    UG_ComponentPool::RemoveAll<Tracked>();
    EXPECT_EQ(Tracked::s_live.load(), 0);

    // A record that is never released is freed by its last holder.
    { auto kept = UG_ComponentPool::Acquire<Tracked>(); }
    EXPECT_EQ(Tracked::s_live.load(), 0);
}

TEST_F(ComponentPoolTest, ClearAllDropsEveryCollectionAndItsRecords) {
    UG_ComponentPool::Add<Tracked>(2);
    UG_ComponentPool::Add<Counter>(1);
    auto held = UG_ComponentPool::Acquire<Tracked>();
    EXPECT_EQ(UG_ComponentPool::Count(), 2);

    UG_ComponentPool::ClearAll();
    EXPECT_EQ(UG_ComponentPool::Count(), 0);
    EXPECT_TRUE(UG_ComponentPool::GetAllReferencePoolInfos().empty());
    EXPECT_EQ(Tracked::s_live.load(), 1);

    // A record held across ClearAll goes into a new collection.
    UG_ComponentPool::Release(std::move(held));
    EXPECT_EQ(CountsFor<Tracked>(), (Counts{1, -1, 0, 1, 0, 0}));
}

TEST_F(ComponentPoolTest, InfosFollowTheOrderTheCollectionsWereMade) {
    UG_ComponentPool::Add<Other>(1);
    UG_ComponentPool::Add<Counter>(1);
    UG_ComponentPool::Add<Tracked>(1);
    UG_ComponentPool::Add<Other>(1);
    auto infos = UG_ComponentPool::GetAllReferencePoolInfos();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(UG_ComponentPool::Count(), 3);
    EXPECT_EQ(infos[0].Type(), script::ComponentType::Of<Other>());
    EXPECT_EQ(infos[1].Type(), script::ComponentType::Of<Counter>());
    EXPECT_EQ(infos[2].Type(), script::ComponentType::Of<Tracked>());
    EXPECT_EQ(infos[0].UnusedReferenceCount(), 2);
}

TEST_F(ComponentPoolTest, TypeValueFormsShareTheCollectionOfTheGenericForms) {
    std::shared_ptr<UG_IComponent> record =
        UG_ComponentPool::Acquire(script::ComponentType::Of<Counter>());
    ASSERT_NE(record, nullptr);
    EXPECT_NE(dynamic_cast<Counter*>(record.get()), nullptr);
    UG_IComponent* raw = record.get();
    UG_ComponentPool::Release(std::move(record));
    EXPECT_EQ(UG_ComponentPool::Acquire<Counter>().get(), raw);
    EXPECT_EQ(UG_ComponentPool::Count(), 1);
}

TEST_F(ComponentPoolTest, ReleaseUsesTheRecordsRunTimeType) {
    std::shared_ptr<UG_IComponent> record = std::make_shared<Counter>();
    UG_IComponent* raw = record.get();
    UG_ComponentPool::Release(std::move(record));
    EXPECT_EQ(CountsFor<Counter>(), (Counts{1, -1, 0, 1, 0, 0}));
    EXPECT_EQ(UG_ComponentPool::Acquire<Counter>().get(), raw);
}

TEST_F(ComponentPoolTest, RecordOfATypeNeverDescribedIsKeptUnderItsRunTimeType) {
    auto outside = std::make_shared<pooltest::MadeOutside>();
    pooltest::MadeOutside* raw = outside.get();
    UG_ComponentPool::Release(std::move(outside));
    auto infos = UG_ComponentPool::GetAllReferencePoolInfos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].Type().Name(), "pooltest::MadeOutside");
    EXPECT_EQ(infos[0].UnusedReferenceCount(), 1);

    EXPECT_EQ(UG_ComponentPool::Acquire<pooltest::MadeOutside>().get(), raw);
    EXPECT_NE(UG_ComponentPool::Acquire<pooltest::MadeOutside>(), nullptr);
    EXPECT_EQ(UG_ComponentPool::Count(), 1);
}

TEST_F(ComponentPoolTest, RecordsMayUseThePoolFromConstructorClearAndDestructor) {
    using pooltest::Child;
    using pooltest::Parent;
    auto parent = UG_ComponentPool::Acquire<Parent>();
    ASSERT_NE(parent->child, nullptr);
    EXPECT_EQ(CountsFor<Child>(), (Counts{0, 1, 1, 0, 1, 0}));
    UG_ComponentPool::Release(std::move(parent));  // Clear() releases the child
    EXPECT_EQ(CountsFor<Child>(), (Counts{1, 0, 1, 1, 1, 0}));

    UG_ComponentPool::Add<Parent>(1);  // the constructor takes the queued child
    EXPECT_EQ(CountsFor<Child>(), (Counts{0, 1, 2, 1, 1, 0}));
    UG_ComponentPool::RemoveAll<Parent>();  // the destructors release their children
    EXPECT_EQ(CountsFor<Child>(), (Counts{1, 0, 2, 2, 1, 0}));

    UG_ComponentPool::Add<Parent>(1);
    UG_ComponentPool::ClearAll();
    // The child released by the destructor during ClearAll starts a new collection.
    EXPECT_EQ(UG_ComponentPool::Count(), 1);
    EXPECT_EQ(CountsFor<Child>(), (Counts{1, -1, 0, 1, 0, 0}));
}

TEST_F(ComponentPoolTest, TypeWithoutConstructionGivesNoneButCountsTheAcquire) {
    script::ComponentType abstract = script::ComponentType::Of<Abstract>();
    EXPECT_EQ(UG_ComponentPool::Acquire(abstract), nullptr);
    EXPECT_EQ(CountsFor(abstract), (Counts{0, 1, 1, 0, 0, 0}));

    UG_ComponentPool::Add(script::ComponentType::Of<NotARecord>(), 3);
    EXPECT_EQ(CountsFor<NotARecord>(), (Counts{0, 0, 0, 0, 0, 0}));
}

// Misuse that is logged: every line, in order, at error level.

struct MisuseCase {
    std::string name;
    bool strict;
    std::function<void()> action;
    std::vector<std::string> lines;
};

void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.name;
}

class ComponentPoolMisuseTest : public ComponentPoolTest,
                                public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(ComponentPoolMisuseTest, LogsExactly) {
    const MisuseCase& c = GetParam();
    UG_ComponentPool::SetEnableStrictCheck(c.strict);
    ScopedLogCapture capture;
    c.action();
    std::vector<std::string> texts;
    for (const auto& line : capture.Sink().Lines()) {
        EXPECT_EQ(line.level, LogLevel::Error) << line.text;
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts, c.lines);
}

const script::ComponentType ABSENT{};

std::vector<MisuseCase> MisuseCases() {
    const std::string absentType = "Reference type is invalid.";
    const std::string noCollection = "ReferenceType is invalid.";
    const std::string notConcrete = "Reference type is not a non-abstract class type.";
    return {
        {"StrictAcquireAbsent",
         true,
         [] { EXPECT_EQ(UG_ComponentPool::Acquire(ABSENT), nullptr); },
         {absentType, noCollection}},
        {"AcquireAbsent",
         false,
         [] { EXPECT_EQ(UG_ComponentPool::Acquire(ABSENT), nullptr); },
         {noCollection}},
        {"StrictAddAbsent",
         true,
         [] { UG_ComponentPool::Add(ABSENT, 2); },
         {absentType, noCollection}},
        {"StrictRemoveAbsent",
         true,
         [] { UG_ComponentPool::Remove(ABSENT, 2); },
         {absentType, noCollection}},
        {"StrictRemoveAllAbsent",
         true,
         [] { UG_ComponentPool::RemoveAll(ABSENT); },
         {absentType, noCollection}},
        {"GetCollectionAbsent",
         false,
         [] { EXPECT_EQ(UG_ComponentPool::GetReferenceCollection(ABSENT), nullptr); },
         {noCollection}},
        {"StrictAcquireAbstract",
         true,
         [] {
             EXPECT_EQ(UG_ComponentPool::Acquire(script::ComponentType::Of<Abstract>()), nullptr);
         },
         {notConcrete}},
        {"StrictAcquireNonClass",
         true,
         [] { EXPECT_EQ(UG_ComponentPool::Acquire(script::ComponentType::Of<int>()), nullptr); },
         {notConcrete}},
        {"StrictAcquireNotARecord",
         true,
         [] {
             EXPECT_EQ(UG_ComponentPool::Acquire(script::ComponentType::Of<NotARecord>()), nullptr);
         },
         {"Reference type 'pooltest::NotARecord' is invalid."}},
        {"StrictAddNotARecord",
         true,
         [] { UG_ComponentPool::Add(script::ComponentType::Of<NotARecord>(), 1); },
         {"Reference type 'pooltest::NotARecord' is invalid."}},
        {"AcquireNotARecord",
         false,
         [] {
             EXPECT_EQ(UG_ComponentPool::Acquire(script::ComponentType::Of<NotARecord>()), nullptr);
         },
         {}},
        {"StrictAcquireRecord",
         true,
         [] {
             EXPECT_NE(UG_ComponentPool::Acquire(script::ComponentType::Of<Counter>()), nullptr);
         },
         {}},
        {"ReleaseNone",
         false,
         [] { UG_ComponentPool::Release(nullptr); },
         {"Reference is invalid."}},
        {"StrictReleaseNone",
         true,
         [] { UG_ComponentPool::Release(nullptr); },
         {"Reference is invalid."}},
        {"CollectionAcquireOtherType",
         false,
         [] {
             auto collection =
                 UG_ComponentPool::GetReferenceCollection(script::ComponentType::Of<Counter>());
             EXPECT_EQ(collection->Acquire<Other>(), nullptr);
             EXPECT_EQ(collection->AcquireReferenceCount(), 0);
             EXPECT_EQ(collection->UsingReferenceCount(), 0);
         },
         {"Type is invalid."}},
        {"CollectionAddOtherTypeGoesOnWithItsOwnType",
         false,
         [] {
             auto collection =
                 UG_ComponentPool::GetReferenceCollection(script::ComponentType::Of<Counter>());
             collection->Add<Other>(2);
             EXPECT_EQ(collection->UnusedReferenceCount(), 2);
             EXPECT_EQ(collection->AddReferenceCount(), 2);
             EXPECT_NE(collection->Acquire<Counter>(), nullptr);
         },
         {"Type is invalid."}},
        {"CollectionReleaseOtherTypeIsNotQueued",
         false,
         [] {
             auto collection =
                 UG_ComponentPool::GetReferenceCollection(script::ComponentType::Of<Counter>());
             collection->Release(std::make_shared<Other>());
             EXPECT_EQ(collection->UnusedReferenceCount(), 0);
             EXPECT_EQ(collection->ReleaseReferenceCount(), 0);
         },
         {"Type is invalid."}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentPoolMisuseTest, ::testing::ValuesIn(MisuseCases()),
                         [](const ::testing::TestParamInfo<MisuseCase>& param) {
                             return param.param.name;
                         });

}  // namespace
