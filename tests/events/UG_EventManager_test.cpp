#include "events/UG_EventManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "events/UG_EventPool.h"
#include "events/UG_Events.h"

namespace {

using StepListener = UG_EventManager::EventDelegate<UG_UpdateStepEvent>;

// A receiver that writes "name" into a shared call log for every event it receives;
// `m_then` runs afterwards (to remove, add or throw during a dispatch).
class Recorder {
public:
    Recorder(std::vector<std::string>* calls, std::string name)
        : m_calls(calls), m_name(std::move(name)) {}

    void OnStep(const UG_UpdateStepEvent& e) {
        m_calls->push_back(m_name);
        m_lastUrl = e.Url();
        if (m_then) {
            m_then();
        }
    }
    void OnProgress(const UG_DownloadProgressEvent&) { m_calls->push_back(m_name + "/progress"); }

    StepListener Listener() { return StepListener::Bind(this, &Recorder::OnStep); }

    std::function<void()> m_then;
    std::string m_lastUrl;

private:
    std::vector<std::string>* m_calls;
    std::string m_name;
};

class UG_EventManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UG_EventPool::InitPool();
        UG_EventManager::ResetInstance();
    }
    void TearDown() override { UG_EventManager::ResetInstance(); }

    UG_EventManager& Bus() { return UG_EventManager::Instance(); }

    void TriggerStep(std::int32_t channel, std::string_view url = "") {
        Bus().Trigger(UG_UpdateStepEvent::Get().Reset(UG_UpdateStepType::Check, url, "", 0, 0),
                      channel);
    }

    std::vector<std::string> calls;
};

struct RoutingCase {
    const char* what;
    std::int32_t triggerChannel;
    std::vector<std::pair<const char*, std::int32_t>> listeners;  // name, channel
    std::vector<std::string> expected;
};

TEST_F(UG_EventManagerTest, ChannelListenersRunFirstThenBroadcastOnesInRegistrationOrder) {
    const std::vector<RoutingCase> cases = {
        {"channel 2 reaches channel 2, m_then broadcast",
         2,
         {{"b1", -1}, {"c1", 2}, {"b2", -1}, {"c2", 2}, {"other", 1}},
         {"c1", "c2", "b1", "b2"}},
        {"channel 1 skips channel-2 listeners but not broadcast ones",
         1,
         {{"c1", 2}, {"b1", -1}, {"c2", 2}},
         {"b1"}},
        {"broadcast reaches no channel", -1, {{"c1", 2}, {"b1", -1}, {"c0", 0}}, {"b1"}},
        {"a channel without broadcast listeners", 1, {{"c1", 1}, {"c2", 1}}, {"c1", "c2"}},
        {"nobody registered", 3, {}, {}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.what);
        UG_EventManager::ResetInstance();
        calls.clear();
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (const auto& [name, channel] : c.listeners) {
            recorders.push_back(std::make_unique<Recorder>(&calls, name));
            Bus().AddListener(recorders.back()->Listener(), channel);
        }
        TriggerStep(c.triggerChannel);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(UG_EventManagerTest, ListenersOfOtherTypesAreNotCalled) {
    Recorder steps(&calls, "steps");
    Recorder progress(&calls, "p");
    Bus().AddListener(&steps, &Recorder::OnStep, -1);
    Bus().AddListener(&progress, &Recorder::OnProgress, -1);
    TriggerStep(-1);
    Bus().Trigger(UG_DownloadProgressEvent::Get().Reset("u", 1.0f), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"steps", "p/progress"}));
}

TEST_F(UG_EventManagerTest, DuplicateRegistrationsRunTwiceAndAreRemovedOneAtATime) {
    for (std::int32_t channel : {-1, 2}) {
        SCOPED_TRACE(channel);
        calls.clear();
        Recorder r(&calls, "r");
        Bus().AddListener(&r, &Recorder::OnStep, channel);
        Bus().AddListener(&r, &Recorder::OnStep, channel);
        TriggerStep(channel);
        EXPECT_EQ(calls.size(), 2u);

        Bus().RemoveListener(&r, &Recorder::OnStep, channel);
        calls.clear();
        TriggerStep(channel);
        EXPECT_EQ(calls.size(), 1u);

        Bus().RemoveListener(&r, &Recorder::OnStep, channel);
        calls.clear();
        TriggerStep(channel);
        EXPECT_TRUE(calls.empty());
        EXPECT_NO_THROW(Bus().RemoveListener(&r, &Recorder::OnStep, channel));
    }
}

TEST_F(UG_EventManagerTest, RemovalMatchesLastEqualListenerAndIgnoresUnknownOnes) {
    Recorder a(&calls, "a");
    Recorder b(&calls, "b");
    Bus().AddListener(&a, &Recorder::OnStep, -1);
    Bus().AddListener(&b, &Recorder::OnStep, -1);
    Bus().AddListener(&a, &Recorder::OnStep, -1);
    Bus().RemoveListener(a.Listener(), -1);  // a newly built, equal listener
    Bus().RemoveListener(a.Listener(), 7);   // no such channel
    Bus().RemoveListener(StepListener::Bind(&b, &Recorder::OnStep), 2);
    Recorder stranger(&calls, "stranger");
    Bus().RemoveListener(stranger.Listener(), -1);
    TriggerStep(-1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"})) << "the last 'a' went, not the first";
}

struct HasRegisterCase {
    std::int32_t channel;
    int registrations;  // how many times `listener` (plus others) is added
    bool withOther;
    bool expectedSame;
};

TEST_F(UG_EventManagerTest, HasRegisterAsksForTheSameListenerObject) {
    const std::vector<HasRegisterCase> cases = {
        {-1, 1, false, true}, {-1, 1, true, true},  {-1, 0, true, false}, {2, 1, false, true},
        {2, 1, true, false},  {2, 2, false, false}, {2, 0, false, false},
    };
    for (const HasRegisterCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " x" << c.registrations
                                          << (c.withOther ? " with another" : ""));
        UG_EventManager::ResetInstance();
        Recorder r(&calls, "r");
        Recorder other(&calls, "other");
        const StepListener listener = r.Listener();
        if (c.withOther) {
            Bus().AddListener(other.Listener(), c.channel);
        }
        for (int i = 0; i < c.registrations; ++i) {
            Bus().AddListener(listener, c.channel);
        }
        EXPECT_EQ(Bus().HasRegister(listener, c.channel), c.expectedSame);
        EXPECT_FALSE(Bus().HasRegister(r.Listener(), c.channel)) << "equal is not the same";
    }
}

