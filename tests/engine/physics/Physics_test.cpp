#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsMessageReceiver.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Camera.h"

namespace engine::test {
namespace {

// Writes every notice as "<notice> <other object>".
class Listener : public Behaviour, public PhysicsMessageReceiver {
public:
    std::vector<std::string> heard;
    std::vector<Collision> collisions;

    void OnCollisionEnter(const Collision& c) override { Note("CollisionEnter", c); }
    void OnCollisionExit(const Collision& c) override { Note("CollisionExit", c); }
    void OnCollisionEnter2D(const Collision2D& c) override {
        heard.push_back("CollisionEnter2D " + NameOf(c.GetGameObject()));
    }
    void OnCollisionExit2D(const Collision2D& c) override {
        heard.push_back("CollisionExit2D " + NameOf(c.GetGameObject()));
    }
    void OnTriggerEnter(Collider* other) override {
        heard.push_back("TriggerEnter " + other->Name());
    }
    void OnTriggerExit(Collider* other) override {
        heard.push_back("TriggerExit " + other->Name());
    }
    void OnTriggerEnter2D(Collider2D* other) override {
        heard.push_back("TriggerEnter2D " + other->Name());
    }
    void OnTriggerExit2D(Collider2D* other) override {
        heard.push_back("TriggerExit2D " + other->Name());
    }
    void OnMouseEnter() override { heard.push_back("MouseEnter"); }
    void OnMouseExit() override { heard.push_back("MouseExit"); }

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }

private:
    static std::string NameOf(const GameObject* go) { return go ? go->Name() : "null"; }
    void Note(const char* what, const Collision& c) {
        heard.push_back(std::string(what) + " " + NameOf(c.GetGameObject()));
        collisions.push_back(c);
    }
};

using Strings = std::vector<std::string>;

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Screen::SetSize(200, 100);
    }
    void TearDown() override { Engine::Reset(); }

    template <typename C>
    static C* Make(const std::string& name, Vector3 position, Listener** listener = nullptr) {
        auto go = GameObject::Create(name);
        go->GetTransform()->SetPosition(position);
        C* collider = go->AddComponent<C>().get();
        if (listener != nullptr) {
            *listener = go->AddComponent<Listener>().get();
        }
        return collider;
    }
    static Rigidbody* Body(Component* c, bool kinematic = false) {
        auto* body = c->GetGameObject()->AddComponent<Rigidbody>().get();
        body->SetIsKinematic(kinematic);
        return body;
    }
    static Camera* MakeCamera(bool orthographic) {
        auto go = GameObject::Create("Main Camera");
        go->SetTag("MainCamera");
        go->GetTransform()->SetPosition({0, 0, -10});
        Camera* camera = go->AddComponent<Camera>().get();
        camera->SetOrthographic(orthographic);
        return camera;
    }
};

// One overlap case: two colliders made by `make`, placed, and whether they meet.
struct OverlapCase {
    const char* name;
    std::function<std::pair<Component*, Component*>()> make;
    bool overlap;
};

