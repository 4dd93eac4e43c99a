#include "events/UG_CoroutinerManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Routine.h"
#include "engine/core/Time.h"

namespace {

using Calls = std::vector<std::string>;

// Yields nothing `frames` times, noting each step as "name<i>".
engine::Generator Frames(Calls* calls, std::string name, int frames) {
    for (int i = 0; i < frames; ++i) {
        calls->push_back(name + std::to_string(i));
        co_yield nullptr;
    }
    calls->push_back(name + "-end");
}

engine::Generator WaitOn(Calls* calls, std::shared_ptr<engine::YieldInstruction> wait) {
    calls->push_back("before");
    co_yield wait;
    calls->push_back("after");
}

engine::Generator Throws(Calls* calls) {
    calls->push_back("throws");
    throw std::runtime_error("step failed");
    co_return;
}

// Deletes its own registration, then keeps using its frame until its next wait.
engine::Generator DeletesItself(Calls* calls, const std::int32_t* id) {
    calls->push_back("self");
    EXPECT_TRUE(UG_CoroutinerManager::Instance().DeleteCoroutine(*id));
    calls->push_back("self-after");
    co_yield nullptr;
    calls->push_back("never");
}

std::unique_ptr<engine::Routine> Own(engine::Generator g) {
    return std::move(g).Release();
}

UG_CoroutinerManager::CompletionAction Note(Calls* calls, std::string text) {
    return UG_CoroutinerManager::CompletionAction::Make(calls, nullptr,
                                                        [calls, text] { calls->push_back(text); });
}

}  // namespace

// Fixture at global scope: the scheduler lets it set the id counter.
class UG_CoroutinerManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UG_CoroutinerManager::ResetInstance();
        engine::Time::Reset();
    }
    void TearDown() override {
        UG_CoroutinerManager::ResetInstance();
        engine::Time::Reset();
    }

    static UG_CoroutinerManager& Scheduler() { return UG_CoroutinerManager::Instance(); }
    static void SetLastId(std::int32_t id) { Scheduler().m_CorID = id; }

    Calls calls;
};

struct IdCase {
    std::int32_t lastId;
    std::int32_t next;
};

TEST_F(UG_CoroutinerManagerTest, IdsStartAtTwoAndWrapBackToTwoAfterTheLargestInt) {
    EXPECT_EQ(Scheduler().StartCoroutine(Own(Frames(&calls, "a", 1))), 2);
    EXPECT_EQ(Scheduler().GenerateCoroutinerID(), 3);
    EXPECT_EQ(Scheduler().StartCoroutine(Own(Frames(&calls, "b", 1))), 4);
    EXPECT_FALSE(Scheduler().HasCoroutine(3)) << "a generated id registers nothing";

    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    const std::vector<IdCase> cases = {{MAX - 2, MAX - 1}, {MAX - 1, MAX}, {MAX, 2}, {1, 2}};
    for (const IdCase& c : cases) {
        SetLastId(c.lastId);
        EXPECT_EQ(Scheduler().GenerateCoroutinerID(), c.next) << c.lastId;
    }
    SetLastId(MAX);
    EXPECT_EQ(Scheduler().StartCoroutine(Own(Frames(&calls, "c", 1))), 2);
}

TEST_F(UG_CoroutinerManagerTest, RoutineFinishingOnItsFirstStepGoesInTheSameUpdate) {
    const auto id = Scheduler().StartCoroutine(Own(Frames(&calls, "r", 0)), Note(&calls, "done"));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"r-end", "done"}));
    EXPECT_FALSE(Scheduler().HasCoroutine(id));
    Scheduler().Update();
    EXPECT_EQ(calls.size(), 2u) << "the completion action runs once";
}

TEST_F(UG_CoroutinerManagerTest, RoutinesStepOncePerUpdateInRegistrationOrder) {
    Scheduler().StartCoroutine(Own(Frames(&calls, "a", 2)), Note(&calls, "a-done"));
    Scheduler().StartCoroutine(Own(Frames(&calls, "b", 1)));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"a0", "b0"}));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"a0", "b0", "a1", "b-end"}));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"a0", "b0", "a1", "b-end", "a-end", "a-done"}));
    EXPECT_EQ(Scheduler().Count(), 0u);
}

TEST_F(UG_CoroutinerManagerTest, AsyncOperationHoldsTheRoutineUntilDone) {
    auto operation = std::make_shared<engine::ManualAsyncOperation>();
    Scheduler().StartCoroutine(Own(WaitOn(&calls, operation)), Note(&calls, "done"));
    for (int i = 0; i < 3; ++i) {
        Scheduler().Update();
    }
    EXPECT_EQ(calls, (Calls{"before"}));
    operation->Complete();
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"before", "after", "done"}));
}

