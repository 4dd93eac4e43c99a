// Objects destroyed, made or failing from inside engine callbacks: the engine keeps every
// object it is still working on valid, and leaves nothing pointing at a freed object.
// Most of these read freed memory without that care; the AddressSanitizer build sees it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/core/Log.h"
#include "engine/core/NativeMessages.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace engine::test {
namespace {

// A behaviour whose callbacks run an action and then touch the object again.
class Probe : public Behaviour {
public:
    using Action = std::function<void(Probe*)>;
    Action onAwake;
    Action onUpdate;
    Action onDisable;
    Action onDestroy;
    Action onParentChanged;
    std::string trail;

protected:
    void Awake() override { Run(onAwake, "A"); }
    void Update() override { Run(onUpdate, "U"); }
    void OnDisable() override { Run(onDisable, "D"); }
    void OnDestroy() override { Run(onDestroy, "X"); }
    void OnTransformParentChanged() override { Run(onParentChanged, "P"); }

private:
    void Run(const Action& action, const char* mark) {
        if (action) {
            const Action copy = action;  // the action may replace the member
            copy(this);
        }
        trail += mark;
    }
};

class TeardownTest : public EngineTest {};

TEST_F(TeardownTest, BehaviourMayDestroyItselfAtOnceInUpdate) {
    auto go = GameObject::Create("self");
    go->AddComponent<Probe>()->onUpdate = [](Probe* p) { Object::DestroyImmediate(p); };
    Frames(2);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    EXPECT_TRUE(Object::IsValid(go));
}

TEST_F(TeardownTest, AwakeMayDestroyItsBehaviourWhenTheObjectIsActivated) {
    auto go = GameObject::Create("sleeper");
    go->SetActive(false);
    go->AddComponent<Probe>()->onAwake = [](Probe* p) { Object::DestroyImmediate(p); };
    go->SetActive(true);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
}

TEST_F(TeardownTest, OnDisableMayDestroyASiblingWhileTheObjectIsDestroyed) {
    auto go = GameObject::Create("pair");
    auto first = go->AddComponent<Probe>();
    Probe* second = go->AddComponent<Probe>().get();
    Frames(1);  // both started: the engine holds nothing else of them
    first->onDisable = [second](Probe*) { Object::DestroyImmediate(second); };
    Object::DestroyImmediate(go.get());
    EXPECT_FALSE(Object::IsValid(go));
    EXPECT_EQ(first->trail, "AUDX");
}

TEST_F(TeardownTest, DestroyingAtOnceFromOnDestroyRunsEachOnDestroyOnce) {
    struct Case {
        const char* name;
        bool destroyObjectFirst;  // else the behaviour alone is destroyed first
        bool destroyObjectAgain;  // else OnDestroy destroys the behaviour again
    };
    for (const Case& c : {Case{"object, then object again", true, true},
                          Case{"object, then the behaviour", true, false},
                          Case{"behaviour, then the object", false, true},
                          Case{"behaviour, then itself", false, false}}) {
        auto go = GameObject::Create("again");
        auto probe = go->AddComponent<Probe>();
        int destroys = 0;
        probe->onDestroy = [&destroys, &c, raw = go.get()](Probe* p) {
            ++destroys;
            if (c.destroyObjectAgain) {
                Object::DestroyImmediate(raw);
            } else {
                Object::DestroyImmediate(p);
            }
        };
        if (c.destroyObjectFirst) {
            Object::DestroyImmediate(go.get());
        } else {
            Object::DestroyImmediate(probe.get());
        }
        EXPECT_EQ(destroys, 1) << c.name;
        EXPECT_FALSE(Object::IsValid(probe)) << c.name;
        EXPECT_EQ(Object::IsValid(go), !(c.destroyObjectFirst || c.destroyObjectAgain)) << c.name;
    }
}

TEST_F(TeardownTest, RoutineMayDestroyItsOwnerAtOnceAndFail) {
    ScopedLogCapture log;
    auto go = GameObject::Create("runner");
    Probe* owner = go->AddComponent<Probe>().get();
    bool first = true;
    owner->StartCoroutine(std::make_unique<FunctionRoutine>(
        [&first, owner](std::shared_ptr<YieldInstruction>&) -> bool {
            if (std::exchange(first, false)) {
                return true;
            }
            Object::DestroyImmediate(owner);
            throw std::runtime_error("routine broke");
        }));
    Frames(1);
    EXPECT_EQ(go->GetComponent<Probe>(), nullptr);
    EXPECT_TRUE(log.Sink().Contains("routine broke"));
}

TEST_F(TeardownTest, SceneLoadSurvivesARootDestroyingAnotherRoot) {
    SceneManager::RegisterScene("Next", nullptr);
    auto a = GameObject::Create("a");
    GameObject* b = GameObject::Create("b").get();
    a->AddComponent<Probe>()->onDestroy = [b](Probe*) { Object::DestroyImmediate(b); };
    SceneManager::LoadScene("Next");
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Next");
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0);
}