TEST_F(PhysicsTest, ConvexShapesMeetExactlyWhenTheyOverlap) {
    auto sphere = [](Vector3 p, float scale = 1.0f) {
        auto* c = Make<SphereCollider>("sphere", p);
        c->GetTransform()->SetLocalScale({scale, scale, scale});
        return c;
    };
    auto box = [](Vector3 p, float zDegrees = 0.0f) {
        auto* c = Make<BoxCollider>("box", p);
        c->GetTransform()->SetEulerAngles({0, 0, zDegrees});
        return c;
    };
    auto capsule = [](Vector3 p) { return Make<CapsuleCollider>("capsule", p); };  // y, h 2
    auto circle = [](Vector3 p) { return Make<CircleCollider2D>("circle", p); };
    auto box2 = [](Vector3 p) { return Make<BoxCollider2D>("box2", p); };
    auto pill = [](Vector3 p) {
        auto* c = Make<CapsuleCollider2D>("pill", p);
        c->SetSize({0.5f, 2.0f});
        return c;
    };
    using P = std::pair<Component*, Component*>;
    const std::vector<OverlapCase> cases = {
        {"spheres 0.9 apart",
         [&] {
             return P(sphere({0, 0, 0}), sphere({0.9f, 0, 0}));
         },
         true},
        {"spheres 1.1 apart",
         [&] {
             return P(sphere({0, 0, 0}), sphere({1.1f, 0, 0}));
         },
         false},
        {"scaled sphere",
         [&] {
             return P(sphere({0, 0, 0}, 2), sphere({1.4f, 0, 0}));
         },
         true},
        {"boxes 0.95 apart",
         [&] {
             return P(box({0, 0, 0}), box({0.95f, 0, 0}));
         },
         true},
        {"boxes 1.05 apart",
         [&] {
             return P(box({0, 0, 0}), box({1.05f, 0, 0}));
         },
         false},
        {"turned box, corner in",
         [&] {
             return P(box({0, 0, 0}, 45), box({1.15f, 0, 0}));
         },
         true},
        {"turned box, corner out",
         [&] {
             return P(box({0, 0, 0}, 45), box({1.25f, 0, 0}));
         },
         false},
        {"capsule cap, touching",
         [&] {
             return P(capsule({0, 0, 0}), sphere({0, 1.4f, 0}));
         },
         true},
        {"capsule cap, apart",
         [&] {
             return P(capsule({0, 0, 0}), sphere({0, 1.9f, 0}));
         },
         false},
        {"capsule side and box",
         [&] {
             return P(capsule({0, 0, 0}), box({0.95f, 0, 0}));
         },
         true},
        {"capsule side apart",
         [&] {
             return P(capsule({0, 0, 0}), box({1.05f, 0, 0}));
         },
         false},
        {"circles, other depth",
         [&] {
             return P(circle({0, 0, 0}), circle({0.9f, 0, 5}));
         },
         true},
        {"circle off box corner",
         [&] {
             return P(box2({0, 0, 0}), circle({0.9f, 0.9f, 0}));
         },
         false},
        {"circle on box edge",
         [&] {
             return P(box2({0, 0, 0}), circle({0.9f, 0.2f, 0}));
         },
         true},
        {"circle on pill top",
         [&] {
             return P(pill({0, 0, 0}), circle({0, 1.4f, 0}));
         },
         true},
        {"circle over pill",
         [&] {
             return P(pill({0, 0, 0}), circle({0, 1.6f, 0}));
         },
         false},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Reset();
        auto [a, b] = c.make();
        if (auto* a3 = dynamic_cast<Collider*>(a)) {
            a3->SetIsTrigger(true);
            Body(a, true);
        } else {
            dynamic_cast<Collider2D*>(a)->SetIsTrigger(true);
            a->GetGameObject()->AddComponent<Rigidbody2D>();
        }
        Physics::Simulate();
        EXPECT_EQ(Physics::InContact(a, b), c.overlap);
    }
}

TEST_F(PhysicsTest, TriggersReportEnteringAndLeavingToBothObjects) {
    Listener* zoneHears = nullptr;
    Listener* ballHears = nullptr;
    auto* zone = Make<BoxCollider>("Zone", {0, 0, 0}, &zoneHears);
    zone->SetIsTrigger(true);
    auto* ball = Make<SphereCollider>("Ball", {5, 0, 0}, &ballHears);
    Engine::Step(0.02f);
    ball->GetTransform()->SetPosition({0.5f, 0, 0});
    Engine::Step(0.02f);
    EXPECT_TRUE(zoneHears->Take().empty()) << "no body on either side: no trigger";

    Body(ball, true);
    Engine::Step(0.02f);
    EXPECT_EQ(zoneHears->Take(), Strings{"TriggerEnter Ball"});
    EXPECT_EQ(ballHears->Take(), Strings{"TriggerEnter Zone"});
    Engine::Step(0.02f);
    EXPECT_TRUE(zoneHears->Take().empty()) << "staying is no news";
    ball->GetTransform()->SetPosition({3, 0, 0});
    Engine::Step(0.02f);
    EXPECT_EQ(zoneHears->Take(), Strings{"TriggerExit Ball"});
    EXPECT_EQ(ballHears->Take(), Strings{"TriggerExit Zone"});
}

