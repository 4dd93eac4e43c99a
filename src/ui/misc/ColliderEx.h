// ColliderEx: hands the physics, pointer-over and visibility notices of its object to
// script callbacks, one callback per notice, each set with its setter (a later call
// replaces the earlier callback; none clears it):
//
//   SetCollisionEnterAction / SetCollisionExit            3D collision begins / ends
//   SetCollisionEnter2DAction / SetCollisionExit2DAction  2D collision begins / ends
//   SetTriggerEnterAction / SetTriggerExit                a collider enters / leaves a 3D trigger
//   SetTriggerEnter2DAction / SetTriggerExit2DAction      the same in 2D
//   SetMouseEnterAction / SetMouseExitAction              the pointer moves over / off the collider
//   SetOnVisibleAction / SetOnInvisibleAction             the renderer comes into / leaves view
//
// Collisions pass the collision record, triggers the other collider, the rest nothing.
// Every notice reaches its callback only while the application's Lua host exists and is
// not closed: notices sent while the host shuts down (exits of contacts whose objects are
// destroyed after it, renderers leaving view) call nothing. `ClearActions` drops all
// twelve; the component keeps them until then, or until it is destroyed.
//
// Frame thread only.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "engine/physics/PhysicsMessageReceiver.h"
#include "engine/render/Renderer.h"

class ColliderEx : public engine::Behaviour,
                   public engine::PhysicsMessageReceiver,
                   public engine::VisibilityReceiver {
public:
    using CollisionAction = engine::Delegate<void(const engine::Collision&)>;
    using Collision2DAction = engine::Delegate<void(const engine::Collision2D&)>;
    using ColliderAction = engine::Delegate<void(engine::Collider*)>;
    using Collider2DAction = engine::Delegate<void(engine::Collider2D*)>;
    using Action = engine::Delegate<void()>;

    CollisionAction m_colEnter;
    CollisionAction m_colExit;
    Collision2DAction m_col2dEnter;
    Collision2DAction m_col2dExit;
    ColliderAction m_triEnter;
    ColliderAction m_triExit;
    Collider2DAction m_tri2dEnter;
    Collider2DAction m_tri2dExit;
    Action m_mouEnter;
    Action m_mouExit;
    Action m_visible;
    Action m_invisible;

    void SetCollisionEnterAction(CollisionAction action) { m_colEnter = std::move(action); }
    void SetCollisionExit(CollisionAction action) { m_colExit = std::move(action); }
    void SetCollisionEnter2DAction(Collision2DAction action) { m_col2dEnter = std::move(action); }
    void SetCollisionExit2DAction(Collision2DAction action) { m_col2dExit = std::move(action); }
    void SetTriggerEnterAction(ColliderAction action) { m_triEnter = std::move(action); }
    void SetTriggerExit(ColliderAction action) { m_triExit = std::move(action); }
    void SetTriggerEnter2DAction(Collider2DAction action) { m_tri2dEnter = std::move(action); }
    void SetTriggerExit2DAction(Collider2DAction action) { m_tri2dExit = std::move(action); }
    void SetMouseEnterAction(Action action) { m_mouEnter = std::move(action); }
    void SetMouseExitAction(Action action) { m_mouExit = std::move(action); }
    void SetOnVisibleAction(Action action) { m_visible = std::move(action); }
    void SetOnInvisibleAction(Action action) { m_invisible = std::move(action); }

    void ClearActions();

    void OnCollisionEnter(const engine::Collision& collision) override;
    void OnCollisionExit(const engine::Collision& collision) override;
    void OnCollisionEnter2D(const engine::Collision2D& collision) override;
    void OnCollisionExit2D(const engine::Collision2D& collision) override;
    void OnTriggerEnter(engine::Collider* other) override;
    void OnTriggerExit(engine::Collider* other) override;
    void OnTriggerEnter2D(engine::Collider2D* other) override;
    void OnTriggerExit2D(engine::Collider2D* other) override;
    void OnMouseEnter() override;
    void OnMouseExit() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
};
