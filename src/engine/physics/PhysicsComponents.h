// The physics library's component types for object templates; hosts call this once at
// start-up, with the other libraries' registrations.
//
//   "Rigidbody", "Rigidbody2D": isKinematic
//   "BoxCollider": isTrigger, center, size        "BoxCollider2D": isTrigger, offset, size
//   "SphereCollider": isTrigger, center, radius   "CircleCollider2D": isTrigger, offset, radius
//   "CapsuleCollider": isTrigger, center, radius, height, direction (0, 1, 2)
//   "CapsuleCollider2D": isTrigger, offset, size, direction (0 vertical, 1 horizontal)
#pragma once

namespace engine {

void RegisterPhysicsComponentTypes();

}  // namespace engine
