#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace engine::test {
namespace {

// Records every event it receives as "function:text@time" (the animator's time then).
class Recorder : public Behaviour, public AnimationEventReceiver {
public:
    std::vector<std::string> heard;
    std::string only;  // the one function name received; empty: every name
    std::function<void(const AnimationEvent&)> onEvent;

    bool ReceiveAnimationEvent(const AnimationEvent& e) override {
        if (!only.empty() && e.functionName != only) {
            return false;
        }
        heard.push_back(e.functionName + ":" + e.stringParameter);
        if (onEvent) {
            onEvent(e);
        }
        return true;
    }
};

AnimationEvent Event(float time, std::string text, std::string function = "Hit") {
    AnimationEvent e;
    e.time = time;
    e.functionName = std::move(function);
    e.stringParameter = std::move(text);
    return e;
}

class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        clip = AnimationClip::Create("hero_run", 1.0f, true);
        controller = RuntimeAnimatorController::Create("hero");
        controller->AddClip(clip);
    }
    void TearDown() override { Engine::Reset(); }

    struct Actor {
        std::shared_ptr<GameObject> go;
        Animator* animator;
        Recorder* recorder;
    };
    Actor MakeActor(const std::string& name) {
        auto go = GameObject::Create(name);
        auto* animator = go->AddComponent<Animator>().get();
        animator->SetController(controller);
        auto* recorder = go->AddComponent<Recorder>().get();
        return {go, animator, recorder};
    }

    std::shared_ptr<AnimationClip> clip;
    std::shared_ptr<RuntimeAnimatorController> controller;
};

TEST_F(AnimatorTest, EventsFireWhenPlaybackCrossesTheirTimes) {
    clip->AddEvent(Event(0.5f, "half"));
    clip->AddEvent(Event(0.0f, "start"));
    clip->AddEvent(Event(0.25f, "quarter"));
    clip->AddEvent(Event(1.5f, "beyond"));  // after the end: never
    Actor a = MakeActor("A");
    ASSERT_TRUE(a.animator->Play("hero_run"));
    struct Step {
        float seconds;
        std::vector<std::string> heard;
    };
    const std::vector<Step> steps = {
        {0.1f, {"Hit:start"}},     // the first advance includes the start time
        {0.15f, {"Hit:quarter"}},  // (0.1, 0.25]: the event at the window's end
        {0.2f, {}},                // (0.25, 0.45]
        {0.05f, {"Hit:half"}},     // (0.45, 0.5]
        {0.0f, {}},                // nothing passes
        {0.2f, {}},                // (0.5, 0.7]
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        a.recorder->heard.clear();
        a.animator->Advance(steps[i].seconds);
        EXPECT_EQ(a.recorder->heard, steps[i].heard);
    }
    EXPECT_NEAR(a.animator->PlaybackTime(), 0.7, 1e-6);
}

TEST_F(AnimatorTest, ALoopingClipFiresTheRestOfTheLapThenTheNextLapFromZero) {
    clip->AddEvent(Event(0.0f, "zero"));
    clip->AddEvent(Event(0.95f, "late"));
    clip->AddEvent(Event(1.0f, "end"));
    clip->AddEvent(Event(0.1f, "early"));
    Actor a = MakeActor("A");
    a.animator->Play("hero_run", 0.9f);
    a.animator->Advance(0.01f);  // (0.9, 0.91] plus the start: nothing due
    a.recorder->heard.clear();
    a.animator->Advance(0.29f);  // 0.91 -> 1.2: the wrap
    EXPECT_EQ(a.recorder->heard,
              (std::vector<std::string>{"Hit:late", "Hit:end", "Hit:zero", "Hit:early"}));
    EXPECT_NEAR(a.animator->PlaybackTime(), 0.2, 1e-5);
    EXPECT_TRUE(a.animator->IsPlaying());

    // Two whole laps in one advance fire each event twice; a huge advance stops at the
    // lap limit.
    a.recorder->heard.clear();
    a.animator->Advance(2.0f);
    EXPECT_EQ(a.recorder->heard.size(), 8u);
    a.recorder->heard.clear();
    a.animator->Advance(1000.0f);
    EXPECT_EQ(a.recorder->heard.size(), 4u * Animator::MAX_LAPS_PER_ADVANCE);
}

TEST_F(AnimatorTest, AClipThatDoesNotLoopEndsAtItsEndAfterItsLastEvent) {
    clip->SetLooping(false);
    clip->AddEvent(Event(1.0f, "end"));
    clip->AddEvent(Event(0.2f, "early"));
    Actor a = MakeActor("A");
    a.animator->Play("hero_run");
    a.animator->Advance(5.0f);
    EXPECT_EQ(a.recorder->heard, (std::vector<std::string>{"Hit:early", "Hit:end"}));
    EXPECT_FALSE(a.animator->IsPlaying());
    a.animator->Advance(1.0f);
    EXPECT_EQ(a.recorder->heard.size(), 2u);
}

