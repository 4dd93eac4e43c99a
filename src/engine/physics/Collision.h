// Collision and Collision2D: what a collider's object hears about a collision with
// another collider: the other collider (`collider`), its own collider (`otherCollider`),
// and the other side's body and object. The records share ownership of the colliders, so
// a script may keep one; a destroyed collider then reads as absent. Frame thread only.
#pragma once

#include <memory>

#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

class GameObject;
class Transform;

struct Collision {
    std::shared_ptr<Collider> collider;       // the other one
    std::shared_ptr<Collider> otherCollider;  // this object's
    std::shared_ptr<Rigidbody> rigidbody;     // the other one's body, or null

    Collider* GetCollider() const { return collider.get(); }
    Collider* GetOtherCollider() const { return otherCollider.get(); }
    Rigidbody* GetRigidbody() const { return rigidbody.get(); }
    // The other collider's object and transform; null once it is destroyed.
    GameObject* GetGameObject() const { return collider ? collider->GetGameObject() : nullptr; }
    Transform* GetTransform() const { return collider ? collider->GetTransform() : nullptr; }
};

struct Collision2D {
    std::shared_ptr<Collider2D> collider;
    std::shared_ptr<Collider2D> otherCollider;
    std::shared_ptr<Rigidbody2D> rigidbody;

    Collider2D* GetCollider() const { return collider.get(); }
    Collider2D* GetOtherCollider() const { return otherCollider.get(); }
    Rigidbody2D* GetRigidbody() const { return rigidbody.get(); }
    GameObject* GetGameObject() const { return collider ? collider->GetGameObject() : nullptr; }
    Transform* GetTransform() const { return collider ? collider->GetTransform() : nullptr; }
};

}  // namespace engine