TEST_F(TeardownTest, ObjectMadeWhileASceneUnloadsMovesToTheNewScene) {
    SceneManager::RegisterScene("Next", nullptr);
    std::shared_ptr<GameObject> made;
    GameObject::Create("a")->AddComponent<Probe>()->onDestroy = [&made](Probe*) {
        made = GameObject::Create("late");
    };
    SceneManager::LoadScene("Next");
    ASSERT_TRUE(Object::IsValid(made));
    EXPECT_EQ(made->GetScene(), &SceneManager::GetActiveScene());
    EXPECT_EQ(GameObject::Find("late"), made);
    Object::DestroyImmediate(made.get());  // leaves the scene it is in
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 0);
}

TEST_F(TeardownTest, NoObjectMovesInOrOutOfAnObjectBeingDestroyed) {
    ScopedLogCapture log;
    auto parent = GameObject::Create("parent");
    auto child = GameObject::Create("child", parent->GetTransform());
    auto outside = GameObject::Create("outside");
    std::shared_ptr<GameObject> made;
    parent->AddComponent<Probe>()->onDestroy = [&](Probe*) {
        made = GameObject::Create("made", parent->GetTransform());
    };
    child->AddComponent<Probe>()->onDestroy = [&](Probe*) {
        child->GetTransform()->SetParent(outside->GetTransform());
    };
    Object::DestroyImmediate(parent.get());
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(Object::IsValid(child));
    EXPECT_EQ(outside->GetTransform()->ChildCount(), 0);
    EXPECT_TRUE(log.Sink().Contains("being destroyed"));
}

TEST_F(TeardownTest, ParentChangedCallbackMayAddSiblingsAndDestroyTheNewParent) {
    auto parent = GameObject::Create("parent");
    auto child = GameObject::Create("child", parent->GetTransform());
    auto target = GameObject::Create("target");
    std::vector<std::shared_ptr<GameObject>> made;
    child->AddComponent<Probe>()->onParentChanged = [&](Probe*) {
        for (int i = 0; i < 8; ++i) {  // grows the children list being walked
            made.push_back(GameObject::Create("sibling", parent->GetTransform()));
        }
    };
    target->AddComponent<Probe>();
    parent->GetTransform()->SetParent(target->GetTransform());
    EXPECT_EQ(parent->GetTransform()->ChildCount(), 9);

    GameObject* doomed = target.get();
    target.reset();
    parent->AddComponent<Probe>()->onParentChanged = [doomed](Probe* p) {
        Object::DestroyImmediate(doomed);  // the parent it was just taken from
        p->onParentChanged = nullptr;
    };
    parent->GetTransform()->SetParent(nullptr);
    auto other = GameObject::Create("other");
    parent->GetTransform()->SetParent(other->GetTransform());
    EXPECT_TRUE(Object::IsValid(parent));
}

TEST_F(TeardownTest, SiblingOrderOfADestroyedTransformIsLeftAlone) {
    auto go = GameObject::Create("gone");
    auto transform = go->GetTransformPtr();
    Object::DestroyImmediate(go.get());
    transform->SetAsLastSibling();
    transform->SetAsFirstSibling();
    EXPECT_EQ(transform->GetSiblingIndex(), 0);
}

TEST_F(TeardownTest, NativeMessageHandlerErrorIsLoggedAndLaterMessagesArrive) {
    ScopedLogCapture log;
    auto go = GameObject::Create("Bridge");
    auto probe = go->AddComponent<Probe>();
    std::vector<std::string> got;
    probe->RegisterMessageHandler(
        "Fail", [](const std::string&) { throw std::runtime_error("handler broke"); });
    probe->RegisterMessageHandler("Note", [&got](const std::string& m) { got.push_back(m); });
    NativeMessages::Send("Bridge", "Fail", "x");
    NativeMessages::Send("Bridge", "Note", "y");
    Frames(1);
    EXPECT_EQ(got, (std::vector<std::string>{"y"}));
    EXPECT_TRUE(log.Sink().Contains("handler broke"));
    EXPECT_EQ(probe->trail, "AU") << "the frame went on to the updates";
}

}  // namespace
}  // namespace engine::test
