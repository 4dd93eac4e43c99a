#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"

namespace engine::test {
namespace {

using Journal = std::vector<std::string>;

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Time::SetFixedDeltaTime(1.0f / 30.0f);  // one fixed step per 1/30 s frame
    }
    Journal journal;
};

TEST_F(LifecycleTest, CallbacksRunInEngineOrderOverAComponentsLife) {
    auto go = GameObject::Create("hero");
    auto r = go->AddComponent<Recorder>(&journal, "r");
    EXPECT_EQ(journal, (Journal{"r.Awake", "r.OnEnable"}));

    journal.clear();
    Frames(2);
    EXPECT_EQ(journal, (Journal{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate",
                                "r.FixedUpdate", "r.Update", "r.LateUpdate"}));

    journal.clear();
    Object::Destroy(go);
    EXPECT_TRUE(r->IsAlive()) << "destruction waits for the end of the frame";
    Frames(1);
    EXPECT_EQ(journal,
              (Journal{"r.FixedUpdate", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
    EXPECT_FALSE(Object::IsValid(go));
    EXPECT_FALSE(Object::IsValid(r));
    EXPECT_EQ(r->GetGameObject(), nullptr);
    EXPECT_EQ(r->ToString(), "null");
    EXPECT_EQ(GameObject::Find("hero"), nullptr);
    EXPECT_EQ(Object::FindByInstanceId(go->GetInstanceID()), nullptr);

    journal.clear();
    Frames(1);
    EXPECT_TRUE(journal.empty());
}

TEST_F(LifecycleTest, ComponentAddedDuringAFrameStartsOnTheNextOne) {
    auto go = GameObject::Create("spawner");
    auto first = go->AddComponent<Recorder>(&journal, "a");
    bool added = false;
    first->onUpdate = [&] {
        if (!added) {
            added = true;
            go->AddComponent<Recorder>(&journal, "b");
        }
    };
    Frames(1);
    EXPECT_EQ(journal, (Journal{"a.Awake", "a.OnEnable", "a.Start", "a.FixedUpdate", "a.Update",
                                "b.Awake", "b.OnEnable", "a.LateUpdate"}));
    journal.clear();
    Frames(1);
    EXPECT_EQ(journal, (Journal{"b.Start", "a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update",
                                "a.LateUpdate", "b.LateUpdate"}));
}

TEST_F(LifecycleTest, InactiveObjectDefersAwakeAndDisablingPausesCallbacks) {
    auto parent = GameObject::Create("parent");
    auto child = GameObject::Create("child", parent->GetTransform());
    parent->SetActive(false);
    auto r = child->AddComponent<Recorder>(&journal, "r");
    EXPECT_TRUE(journal.empty()) << "Awake waits until the object is active in the hierarchy";
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    Frames(1);
    EXPECT_TRUE(journal.empty());

    parent->SetActive(true);
    EXPECT_EQ(journal, (Journal{"r.Awake", "r.OnEnable"}));
    journal.clear();
    Frames(1);
    EXPECT_EQ(journal.front(), "r.Start");

    journal.clear();
    r->SetEnabled(false);
    Frames(1);
    EXPECT_EQ(journal, (Journal{"r.OnDisable"}));
    EXPECT_FALSE(r->IsActiveAndEnabled());

    journal.clear();
    r->SetEnabled(true);
    parent->SetActive(false);
    parent->SetActive(true);
    Frames(1);
    EXPECT_EQ(journal, (Journal{"r.OnEnable", "r.OnDisable", "r.OnEnable", "r.FixedUpdate",
                                "r.Update", "r.LateUpdate"}))
        << "Start runs only once";
}

TEST_F(LifecycleTest, DisabledBeforeStartStartsWhenEnabled) {
    auto go = GameObject::Create("late");
    auto r = go->AddComponent<Recorder>(&journal, "r");
    r->SetEnabled(false);
    Frames(2);
    EXPECT_FALSE(r->Started());
    r->SetEnabled(true);
    Frames(1);
    EXPECT_TRUE(r->Started());
}

TEST_F(LifecycleTest, DestroyingAParentDestroysChildrenAndDisablesBeforeDestroying) {
    auto root = GameObject::Create("root");
    auto child = GameObject::Create("child", root->GetTransform());
    root->AddComponent<Recorder>(&journal, "root");
    child->AddComponent<Recorder>(&journal, "child");
    Frames(1);
    journal.clear();
    Object::DestroyImmediate(root.get());
    EXPECT_EQ(journal,
              (Journal{"root.OnDisable", "child.OnDisable", "root.OnDestroy", "child.OnDestroy"}));
    EXPECT_FALSE(Object::IsValid(child));
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0);
}

TEST_F(LifecycleTest, DestroyingOneComponentLeavesTheObject) {
    auto go = GameObject::Create("keeper");
    auto r = go->AddComponent<Recorder>(&journal, "r");
    Object::Destroy(r);
    Frames(1);
    EXPECT_TRUE(Object::IsValid(go));
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(go->Components().size(), 1u) << "only the transform is left";
}

TEST_F(LifecycleTest, DelayedDestroyWaitsForScaledTime) {
    auto go = GameObject::Create("fuse");
    Object::Destroy(go, 0.1f);
    Frames(2, 0.04f);
    EXPECT_TRUE(Object::IsValid(go));
    Frames(1, 0.04f);
    EXPECT_FALSE(Object::IsValid(go));
}

TEST_F(LifecycleTest, TransformCannotBeDestroyedAlone) {
    ScopedLogCapture log;
    auto go = GameObject::Create("solid");
    Object::Destroy(go->GetTransform());
    Frames(1);
    EXPECT_TRUE(Object::IsValid(go->GetTransform()));
    EXPECT_TRUE(log.Sink().Contains("transform component is not permitted"));
}

TEST_F(LifecycleTest, ErrorInACallbackIsLoggedAndTheFrameGoesOn) {
    ScopedLogCapture log;
    auto go = GameObject::Create("faulty");
    auto bad = go->AddComponent<Recorder>(&journal, "bad");
    auto good = go->AddComponent<Recorder>(&journal, "good");
    bad->onUpdate = [] { throw std::runtime_error("boom"); };
    Frames(1);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "good.Update"), journal.end());
    EXPECT_TRUE(log.Sink().Contains("boom"));
}

