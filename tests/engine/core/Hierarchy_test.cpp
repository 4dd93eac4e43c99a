#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace engine::test {
namespace {

class HierarchyTest : public EngineTest {
protected:
    std::vector<std::string> journal;  // outlives the objects, which die in TearDown
};

class Marker : public Behaviour {};
class SpecialMarker : public Marker {};

TEST_F(HierarchyTest, WorldValuesComposeThroughParents) {
    auto parent = GameObject::Create("parent");
    auto child = GameObject::Create("child", parent->GetTransform());
    Transform* p = parent->GetTransform();
    Transform* c = child->GetTransform();
    p->SetLocalPosition({10, 0, 0});
    p->SetLocalRotation(Quaternion::Euler(0, 0, 90));
    p->SetLocalScale({2, 2, 2});
    c->SetLocalPosition({1, 0, 0});

    EXPECT_EQ(c->Position(), (Vector3{10, 2, 0}));
    EXPECT_EQ(c->LossyScale(), (Vector3{2, 2, 2}));
    EXPECT_NEAR(c->EulerAngles().z, 90.0f, 1e-3f);
    EXPECT_EQ(c->InverseTransformPoint(c->Position()), Vector3::Zero());
    EXPECT_EQ(p->InverseTransformPoint({10, 2, 0}), (Vector3{1, 0, 0}));
    EXPECT_EQ(c->WorldToLocalMatrix() * c->LocalToWorldMatrix(), Matrix4x4::Identity());
    EXPECT_EQ(p->TransformDirection({1, 0, 0}), (Vector3{0, 1, 0}));
    EXPECT_EQ(p->TransformVector({1, 0, 0}), (Vector3{0, 2, 0}));

    c->SetPosition({10, 0, 0});
    EXPECT_EQ(c->LocalPosition(), Vector3::Zero());
}

TEST_F(HierarchyTest, ReparentingKeepsWorldValuesOrLocalValues) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b");
    a->GetTransform()->SetLocalPosition({5, 5, 0});
    b->GetTransform()->SetLocalPosition({1, 2, 3});

    b->GetTransform()->SetParent(a->GetTransform());
    EXPECT_EQ(b->GetTransform()->Position(), (Vector3{1, 2, 3}));
    EXPECT_EQ(b->GetTransform()->LocalPosition(), (Vector3{-4, -3, 3}));
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 1);

    b->GetTransform()->SetParent(nullptr, false);
    EXPECT_EQ(b->GetTransform()->Position(), (Vector3{-4, -3, 3}));
    EXPECT_EQ(SceneManager::GetActiveScene().RootCount(), 2);
}

TEST_F(HierarchyTest, ParentingIntoOwnSubtreeIsRejected) {
    auto a = GameObject::Create("a");
    auto b = GameObject::Create("b", a->GetTransform());
    EXPECT_THROW(a->GetTransform()->SetParent(b->GetTransform()), ArgumentError);
    EXPECT_THROW(a->GetTransform()->SetParent(a->GetTransform()), ArgumentError);
    EXPECT_EQ(b->GetTransform()->GetParent(), a->GetTransform());
}

TEST_F(HierarchyTest, FindWalksPathsAndSiblingOrderIsKept) {
    auto root = GameObject::Create("Canvas");
    auto panel = GameObject::Create("Panel", root->GetTransform());
    auto button = GameObject::Create("Button", panel->GetTransform());
    auto label = GameObject::Create("Label", panel->GetTransform());
    label->SetActive(false);

    struct Case {
        std::string path;
        Transform* expected;
    };
    for (const Case& c : std::vector<Case>{{"Panel", panel->GetTransform()},
                                           {"Panel/Button", button->GetTransform()},
                                           {"Panel/Label", label->GetTransform()},
                                           {"Panel/Missing", nullptr},
                                           {"Button", nullptr}}) {
        EXPECT_EQ(root->GetTransform()->Find(c.path), c.expected) << c.path;
    }
    EXPECT_EQ(GameObject::Find("Button"), button);
    EXPECT_EQ(GameObject::Find("Canvas/Panel/Button"), button);
    EXPECT_EQ(GameObject::Find("Label"), nullptr) << "inactive objects are not found by name";

    Transform* p = panel->GetTransform();
    EXPECT_EQ(label->GetTransform()->GetSiblingIndex(), 1);
    label->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(p->GetChild(0), label->GetTransform());
    EXPECT_THROW(p->GetChild(2), ArgumentError);
}