struct OtherWaitCase {
    const char* what;
    std::shared_ptr<engine::YieldInstruction> wait;
};

TEST_F(UG_CoroutinerManagerTest, OtherWaitConditionsAreSteppedAtTheNextUpdate) {
    engine::Time::BeginFrame(1.0f / 30.0f);
    const std::vector<OtherWaitCase> cases = {
        {"engine timed wait", engine::WaitForSeconds::Make(10.0f)},
        {"plain instruction", std::make_shared<engine::YieldInstruction>()},
    };
    for (const OtherWaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        Scheduler().StartCoroutine(Own(WaitOn(&calls, c.wait)));
        Scheduler().Update();
        Scheduler().Update();
        EXPECT_EQ(calls, (Calls{"before", "after"}));
        EXPECT_EQ(Scheduler().Count(), 0u);
    }
}

TEST_F(UG_CoroutinerManagerTest, WaitForSecondsLosesTheFrameTimeAtEveryUpdate) {
    auto wait = UG_CoroutinerManager::WaitForSeconds::Make(1.0f);
    bool done = false;
    Scheduler().StartCoroutine(
        Own(WaitOn(&calls, wait)),
        UG_CoroutinerManager::CompletionAction::Make(&done, nullptr, [&done] { done = true; }));
    // 30 frames per second, two scheduler passes per frame: a second of waiting is used
    // up after about 15 frames (the first pass only runs the routine to its wait).
    int frames = 0;
    while (!done && frames < 40) {
        engine::Time::BeginFrame(1.0f / 30.0f);
        Scheduler().Update();
        Scheduler().Update();
        ++frames;
        if (frames == 1) {
            EXPECT_NEAR(wait->Seconds(), 1.0f - 1.0f / 30.0f, 1e-5f);
        }
    }
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 16);
    EXPECT_EQ(calls, (Calls{"before", "after"}));
}

TEST_F(UG_CoroutinerManagerTest, DeletedRoutinesStopWithoutTheirCompletionAction) {
    const auto id = Scheduler().StartCoroutine(Own(Frames(&calls, "a", 5)), Note(&calls, "done"));
    Scheduler().Update();
    EXPECT_TRUE(Scheduler().HasCoroutine(id));
    EXPECT_TRUE(Scheduler().DeleteCoroutine(id));
    EXPECT_FALSE(Scheduler().DeleteCoroutine(id));
    EXPECT_FALSE(Scheduler().HasCoroutine(id));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"a0"}));
}

TEST_F(UG_CoroutinerManagerTest, RoutinesStartedByACompletionActionRunInTheSameUpdate) {
    Scheduler().StartCoroutine(
        Own(Frames(&calls, "first", 0)),
        UG_CoroutinerManager::CompletionAction::Make(&calls, nullptr, [this] {
            calls.push_back("first-done");
            Scheduler().StartCoroutine(Own(Frames(&calls, "second", 1)));
        }));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"first-end", "first-done", "second0"}));
}

TEST_F(UG_CoroutinerManagerTest, ARoutineMayDeleteItselfWhileStepping) {
    std::int32_t selfId = 0;
    selfId = Scheduler().StartCoroutine(Own(DeletesItself(&calls, &selfId)), Note(&calls, "done"));
    Scheduler().StartCoroutine(Own(Frames(&calls, "next", 0)));
    Scheduler().Update();
    EXPECT_EQ(calls, (Calls{"self", "self-after", "next-end"}));
    EXPECT_FALSE(Scheduler().HasCoroutine(selfId));
    EXPECT_EQ(Scheduler().Count(), 0u);
}

TEST_F(UG_CoroutinerManagerTest, AFailingStepLeavesUpdateAndTheRoutineStaysRegistered) {
    const auto failing = Scheduler().StartCoroutine(Own(Throws(&calls)));
    Scheduler().StartCoroutine(Own(Frames(&calls, "later", 1)));
    EXPECT_THROW(Scheduler().Update(), std::runtime_error);
    EXPECT_EQ(calls, (Calls{"throws"})) << "the rest of the pass is skipped";
    EXPECT_TRUE(Scheduler().HasCoroutine(failing));
}

TEST_F(UG_CoroutinerManagerTest, ANullRoutineIsRefused) {
    EXPECT_THROW(Scheduler().StartCoroutine(nullptr), engine::ArgumentNullError);
    EXPECT_EQ(Scheduler().GenerateCoroutinerID(), 2) << "a refused routine takes no id";
}
