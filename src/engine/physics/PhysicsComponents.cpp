#include "engine/physics/PhysicsComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Rigidbody.h"

namespace engine {

void RegisterPhysicsComponentTypes() {
    ComponentRegistry::Register<Rigidbody>("Rigidbody")
        .Field("isKinematic", &Rigidbody::SetIsKinematic);
    ComponentRegistry::Register<Rigidbody2D>("Rigidbody2D")
        .Field("isKinematic", &Rigidbody2D::SetIsKinematic);
    ComponentRegistry::Register<BoxCollider>("BoxCollider")
        .Field("isTrigger", &Collider::SetIsTrigger)
        .Field("center", &BoxCollider::SetCenter)
        .Field("size", &BoxCollider::SetSize);
    ComponentRegistry::Register<SphereCollider>("SphereCollider")
        .Field("isTrigger", &Collider::SetIsTrigger)
        .Field("center", &SphereCollider::SetCenter)
        .Field("radius", &SphereCollider::SetRadius);
    ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider")
        .Field("isTrigger", &Collider::SetIsTrigger)
        .Field("center", &CapsuleCollider::SetCenter)
        .Field("radius", &CapsuleCollider::SetRadius)
        .Field("height", &CapsuleCollider::SetHeight)
        .Field("direction", &CapsuleCollider::SetDirection);
    ComponentRegistry::Register<BoxCollider2D>("BoxCollider2D")
        .Field("isTrigger", &Collider2D::SetIsTrigger)
        .Field("offset", &Collider2D::SetOffset)
        .Field("size", &BoxCollider2D::SetSize);
    ComponentRegistry::Register<CircleCollider2D>("CircleCollider2D")
        .Field("isTrigger", &Collider2D::SetIsTrigger)
        .Field("offset", &Collider2D::SetOffset)
        .Field("radius", &CircleCollider2D::SetRadius);
    ComponentRegistry::Register<CapsuleCollider2D>("CapsuleCollider2D")
        .Field("isTrigger", &Collider2D::SetIsTrigger)
        .Field("offset", &Collider2D::SetOffset)
        .Field("size", &CapsuleCollider2D::SetSize)
        .Field("direction", &CapsuleCollider2D::SetDirection);
}

}  // namespace engine