TEST_F(UG_EventManagerTest, NewlyBuiltEqualListenerRemovesTheRegisteredOne) {
    Recorder r(&calls, "r");
    const StepListener registered = r.Listener();
    Bus().AddListener(registered, 2);
    ASSERT_TRUE(Bus().HasRegister(registered, 2));
    Bus().RemoveListener(r.Listener(), 2);
    EXPECT_FALSE(Bus().HasRegister(registered, 2));
    TriggerStep(2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(UG_EventManagerTest, ChangesDuringADispatchCountFromTheNextTrigger) {
    Recorder self(&calls, "self");
    Recorder late(&calls, "late");
    Recorder broadcast(&calls, "broadcast");
    Recorder after(&calls, "after");
    self.m_then = [&] {
        Bus().RemoveListener(&self, &Recorder::OnStep, 2);
        Bus().RemoveListener(&broadcast, &Recorder::OnStep, -1);
        Bus().AddListener(&late, &Recorder::OnStep, 2);
    };
    Bus().AddListener(&self, &Recorder::OnStep, 2);
    Bus().AddListener(&after, &Recorder::OnStep, 2);
    Bus().AddListener(&broadcast, &Recorder::OnStep, -1);

    TriggerStep(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "after", "broadcast"}));
    calls.clear();
    TriggerStep(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"after", "late"}));
}

TEST_F(UG_EventManagerTest, AListenerMayTriggerAnotherEventThatChangesTheOuterLists) {
    // As the boot controller does: a listener of one event triggers the next one, whose
    // listener unregisters listeners of the first while its dispatch is still running.
    Recorder outer(&calls, "outer");
    Recorder second(&calls, "second");
    Recorder inner(&calls, "inner");
    outer.m_then = [&] {
        Bus().Trigger(UG_DownloadProgressEvent::Get().Reset("nested", 0.5f), -1);
    };
    Bus().AddListener(&outer, &Recorder::OnStep, -1);
    Bus().AddListener(&second, &Recorder::OnStep, -1);
    Bus().AddListener(UG_EventManager::EventDelegate<UG_DownloadProgressEvent>::Make(
                          &inner, nullptr,
                          [&](const UG_DownloadProgressEvent& e) {
                              calls.push_back("inner:" + e.Url());
                              Bus().RemoveListener(&outer, &Recorder::OnStep, -1);
                              Bus().RemoveListener(&second, &Recorder::OnStep, -1);
                          }),
                      -1);

    TriggerStep(-1);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner:nested", "second"}));
    calls.clear();
    TriggerStep(-1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_DownloadProgressEvent)), 5u);
}

TEST_F(UG_EventManagerTest, ThrowingListenerStopsTheDispatchAndKeepsTheEventOut) {
    Recorder first(&calls, "first");
    Recorder thrower(&calls, "thrower");
    Recorder never(&calls, "never");
    thrower.m_then = [] { throw std::runtime_error("listener failed"); };
    Bus().AddListener(&first, &Recorder::OnStep, 2);
    Bus().AddListener(&thrower, &Recorder::OnStep, 2);
    Bus().AddListener(&never, &Recorder::OnStep, -1);

    const std::size_t queued = UG_EventPool::QueuedCount(typeid(UG_UpdateStepEvent));
    EXPECT_THROW(TriggerStep(2), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "thrower"}));
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_UpdateStepEvent)), queued - 1);
}

TEST_F(UG_EventManagerTest, TriggerRecyclesAndANullEventIsRefused) {
    Recorder r(&calls, "r");
    Bus().AddListener(&r, &Recorder::OnStep, -1);
    TriggerStep(-1, "first-use");
    EXPECT_EQ(r.m_lastUrl, "first-use");
    EXPECT_EQ(UG_EventPool::QueuedCount(typeid(UG_UpdateStepEvent)), 5u);

    EXPECT_THROW(Bus().Trigger<UG_UpdateStepEvent>(nullptr, -1), engine::ArgumentNullError);
    EXPECT_EQ(calls.size(), 1u);

    // The recycled instance went to the back of the queue: the fifth Get answers it,
    // still carrying the values of its first use.
    for (int i = 0; i < 4; ++i) {
        UG_UpdateStepEvent::Get();
    }
    EXPECT_EQ(UG_UpdateStepEvent::Get().Url(), "first-use");
}

TEST_F(UG_EventManagerTest, AnEmptyListenerIsRefused) {
    EXPECT_THROW(Bus().AddListener(StepListener(), -1), engine::ArgumentNullError);
    EXPECT_THROW(Bus().AddListener(StepListener(), 2), engine::ArgumentNullError);
}

}  // namespace
