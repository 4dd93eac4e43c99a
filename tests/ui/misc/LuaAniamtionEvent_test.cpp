#include <gtest/gtest.h>

#include "MiscFixture.h"
#include "engine/core/Log.h"
#include "ui/misc/LuaAniamtionEvent.h"

namespace misc_test {
namespace {

using engine::AnimationClip;
using Strings = std::vector<std::string>;

class AnimEventTest : public MiscTest {
protected:
    void SetUp() override {
        MiscTest::SetUp();
        run = AnimationClip::Create("hero_run_fast", 20.0f, true);
        idle = AnimationClip::Create("idle", 1.0f, true);
        runOne = AnimationClip::Create("run_1_loop", 20.0f, true);
        go = Animated("Hero", {idle, run, runOne});
        events = LuaAniamtionEvent::Get(go.get());
        animator = go->GetComponent<engine::Animator>().get();
        animator->Play("hero_run_fast");
    }
    VoidDelegate Plain(const std::string& tag) {
        return VoidDelegate::Make(this, Key(), [this, tag] { heard.push_back(tag); });
    }
    ObjectDelegate WithArg(const std::string& tag) {
        return ObjectDelegate::Make(this, Key(), [this, tag](const ScriptValuePtr& v) {
            heard.push_back(tag + "(" + TextOf(v) + ")");
        });
    }
    // A handler key of its own for each delegate made.
    const void* Key() { return reinterpret_cast<const void*>(++m_keys); }
    // Plays from the start through `seconds`.
    Strings PlayThrough(float seconds) {
        heard.clear();
        animator->Play("hero_run_fast");
        animator->Advance(seconds);
        return heard;
    }

    std::shared_ptr<AnimationClip> run;
    std::shared_ptr<AnimationClip> idle;
    std::shared_ptr<AnimationClip> runOne;
    std::shared_ptr<engine::GameObject> go;
    LuaAniamtionEvent* events = nullptr;
    engine::Animator* animator = nullptr;
    Strings heard;
    std::uintptr_t m_keys = 0;
};

TEST_F(AnimEventTest, RegistrationsShareANameAndOneClipEvent) {
    // Two plain callbacks at one clip and time: one registration, one clip event.
    EXPECT_TRUE(events->AddEvent1("run", 0.5f, Plain("a")));
    EXPECT_TRUE(events->AddEvent1("run", 0.5f, Plain("b")));
    EXPECT_EQ(events->eventsMap.size(), 1u);
    EXPECT_EQ(run->Events().size(), 1u) << "the clip name matches by substring";
    EXPECT_EQ(PlayThrough(1.0f), (Strings{"a", "b"}));

    // Argument callbacks: distinct hash codes make distinct registrations, equal ones
    // share the first registration and its argument.
    EXPECT_TRUE(events->AddEvent2("run", 2.0f, WithArg("x"), Value("seven", 7)));
    EXPECT_TRUE(events->AddEvent2("run", 2.0f, WithArg("y"), Value("eight", 8)));
    EXPECT_TRUE(events->AddEvent2("run", 2.0f, WithArg("z"), Value("another seven", 7)));
    EXPECT_EQ(events->eventsMap.size(), 3u);
    EXPECT_EQ(run->Events().size(), 3u);
    EXPECT_EQ(PlayThrough(2.5f), (Strings{"a", "b", "x(seven)", "z(seven)", "y(eight)"}));
    EXPECT_EQ(events->GetAnimEventName("run", 2.0f, Value("", 7)), "run_2_7");
    EXPECT_EQ(events->GetAnimEventName("run", 0.1f, Value("", -3)), "run_0.1_-3");
}

TEST_F(AnimEventTest, ArgumentCallbacksWinOverPlainOnes) {
    events->AddEvent1("run", 1.0f, Plain("plain"));
    // No argument: the same name as the plain registration, which now has both kinds.
    events->AddEvent2("run", 1.0f, WithArg("arg"), nullptr);
    EXPECT_EQ(events->eventsMap.size(), 1u);
    EXPECT_EQ(PlayThrough(1.5f), Strings{"arg(none)"});
}

TEST_F(AnimEventTest, AMissingClipIsReportedAndNothingIsKept) {
    engine::ScopedLogCapture log;
    EXPECT_FALSE(events->AddEvent1("swim", 1.0f, Plain("a")));
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Warning,
                               "not found animation clip #swim# on GameObject #Hero#"),
              1);
    EXPECT_TRUE(events->eventsMap.empty());

    auto bare = engine::GameObject::Create("Bare");
    LuaAniamtionEvent* without = LuaAniamtionEvent::Get(bare.get());
    EXPECT_EQ(LuaAniamtionEvent::Get(bare.get()), without);
    EXPECT_THROW(without->AddEvent1("run", 1.0f, Plain("a")), engine::InvalidOperationError);
    EXPECT_EQ(LuaAniamtionEvent::Get(nullptr), nullptr);
}

TEST_F(AnimEventTest, RemovingTakesTheEventsOutOfTheClipAgain) {
    // Add, remove, add again, many times: the clip keeps one event, which fires once.
    for (int i = 0; i < 5; ++i) {
        events->AddEvent1("run", 1.0f, Plain("a"));
        events->RemoveEvent("run");
    }
    EXPECT_TRUE(run->Events().empty());
    events->AddEvent1("run", 1.0f, Plain("a"));
    EXPECT_EQ(run->Events().size(), 1u);
    EXPECT_EQ(PlayThrough(2.0f), Strings{"a"});

    events->AddEvent2("run", 3.0f, WithArg("x"), Value("v", 1));
    events->RemoveAllEvent();
    EXPECT_TRUE(events->eventsMap.empty());
    EXPECT_TRUE(run->Events().empty());
    EXPECT_TRUE(PlayThrough(5.0f).empty());

    // Destroying the component takes its events out too.
    events->AddEvent1("run", 1.0f, Plain("a"));
    engine::Object::DestroyImmediate(events);
    EXPECT_TRUE(run->Events().empty());
}