TEST_F(AnimatorTest, TheFrameLoopPlaysTheDefaultStateAtTheAnimatorsSpeed) {
    clip->AddEvent(Event(0.5f, "half"));
    Actor a = MakeActor("A");
    a.animator->SetSpeed(2.0f);
    Engine::Step(0.1f);  // Start plays the first clip; the first Update advances 0.2
    EXPECT_EQ(a.animator->CurrentClip(), clip);
    EXPECT_TRUE(a.recorder->heard.empty());
    Engine::Step(0.2f);  // 0.2 -> 0.6
    EXPECT_EQ(a.recorder->heard, std::vector<std::string>{"Hit:half"});
    EXPECT_THROW(a.animator->SetSpeed(-1.0f), ArgumentError);
    ScopedLogCapture log;
    EXPECT_FALSE(a.animator->Play("swim"));
    EXPECT_TRUE(log.Sink().Contains("no state named 'swim'"));
}

TEST_F(AnimatorTest, SharedClipsReachEveryAnimatorButOwnedEventsOnlyTheirOwner) {
    Actor a = MakeActor("A");
    Actor b = MakeActor("B");
    clip->AddEvent(Event(0.3f, "authored"));
    AnimationEvent owned = Event(0.3f, "mine");
    owned.owner = a.recorder->weak_from_this();
    clip->AddEvent(owned);
    a.animator->Play("hero_run");
    b.animator->Play("hero_run");
    a.animator->Advance(0.5f);
    b.animator->Advance(0.5f);
    EXPECT_EQ(a.recorder->heard, (std::vector<std::string>{"Hit:authored", "Hit:mine"}));
    EXPECT_EQ(b.recorder->heard, std::vector<std::string>{"Hit:authored"});

    // Once the owner is gone its event reaches nobody, and it can be taken out again.
    Object::DestroyImmediate(a.recorder);
    EXPECT_TRUE(clip->RemoveEvent(owned));
    EXPECT_EQ(clip->Events().size(), 1u);
}

TEST_F(AnimatorTest, ReceiversMayReplayFailOrBeMissing) {
    clip->AddEvent(Event(0.1f, "one"));
    clip->AddEvent(Event(0.2f, "two"));
    clip->AddEvent(Event(0.3f, "three", "Nobody"));
    Actor a = MakeActor("A");
    a.recorder->only = "Hit";
    ScopedLogCapture log;

    // A failing receiver is logged; the next event still fires.
    a.recorder->onEvent = [](const AnimationEvent& e) {
        if (e.stringParameter == "one") {
            throw ArgumentError("broken receiver");
        }
    };
    a.animator->Play("hero_run");
    a.animator->Advance(0.35f);
    EXPECT_EQ(a.recorder->heard, (std::vector<std::string>{"Hit:one", "Hit:two"}));
    EXPECT_TRUE(log.Sink().Contains("broken receiver"));
    EXPECT_TRUE(
        log.Sink().Contains("AnimationEvent 'Nobody' of clip 'hero_run' on A has no receiver"));

    // A receiver that starts the clip again ends the advance it was called from.
    a.recorder->heard.clear();
    a.recorder->onEvent = [&](const AnimationEvent& e) {
        if (e.stringParameter == "one") {
            a.animator->Play("hero_run");
        }
    };
    a.animator->Play("hero_run");
    a.animator->Advance(0.5f);
    EXPECT_EQ(a.recorder->heard, std::vector<std::string>{"Hit:one"});
    EXPECT_EQ(a.animator->PlaybackTime(), 0.0);
}

TEST_F(AnimatorTest, ClipEventsKeepTimeOrderAndRemoveByValue) {
    clip->AddEvent(Event(0.5f, "b"));
    clip->AddEvent(Event(0.2f, "a"));
    clip->AddEvent(Event(0.5f, "c"));
    ASSERT_EQ(clip->Events().size(), 3u);
    EXPECT_EQ(clip->Events()[0].stringParameter, "a");
    EXPECT_EQ(clip->Events()[1].stringParameter, "b");
    EXPECT_EQ(clip->Events()[2].stringParameter, "c");
    EXPECT_FALSE(clip->RemoveEvent(Event(0.5f, "d")));
    EXPECT_TRUE(clip->RemoveEvent(Event(0.5f, "b")));
    EXPECT_EQ(clip->Events().size(), 2u);
    EXPECT_THROW(clip->AddEvent(Event(std::nanf(""), "x")), ArgumentError);
    EXPECT_THROW(clip->AddEvent(Event(0.1f, "x", "")), ArgumentError);
    EXPECT_THROW(AnimationClip::Create("bad", -1.0f), ArgumentError);
}

}  // namespace
}  // namespace engine::test