TEST_F(PhysicsTest, CollisionsNeedABodyThatIsNotKinematicAndCarryTheirRecord) {
    Listener* wallHears = nullptr;
    Listener* crateHears = nullptr;
    auto* wall = Make<BoxCollider>("Wall", {0, 0, 0}, &wallHears);
    auto* crate = Make<BoxCollider>("Crate", {0.9f, 0, 0}, &crateHears);
    Rigidbody* body = Body(crate, true);
    Physics::Simulate();
    EXPECT_TRUE(wallHears->Take().empty()) << "a kinematic body does not collide";

    body->SetIsKinematic(false);
    Physics::Simulate();
    EXPECT_EQ(wallHears->Take(), Strings{"CollisionEnter Crate"});
    EXPECT_EQ(crateHears->Take(), Strings{"CollisionEnter Wall"});
    ASSERT_EQ(wallHears->collisions.size(), 1u);
    const Collision heard = wallHears->collisions[0];
    EXPECT_EQ(heard.GetCollider(), crate);
    EXPECT_EQ(heard.GetOtherCollider(), wall);
    EXPECT_EQ(heard.GetRigidbody(), body);
    EXPECT_EQ(heard.GetTransform(), crate->GetTransform());
    EXPECT_EQ(crateHears->collisions[0].GetRigidbody(), nullptr) << "the wall has no body";

    // Disabling ends the contact at once; destroying likewise.
    crate->SetEnabled(false);
    EXPECT_EQ(wallHears->Take(), Strings{"CollisionExit Crate"});
    crate->SetEnabled(true);
    Physics::Simulate();
    EXPECT_EQ(wallHears->Take(), Strings{"CollisionEnter Crate"});
    Object::DestroyImmediate(crate->GetGameObject());
    EXPECT_EQ(wallHears->Take(), Strings{"CollisionExit Crate"});
    EXPECT_EQ(heard.GetGameObject(), nullptr) << "a kept record reads the destroyed as absent";
}

TEST_F(PhysicsTest, TwoDimensionalContactsAndPointQueries) {
    Listener* padHears = nullptr;
    auto* pad = Make<BoxCollider2D>("Pad", {0, 0, 0}, &padHears);
    auto* coin = Make<CircleCollider2D>("Coin", {0.8f, 0, 0});
    coin->GetGameObject()->AddComponent<Rigidbody2D>();
    Physics::Simulate();
    EXPECT_EQ(padHears->Take(), Strings{"CollisionEnter2D Coin"});
    coin->SetIsTrigger(true);  // a trigger now: the collision ends, the trigger begins
    Physics::Simulate();
    EXPECT_EQ(padHears->Take(), (Strings{"CollisionExit2D Coin", "TriggerEnter2D Coin"}));
    coin->GetTransform()->SetPosition({5, 0, 0});
    Physics::Simulate();
    EXPECT_EQ(padHears->Take(), Strings{"TriggerExit2D Coin"});

    // The point query: the collider with the lowest z among those at the point.
    auto* front = Make<CircleCollider2D>("Front", {0.2f, 0, -1});
    EXPECT_EQ(Physics::OverlapPoint2D({0.3f, 0.1f}), front);
    EXPECT_EQ(Physics::OverlapPoint2D({-0.45f, 0.45f}), pad);
    EXPECT_EQ(Physics::OverlapPoint2D({-0.55f, 0.0f}), nullptr);
    EXPECT_TRUE(pad->OverlapPoint({0.5f, 0.5f})) << "the edge counts";
}