TEST_F(AnimEventTest, RemovingAClipsTimeMatchesThatTimeOnly) {
    for (float t : {1.0f, 10.0f, 1.5f, 0.1f}) {
        events->AddEvent1("run", t, Plain("run@" + std::to_string(t)));
    }
    // A clip name that itself begins like "run" at time 1.
    events->AddEvent1("run_1", 5.0f, Plain("run_1@5"));
    ASSERT_EQ(events->eventsMap.size(), 5u);
    events->RemoveEvent("run", 1.0f);
    Strings left;
    for (const auto& [name, registration] : events->eventsMap) {
        left.push_back(name.substr(0, name.rfind('_')));
    }
    EXPECT_EQ(left, (Strings{"run_0.1", "run_1.5", "run_10", "run_1_5"}));
    EXPECT_EQ(run->Events().size(), 3u);
    EXPECT_EQ(runOne->Events().size(), 1u);
}

TEST_F(AnimEventTest, EventsOnASharedClipReachOnlyTheComponentThatAddedThem) {
    auto other = Animated("Other", {run});
    LuaAniamtionEvent* otherEvents = LuaAniamtionEvent::Get(other.get());
    auto* otherAnimator = other->GetComponent<engine::Animator>().get();
    events->AddEvent2("run", 1.0f, WithArg("hero"), Value("h", 5));
    otherEvents->AddEvent2("run", 1.0f, WithArg("other"), Value("o", 5));  // the same name
    EXPECT_EQ(run->Events().size(), 2u);

    engine::ScopedLogCapture log;
    EXPECT_EQ(PlayThrough(1.5f), Strings{"hero(h)"});
    heard.clear();
    otherAnimator->Play("hero_run_fast");
    otherAnimator->Advance(1.5f);
    EXPECT_EQ(heard, Strings{"other(o)"});
    EXPECT_FALSE(log.Sink().Contains("no receiver"));

    // A third object animated by the clip, without the component, hears nothing either.
    auto third = Animated("Third", {run});
    auto* thirdAnimator = third->GetComponent<engine::Animator>().get();
    thirdAnimator->Play("hero_run_fast");
    thirdAnimator->Advance(1.5f);
    EXPECT_FALSE(log.Sink().Contains("no receiver"));
}

TEST_F(AnimEventTest, CallbacksMayRemoveTheirRegistrationWhileItRuns) {
    events->AddEvent1("run", 1.0f, VoidDelegate::Make(this, Key(), [this] {
                          heard.push_back("first");
                          events->RemoveEvent("run");
                      }));
    events->AddEvent1("run", 1.0f, Plain("second"));
    EXPECT_EQ(PlayThrough(1.5f), (Strings{"first", "second"}));
    EXPECT_TRUE(PlayThrough(1.5f).empty());
}

TEST_F(AnimEventTest, PrintListsEveryRegistration) {
    events->AddEvent1("run", 0.5f, Plain("a"));
    events->AddEvent2("idle", 1.0f, WithArg("b"), Value("v", 42));
    engine::ScopedLogCapture log;
    events->Print();
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "eventName:idle_1_42"), 1);
    EXPECT_TRUE(log.Sink().Contains("eventName:run_0.5_"));
    EXPECT_EQ(log.Sink().Lines().size(), 2u);
}

TEST_F(AnimEventTest, ScriptsGetTheirVeryArgumentBack) {
    SetGlobal("hero", go.get());
    Run(R"(
        local ev = LuaAniamtionEvent.Get(hero)
        payload = { hits = 0 }
        ev:AddEvent2("run", 1, function(arg) arg.hits = arg.hits + 1; same = (arg == payload) end, payload)
        ev:AddEvent2("run", 1, function(arg) numbers = arg end, 7)
        ev:AddEvent1("idle", 0.5, function() plain = true end)
        names = ev:GetAnimEventName("run", 1, 7) .. " " .. ev:GetAnimEventName("run", 1, "7")
    )");
    EXPECT_EQ(PlayThrough(1.5f), Strings{});
    Run("hits = payload.hits");
    EXPECT_EQ(Global("hits"), "1");
    EXPECT_EQ(Global("same"), "true");
    EXPECT_EQ(Global("numbers"), "7");
    EXPECT_EQ(Global("names").substr(0, 8), "run_1_7 ");
    EXPECT_NE(Global("names"), "run_1_7 run_1_7") << "a text and a number differ";
    animator->Play("idle");
    animator->Advance(0.6f);
    EXPECT_EQ(Global("plain"), "true");

    Run(R"(
        local ev = LuaAniamtionEvent.Get(hero)
        local reg = ev.eventsMap[ev:GetAnimEventName("run", 1, 7)]
        regArg = reg.arg0
        reg:AddListener(function(a) extra = a end, true)
        reg:Invoke()
        ev:RemoveEvent("run", 1)
        LuaAniamtionEvent.Remove(hero)
    )");
    EXPECT_EQ(Global("regArg"), "7");
    EXPECT_EQ(Global("extra"), "7");
    EXPECT_EQ(run->Events().size(), 0u);
}

}  // namespace
}  // namespace misc_test