// Counts OnTransformChildrenChanged.
class ChildWatcher : public Behaviour {
public:
    int changes = 0;

protected:
    void OnTransformChildrenChanged() override { ++changes; }
};

TEST_F(HierarchyTest, EveryChangeOfTheChildListReachesTheParentsBehaviours) {
    auto parent = GameObject::Create("parent");
    auto watcher = parent->AddComponent<ChildWatcher>();
    Transform* p = parent->GetTransform();
    auto a = GameObject::Create("a", p);
    EXPECT_EQ(watcher->changes, 1) << "created under the parent";
    auto b = GameObject::Create("b");
    b->GetTransform()->SetParent(p);
    EXPECT_EQ(watcher->changes, 2) << "moved under the parent";
    b->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(watcher->changes, 3) << "reordered";
    b->GetTransform()->SetAsFirstSibling();
    EXPECT_EQ(watcher->changes, 3) << "the same order again";
    Object::DestroyImmediate(a.get());
    EXPECT_EQ(watcher->changes, 4) << "destroyed";
    Object::Destroy(b.get());
    Frames(1);
    EXPECT_EQ(watcher->changes, 5) << "destroyed at the end of the frame";
    EXPECT_EQ(p->ChildCount(), 0);

    parent->SetActive(false);
    auto c = GameObject::Create("c", p);
    EXPECT_EQ(watcher->changes, 5) << "an inactive object gets no callbacks";
}

TEST_F(HierarchyTest, ReparentingUnderAnInactiveParentDisables) {
    auto hidden = GameObject::Create("hidden");
    hidden->SetActive(false);
    auto go = GameObject::Create("moving");
    go->AddComponent<Recorder>(&journal, "r");
    journal.clear();
    go->GetTransform()->SetParent(hidden->GetTransform());
    EXPECT_EQ(journal, (std::vector<std::string>{"r.ParentChanged", "r.OnDisable"}));
}

TEST_F(HierarchyTest, ComponentQueriesFollowTypesAndHierarchy) {
    auto root = GameObject::Create("root");
    auto child = GameObject::Create("child", root->GetTransform());
    auto grandchild = GameObject::Create("grandchild", child->GetTransform());
    auto special = grandchild->AddComponent<SpecialMarker>();
    auto plain = root->AddComponent<Marker>();

    EXPECT_EQ(root->GetComponent<Marker>(), plain);
    EXPECT_EQ(root->GetComponent<SpecialMarker>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<SpecialMarker>(), special);
    EXPECT_EQ(root->GetComponentsInChildren<Marker>().size(), 2u);
    EXPECT_EQ(special->GetComponentInParent<Marker>(), special);
    EXPECT_EQ(grandchild->GetComponentInParent<Marker>(), special);
    child->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<SpecialMarker>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<SpecialMarker>(true), special);
}

class Rect : public Transform {};

TEST_F(HierarchyTest, AddingATransformSubclassReplacesTheTransform) {
    auto parent = GameObject::Create("parent");
    auto go = GameObject::Create("ui", parent->GetTransform());
    auto child = GameObject::Create("kid", go->GetTransform());
    go->GetTransform()->SetLocalPosition({3, 4, 0});
    std::shared_ptr<Transform> old = go->GetTransformPtr();
    auto rect = go->AddComponent<Rect>();
    EXPECT_EQ(go->GetTransform(), rect.get());
    EXPECT_FALSE(Object::IsValid(old));
    EXPECT_EQ(rect->GetParent(), parent->GetTransform());
    EXPECT_EQ(parent->GetTransform()->GetChild(0), rect.get());
    EXPECT_EQ(child->GetTransform()->GetParent(), rect.get());
    EXPECT_EQ(rect->LocalPosition(), (Vector3{3, 4, 0}));
    EXPECT_EQ(go->GetComponent<Transform>(), rect);
}

