// PhysicsMessageReceiver: a component that hears the physics notices of its object's
// colliders (Physics.h): collisions and triggers beginning and ending, in 3D and 2D, and
// the pointer moving over the object's collider and off it. Components derive from it
// next to Behaviour and override what they need; the notices reach every receiver on the
// collider's object, enabled or not. Frame thread only.
#pragma once

#include "engine/physics/Collision.h"

namespace engine {

class PhysicsMessageReceiver {
public:
    virtual ~PhysicsMessageReceiver() = default;

    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnCollisionExit(const Collision& /*collision*/) {}
    virtual void OnCollisionEnter2D(const Collision2D& /*collision*/) {}
    virtual void OnCollisionExit2D(const Collision2D& /*collision*/) {}
    // `other`: the collider that entered or left this object's trigger (or whose trigger
    // this object's collider entered or left).
    virtual void OnTriggerEnter(Collider* /*other*/) {}
    virtual void OnTriggerExit(Collider* /*other*/) {}
    virtual void OnTriggerEnter2D(Collider2D* /*other*/) {}
    virtual void OnTriggerExit2D(Collider2D* /*other*/) {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseExit() {}

protected:
    PhysicsMessageReceiver() = default;
    PhysicsMessageReceiver(const PhysicsMessageReceiver&) = default;
    PhysicsMessageReceiver& operator=(const PhysicsMessageReceiver&) = default;
};

}  // namespace engine
