// Physics: the per-frame physics step and the scene queries.
//
// The step (`Simulate`, run by the engine at the start of every frame once a collider has
// been enabled, before any behaviour callback) does two things:
//
//  1. Contacts. Every pair of colliders of the same kind (3D with 3D, 2D with 2D) that
//     count (enabled, object active), lie on different objects and do not belong to one
//     body is tested for overlap (touching counts). A pair with a trigger among them is a
//     trigger contact and needs a body on one side; the others are collisions and need a
//     body that is not kinematic. A contact that begins sends the enter notice to the
//     PhysicsMessageReceiver components of both objects, one that ends (the colliders
//     parted, or one of them was disabled or destroyed: then at once) the exit notice.
//     A contact whose kind changes (a collider became a trigger) ends and begins anew.
//     Ended contacts are reported before new ones.
//  2. The pointer. The ray from the main camera through the pointer's screen position
//     finds the nearest collider under the pointer (3D colliders by ray cast, 2D ones
//     where the ray crosses their plane, triggers included); when that changes, the old
//     collider's object hears OnMouseExit and the new one's OnMouseEnter.
//
// The pointer position is a seam: the host (or the input module, once it feeds the step)
// sets it with SetPointerPosition; without a position no collider is under the pointer.
//
// Queries: Raycast (3D colliders, nearest hit), GetRayIntersection2D, and OverlapPoint2D
// (the 2D collider at a world point: of several, the one with the lowest world z, then
// the one enabled first). The step tests the pairs whose boxes meet along x (sweep and
// prune) and then their shapes.
//
// Frame thread only.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "engine/core/Ray.h"
#include "engine/core/Vector.h"

namespace engine {

class Collider;
class Collider2D;
class Object;
class Transform;

struct RaycastHit {
    Collider* collider = nullptr;
    Vector3 point;
    float distance = 0.0f;
};

struct RaycastHit2D {
    Collider2D* collider = nullptr;
    Vector2 point;
    float distance = 0.0f;  // along the ray
};

class Physics {
public:
    Physics() = delete;
    static constexpr float INFINITE_DISTANCE = std::numeric_limits<float>::infinity();

    // Runs one step now. A receiver's error is logged and the step goes on; a step asked
    // for from inside a step does nothing.
    static void Simulate();

    // The pointer's position in screen pixels, or none (no pointer over the screen).
    static void SetPointerPosition(std::optional<Vector2> screenPosition);
    static std::optional<Vector2> PointerPosition();

    static std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance = INFINITE_DISTANCE);
    static std::optional<RaycastHit2D> GetRayIntersection2D(const Ray& ray,
                                                            float maxDistance = INFINITE_DISTANCE);
    static Collider2D* OverlapPoint2D(Vector2 point);

    // The colliders that count now, in the order they were enabled.
    static std::vector<Collider*> AllColliders();
    static std::vector<Collider2D*> AllColliders2D();
    // Whether a contact between the two colliders has begun and not ended.
    static bool InContact(const Object* a, const Object* b);
    // The collider (3D or 2D) the pointer is over after the last step, or null.
    static Object* HoveredCollider();

    // For the colliders: they count from OnEnable to OnDisable.
    static void ColliderEnabled(Object* collider);
    static void ColliderDisabled(Object* collider);
    // Whether `shape` overlaps the 2D shape given by `otherSupport` (a support function in
    // the plane).
    static bool Overlap2D(const Collider2D& shape,
                          const std::function<Vector2(Vector2)>& otherSupport);
};

}  // namespace engine