TEST_F(HierarchyTest, LoadingASceneKeepsOnlyObjectsMarkedToSurvive) {
    SceneManager::RegisterScene("Battle", [](Scene&) { GameObject::Create("arena"); });
    std::vector<std::string> loaded;
    int receiver = 0;
    SceneManager::AddSceneLoadedListener(SceneManager::SceneLoadedHandler::Make(
        &receiver, nullptr, [&](Scene& s) { loaded.push_back(s.Name()); }));

    auto keep = GameObject::Create("keep");
    auto child = GameObject::Create("keepChild", keep->GetTransform());
    auto drop = GameObject::Create("drop");
    Object::DontDestroyOnLoad(keep.get());
    EXPECT_EQ(keep->GetScene(), &SceneManager::DontDestroyOnLoadScene());
    EXPECT_EQ(child->GetScene(), &SceneManager::DontDestroyOnLoadScene());

    SceneManager::LoadScene("Battle");
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Battle");
    EXPECT_TRUE(Object::IsValid(keep));
    EXPECT_TRUE(Object::IsValid(child));
    EXPECT_FALSE(Object::IsValid(drop));
    EXPECT_NE(GameObject::Find("arena"), nullptr);
    EXPECT_NE(GameObject::Find("keepChild"), nullptr);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Battle"}));
    EXPECT_THROW(SceneManager::LoadScene("Nowhere"), ArgumentError);
}

TEST_F(HierarchyTest, SceneLoadAskedForDuringAFrameHappensAtItsEnd) {
    SceneManager::RegisterScene("Next", nullptr);
    auto go = GameObject::Create("loader");
    auto r = go->AddComponent<Recorder>(&journal, "r");
    r->onUpdate = [] { SceneManager::LoadScene("Next"); };
    Engine::Step(0.01f);
    EXPECT_FALSE(Object::IsValid(go));
    EXPECT_EQ(journal.back(), "r.OnDestroy");
    EXPECT_EQ(journal[journal.size() - 2], "r.OnDisable");
    EXPECT_EQ(journal[journal.size() - 3], "r.LateUpdate");
}

TEST_F(HierarchyTest, LayersAndTags) {
    auto go = GameObject::Create("tagged");
    go->SetTag("Player");
    go->SetLayer(5);
    EXPECT_EQ(GameObject::FindWithTag("Player"), go);
    EXPECT_TRUE(go->GetTransform()->CompareTag("Player"));
    EXPECT_THROW(go->SetLayer(32), ArgumentError);
    EXPECT_EQ(go->Layer(), 5);
}

TEST(MathTest, EulerRoundTripAndQuaternionAlgebra) {
    struct Case {
        Vector3 euler;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 0}},
                                           {{30, 0, 0}},
                                           {{0, 45, 0}},
                                           {{0, 0, 135}},
                                           {{10, 20, 30}},
                                           {{350, 200, 5}}}) {
        Quaternion q = Quaternion::Euler(c.euler);
        EXPECT_EQ(Quaternion::Euler(q.EulerAngles()), q)
            << c.euler.x << "," << c.euler.y << "," << c.euler.z;
        EXPECT_EQ(q * q.Inverse(), Quaternion::Identity());
    }
    EXPECT_EQ(Quaternion::AngleAxis(90, Vector3{0, 1, 0}) * Vector3(1, 0, 0), Vector3(0, 0, -1));
    EXPECT_NEAR(Quaternion::Angle(Quaternion::Identity(), Quaternion::Euler(0, 0, 60)), 60.0f,
                1e-3f);
}

TEST(MathTest, VectorEqualityToleratesRounding) {
    EXPECT_EQ((Vector2{1.0f, 2.0f}), (Vector2{1.0f + 1e-6f, 2.0f}));
    EXPECT_FALSE((Vector2{1.0f, 2.0f}) == (Vector2{1.001f, 2.0f}));
    EXPECT_EQ(Vector3::Cross({1, 0, 0}, {0, 1, 0}), (Vector3{0, 0, 1}));
    EXPECT_EQ(Matrix4x4::Scale({0, 1, 1}).Inverse(), Matrix4x4{}) << "singular gives zero";
}

}  // namespace
}  // namespace engine::test