TEST_F(PhysicsTest, RaysFindTheNearestShapeAhead) {
    struct Case {
        const char* name;
        std::function<Collider*()> make;
        Ray ray;
        float maxDistance;
        std::optional<float> distance;
    };
    const Ray ahead({0, 0, -10}, {0, 0, 1});
    const std::vector<Case> cases = {
        {"sphere",
         [] {
             return Make<SphereCollider>("s", {0, 0, 0});
         },
         ahead, 100, 9.5f},
        {"box",
         [] {
             return Make<BoxCollider>("b", {0, 0, 0});
         },
         ahead, 100, 9.5f},
        {"turned box",
         [] {
             auto* b = Make<BoxCollider>("b", {0, 0, 0});
             b->GetTransform()->SetEulerAngles({0, 45, 0});
             return b;
         },
         ahead, 100, 10.0f - std::sqrt(0.5f)},
        {"capsule along z",
         [] {
             auto* c = Make<CapsuleCollider>("c", {0, 0, 0});
             c->SetDirection(2);
             return c;
         },
         ahead, 100, 9.0f},
        {"capsule side",
         [] {
             return Make<CapsuleCollider>("c", {0, 0, 0});
         },
         Ray({-10, 0.25f, 0}, {1, 0, 0}), 100, 9.5f},
        {"too short",
         [] {
             return Make<SphereCollider>("s", {0, 0, 0});
         },
         ahead, 5, std::nullopt},
        {"from inside",
         [] {
             return Make<SphereCollider>("s", {0, 0, 0});
         },
         Ray({0, 0, 0}, {1, 0, 0}), 100, std::nullopt},
        {"beside",
         [] {
             return Make<BoxCollider>("b", {2, 0, 0});
         },
         ahead, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Reset();
        Collider* collider = c.make();
        const auto hit = Physics::Raycast(c.ray, c.maxDistance);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (hit) {
            EXPECT_EQ(hit->collider, collider);
            EXPECT_NEAR(hit->distance, *c.distance, 1e-4f);
        }
    }
}

TEST_F(PhysicsTest, ThePointerEntersAndLeavesCollidersThroughTheMainCamera) {
    for (bool orthographic : {true, false}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        Engine::Reset();
        Camera* camera = MakeCamera(orthographic);
        Listener* boxHears = nullptr;
        Listener* coinHears = nullptr;
        Make<BoxCollider>("Box", {0, 0, 0}, &boxHears);
        Make<CircleCollider2D>("Coin", {3, 0, 0}, &coinHears);
        const Vector3 coinOnScreen = camera->WorldToScreenPoint({3, 0, 0});

        Physics::SetPointerPosition(Vector2(100, 50));
        Engine::Step(0.02f);
        EXPECT_EQ(boxHears->Take(), Strings{"MouseEnter"});
        Engine::Step(0.02f);
        EXPECT_TRUE(boxHears->Take().empty());
        Physics::SetPointerPosition(coinOnScreen.XY());
        Engine::Step(0.02f);
        EXPECT_EQ(boxHears->Take(), Strings{"MouseExit"});
        EXPECT_EQ(coinHears->Take(), Strings{"MouseEnter"});

        // Something nearer along the ray takes over.
        Listener* nearHears = nullptr;
        const Vector3 onRay = orthographic ? Vector3(3, 0, -2) : Vector3(2.4f, 0, -2);
        Make<SphereCollider>("Near", onRay, &nearHears);
        Engine::Step(0.02f);
        EXPECT_EQ(coinHears->Take(), Strings{"MouseExit"});
        EXPECT_EQ(nearHears->Take(), Strings{"MouseEnter"});
        Physics::SetPointerPosition(std::nullopt);
        Engine::Step(0.02f);
        EXPECT_EQ(nearHears->Take(), Strings{"MouseExit"});
        EXPECT_EQ(Physics::HoveredCollider(), nullptr);
    }
}

}  // namespace
}  // namespace engine::test
