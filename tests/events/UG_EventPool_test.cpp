#include "events/UG_EventPool.h"

#include <gtest/gtest.h>

#include <set>
#include <typeindex>
#include <vector>

#include "engine/core/Errors.h"
#include "events/EventSlot.h"
#include "events/UG_EventDeclare.h"
#include "events/UG_Events.h"

namespace {

// An event type that is not on the declared list, so it has no queue.
class UndeclaredEvent : public UG_EventBase<UndeclaredEvent> {};

class UG_EventPoolTest : public ::testing::Test {
protected:
    void SetUp() override { UG_EventPool::InitPool(); }
};

TEST_F(UG_EventPoolTest, EveryDeclaredTypeStartsWithOneBatchAndGrowsByFiveWhenDry) {
    const auto declared = UG_EventDeclare::DeclaredEvents();
    ASSERT_EQ(declared.size(), 15u);
    for (const UG_EventDeclare::Entry& entry : declared) {
        SCOPED_TRACE(entry.type.name());
        EXPECT_EQ(UG_EventPool::QueuedCount(entry.type), 5u);
        std::set<events::EventRecord*> taken;
        for (int i = 0; i < 6; ++i) {
            events::EventRecord& e = UG_EventPool::GetEvent(entry.type);
            EXPECT_EQ(std::type_index(typeid(e)), entry.type);
            taken.insert(&e);
        }
        EXPECT_EQ(taken.size(), 6u) << "six Gets answer six distinct instances";
        EXPECT_EQ(UG_EventPool::QueuedCount(entry.type), 4u);
    }
}

TEST_F(UG_EventPoolTest, InstancesComeBackInFifoOrderKeepingTheirValues) {
    std::vector<UG_DownloadProgressEvent*> taken;
    for (int i = 0; i < UG_EventPool::MAX_CACHE_EVENT_NUMBER; ++i) {
        taken.push_back(&UG_DownloadProgressEvent::Get().Reset("u" + std::to_string(i), 0.1f * i));
    }
    for (UG_DownloadProgressEvent* e : taken) {
        e->Recyle();
    }
    for (int i = 0; i < UG_EventPool::MAX_CACHE_EVENT_NUMBER; ++i) {
        UG_DownloadProgressEvent& again = UG_DownloadProgressEvent::Get();
        EXPECT_EQ(&again, taken[static_cast<std::size_t>(i)]);
        EXPECT_EQ(again.Url(), "u" + std::to_string(i)) << "values of the previous use stay";
    }
}

TEST_F(UG_EventPoolTest, RecycledInstanceJoinsOnlyTheQueueOfItsOwnType) {
    UG_MainLuaEvent& e = UG_MainLuaEvent::Get();
    const std::size_t otherBefore = UG_EventPool::QueuedCount(typeid(UG_LuaStartEvent));
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_MainLuaEvent)), 4u);
    UG_EventPool::RecyleEvent(&e);  // through the root type
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_MainLuaEvent)), 5u);
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_LuaStartEvent)), otherBefore);
}

TEST_F(UG_EventPoolTest, RegisterEventAddsAnotherBatchAndInitPoolStartsOver) {
    UG_EventPool::RegisterEvent(typeid(UG_UpdateStepEvent));
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_UpdateStepEvent)), 10u);
    UG_UpdateStepEvent::Get();
    UG_CompressProgressEvent::Get();
    UG_EventPool::InitPool();
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_UpdateStepEvent)), 5u);
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_CompressProgressEvent)), 5u);
    EXPECT_TRUE(UG_EventPool::IsInitialized());
}

TEST_F(UG_EventPoolTest, UndeclaredTypesHaveNoQueue) {
    EXPECT_THROW(UndeclaredEvent::Get(), engine::KeyNotFoundError);
    EXPECT_THROW(UG_EventPool::RegisterEvent(typeid(UndeclaredEvent)), engine::KeyNotFoundError);
    UndeclaredEvent own;
    EXPECT_THROW(own.Recyle(), engine::KeyNotFoundError);
    EXPECT_THROW(UG_EventPool::QueuedCount(typeid(UndeclaredEvent)), engine::KeyNotFoundError);
}

TEST_F(UG_EventPoolTest, RecyclingNothingIsAnArgumentError) {
    EXPECT_THROW(UG_EventPool::RecyleEvent(nullptr), engine::ArgumentNullError);
}

TEST(UG_EventDeclareTest, DeclaredTypesAreDistinctWithEmptyDescriptionsAndExactFactories) {
    std::set<std::type_index> types;
    for (const UG_EventDeclare::Entry& entry : UG_EventDeclare::DeclaredEvents()) {
        types.insert(entry.type);
        ASSERT_NE(entry.declaration, nullptr);
        EXPECT_EQ(entry.declaration->m_desc, "");
        auto instance = entry.create();
        const auto& made = *instance;
        EXPECT_EQ(std::type_index(typeid(made)), entry.type);
        EXPECT_EQ(UG_EventDeclare::Find(entry.type), &entry);
    }
    EXPECT_EQ(types.size(), 15u);
    EXPECT_EQ(UG_EventDeclare::Find(typeid(UndeclaredEvent)), nullptr);
    EXPECT_EQ(UG_EventDeclare("installer").m_desc, "installer");
}

}  // namespace

namespace {

class SlotProbeA {};
class SlotProbeB {};

TEST(UG_EventSlotTest, EachExactTypeKeepsOneSlotOfItsOwn) {
    EXPECT_FALSE(events::EventSlot::Find(typeid(SlotProbeA)).has_value()) << "no slot before use";
    const std::size_t a = events::EventSlot::Of<SlotProbeA>();
    const std::size_t b = events::EventSlot::Of(typeid(SlotProbeB));
    EXPECT_NE(a, b);
    EXPECT_EQ(events::EventSlot::Of(typeid(SlotProbeA)), a);
    EXPECT_EQ(events::EventSlot::Of<SlotProbeB>(), b);
    EXPECT_EQ(events::EventSlot::Find(typeid(SlotProbeA)), a);
    EXPECT_NE(events::EventSlot::Of<UG_UpdateStepEvent>(),
              events::EventSlot::Of<UG_UpdateProgressEvent>());
}

}  // namespace