TEST_F(LifecycleTest, FixedStepsFollowElapsedScaledTime) {
    Time::SetFixedDeltaTime(0.02f);
    auto go = GameObject::Create("physics");
    go->AddComponent<Recorder>(&journal, "r");
    Frames(1, 0.0f);  // starts it
    journal.clear();
    Frames(1, 0.05f);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 2);
    journal.clear();
    Frames(1, 0.05f);  // carried 0.01 + 0.05
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 3);
    journal.clear();
    Time::SetTimeScale(0.0f);
    Frames(1, 0.05f);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.FixedUpdate"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "r.Update"), 1);
}

TEST_F(LifecycleTest, TimeTracksScaledAndUnscaledFrames) {
    Time::SetTimeScale(0.5f);
    Frames(4, 0.1f);
    EXPECT_EQ(Time::FrameCount(), 4);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 0.1f);
    EXPECT_NEAR(Time::TimeSinceStart(), 0.2, 1e-6);
    EXPECT_NEAR(Time::UnscaledTimeSinceStart(), 0.4, 1e-6);
    EXPECT_THROW(Time::SetTimeScale(-1.0f), ArgumentError);
    EXPECT_GE(Time::RealtimeSinceStartup(), 0.0);
}

TEST_F(LifecycleTest, ApplicationNoticesReachActiveBehavioursAndQuitEndsTheLoop) {
    auto go = GameObject::Create("app");
    go->AddComponent<Recorder>(&journal, "r");
    journal.clear();
    Engine::SendApplicationPause(true);
    Engine::SendApplicationFocus(false);
    EXPECT_EQ(journal, (Journal{"r.Pause", "r.Blur"}));

    journal.clear();
    int frames = 0;
    Engine::Run(1000, 50, [&] {
        if (++frames == 3) {
            Application::Quit();
        }
    });
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(Engine::HasQuit());
    EXPECT_EQ(journal.back(), "r.Quit");
}

TEST_F(LifecycleTest, SteppingInsideAFrameIsRefused) {
    auto go = GameObject::Create("nested");
    auto r = go->AddComponent<Recorder>(&journal, "r");
    bool refused = false;
    r->onUpdate = [&] {
        try {
            Engine::Step(0.01f);
        } catch (const InvalidOperationError&) {
            refused = true;
        }
    };
    Frames(2);
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(LifecycleTest, FrameHooksRunBeforeBehavioursUntilRemoved) {
    auto go = GameObject::Create("hooked");
    go->AddComponent<Recorder>(&journal, "r");
    int id = Engine::AddFrameHook([this] { journal.push_back("hook"); });
    journal.clear();
    Frames(1);
    EXPECT_EQ(journal.front(), "hook");
    Engine::RemoveFrameHook(id);
    journal.clear();
    Frames(1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "hook"), 0);
}

}  // namespace
}  // namespace engine::test
