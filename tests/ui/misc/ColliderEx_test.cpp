#include <gtest/gtest.h>

#include "MiscFixture.h"
#include "engine/core/Application.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Camera.h"
#include "ui/misc/ColliderEx.h"
#include "ui/misc/ExtendTools.h"
#include "ui/misc/HitLuaControl.h"

namespace misc_test {
namespace {

using namespace engine;
using Strings = std::vector<std::string>;

// An object "Self" with a 3D box, a 2D box, a one-particle renderer and a ColliderEx, in
// view of an orthographic main camera; and four visitors, kept away until they come in:
// a crate and a probe (a trigger) in 3D and in 2D.
class ColliderExTest : public MiscTest {
protected:
    void SetUp() override {
        MiscTest::SetUp();
        Screen::SetSize(200, 100);
        auto cam = GameObject::Create("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform()->SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->SetOrthographic(true);

        self = GameObject::Create("Self");
        self->AddComponent<BoxCollider>();
        self->AddComponent<BoxCollider2D>();
        auto* particles = self->AddComponent<ParticleSystem>().get();
        particles->SetStartSpeed(0);
        particles->SetStartLifetime(1e6f);
        particles->Emit(1);
        renderer = self->AddComponent<ParticleSystemRenderer>().get();
        ex = ExtendTools::GetColliderEx(self.get());

        crate = Visitor<BoxCollider, Rigidbody>("Crate", false);
        probe = Visitor<SphereCollider, Rigidbody>("Probe", true);
        crate2 = Visitor<BoxCollider2D, Rigidbody2D>("Crate2", false);
        probe2 = Visitor<CircleCollider2D, Rigidbody2D>("Probe2", true);
    }

    template <typename C, typename B>
    GameObject* Visitor(const std::string& name, bool trigger) {
        auto go = GameObject::Create(name);
        go->GetTransform()->SetPosition(Away());
        go->AddComponent<C>()->SetIsTrigger(trigger);
        go->AddComponent<B>()->SetIsKinematic(trigger);
        return go.get();
    }
    Vector3 Away() { return {0, 20.0f + 5.0f * static_cast<float>(m_away++), 0}; }

    template <typename... A>
    engine::Delegate<void(A...)> Note(const std::string& tag) {
        return engine::Delegate<void(A...)>::Make(
            this, reinterpret_cast<const void*>(++m_keys),
            [this, tag](A... args) { heard.push_back(tag + Describe(args...)); });
    }
    static std::string Describe() { return ""; }
    static std::string Describe(const Collision& c) { return " " + c.GetGameObject()->Name(); }
    static std::string Describe(const Collision2D& c) { return " " + c.GetGameObject()->Name(); }
    static std::string Describe(Component* c) { return " " + c->Name(); }

    void SetAll() {
        ex->SetCollisionEnterAction(Note<const Collision&>("colEnter"));
        ex->SetCollisionExit(Note<const Collision&>("colExit"));
        ex->SetCollisionEnter2DAction(Note<const Collision2D&>("col2dEnter"));
        ex->SetCollisionExit2DAction(Note<const Collision2D&>("col2dExit"));
        ex->SetTriggerEnterAction(Note<Collider*>("triEnter"));
        ex->SetTriggerExit(Note<Collider*>("triExit"));
        ex->SetTriggerEnter2DAction(Note<Collider2D*>("tri2dEnter"));
        ex->SetTriggerExit2DAction(Note<Collider2D*>("tri2dExit"));
        ex->SetMouseEnterAction(Note<>("mouEnter"));
        ex->SetMouseExitAction(Note<>("mouExit"));
        ex->SetOnVisibleAction(Note<>("visible"));
        ex->SetOnInvisibleAction(Note<>("invisible"));
    }

    // Every notice once, in this order.
    void Tour() {
        Engine::Step(0.02f);  // comes into view
        for (GameObject* visitor : {crate, probe, crate2, probe2}) {
            visitor->GetTransform()->SetPosition({0.9f, 0, 0});
            Engine::Step(0.02f);
            visitor->GetTransform()->SetPosition(Away());
            Engine::Step(0.02f);
        }
        Physics::SetPointerPosition(Vector2(100, 50));
        Engine::Step(0.02f);
        Physics::SetPointerPosition(std::nullopt);
        Engine::Step(0.02f);
        renderer->SetEnabled(false);  // leaves the view
        renderer->SetEnabled(true);
    }

    const Strings ALL = {"visible",          "colEnter Crate",    "colExit Crate",
                         "triEnter Probe",   "triExit Probe",     "col2dEnter Crate2",
                         "col2dExit Crate2", "tri2dEnter Probe2", "tri2dExit Probe2",
                         "mouEnter",         "mouExit",           "invisible"};

    std::shared_ptr<GameObject> self;
    ParticleSystemRenderer* renderer = nullptr;
    ColliderEx* ex = nullptr;
    GameObject* crate = nullptr;
    GameObject* probe = nullptr;
    GameObject* crate2 = nullptr;
    GameObject* probe2 = nullptr;
    Strings heard;
    int m_away = 0;
    std::uintptr_t m_keys = 0;
};

TEST_F(ColliderExTest, EveryNoticeReachesItsCallbackWhileTheLuaHostRuns) {
    Host();
    SetAll();
    Tour();
    EXPECT_EQ(heard, ALL);
    EXPECT_EQ(ExtendTools::GetColliderEx(self.get()), ex) << "added once";
    EXPECT_EQ(ExtendTools::GetColliderEx(renderer), ex);
}

TEST_F(ColliderExTest, ALaterSetterReplacesTheCallbackAndClearActionsDropsThemAll) {
    Host();
    SetAll();
    ex->SetTriggerEnterAction(Note<Collider*>("second"));
    ex->SetTriggerExit({});
    Tour();
    Strings expected = ALL;
    expected[3] = "second Probe";
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(heard, expected);

    heard.clear();
    ex->ClearActions();
    Tour();
    EXPECT_TRUE(heard.empty());
}

TEST_F(ColliderExTest, NoCallbackRunsWithoutARunningLuaHost) {
    SetAll();
    Tour();
    EXPECT_TRUE(heard.empty()) << "no host";
    Host().Close();
    Tour();
    EXPECT_TRUE(heard.empty()) << "a closed host";
}

TEST_F(ColliderExTest, TheHostShuttingDownBeforeTheObjectsHearsNoExits) {
    Host();
    SetAll();
    Engine::Step(0.02f);
    probe->GetTransform()->SetPosition({0.5f, 0, 0});
    Engine::Step(0.02f);
    EXPECT_EQ(heard, (Strings{"visible", "triEnter Probe"}));

    // The way a host ends its run: the Lua manager goes, then the objects.
    AppFacade::Instance().RemoveManager("LuaManager");
    m_host.reset();
    heard.clear();
    Engine::Reset();
    EXPECT_TRUE(heard.empty());
}

TEST_F(ColliderExTest, ScriptCallbacksReceiveTheRecords) {
    SetGlobal("self", self.get());
    Run(R"(
        local ex = ExtendTools.GetColliderEx(self)
        ex:SetCollisionEnterAction(function(c)
            hit = c.gameObject.name .. " on " .. c.otherCollider.gameObject.name
            body = c.rigidbody ~= nil
        end)
        ex:SetTriggerExit(function(other) left = other.gameObject.name end)
        ex:SetOnVisibleAction(function() seen = true end)
    )");
    Tour();
    EXPECT_EQ(Global("hit"), "Crate on Self");
    EXPECT_EQ(Global("body"), "true");
    EXPECT_EQ(Global("left"), "Probe");
    EXPECT_EQ(Global("seen"), "true");
}

TEST_F(ColliderExTest, HitLuaControlHearsItsTriggerUntilDestroyed) {
    Host();
    const auto hit = self->AddComponent<HitLuaControl>();
    hit->initTriggerEnterHandler(Note<Collider*>("in"));
    hit->initTriggerTriggerExitHandler(Note<Collider*>("out"));
    Tour();
    EXPECT_EQ(heard, (Strings{"in Probe", "out Probe"}));
    Object::DestroyImmediate(hit.get());
    EXPECT_FALSE(hit->TriggerEnterHandler);
    EXPECT_FALSE(hit->TriggerExitHandler);
}

}  // namespace
}  // namespace misc_test
