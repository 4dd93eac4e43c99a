// Collider: a 3D shape on a scene object that takes part in contacts, triggers, pointer
// picking and ray casts (Physics.h). BoxCollider, SphereCollider and CapsuleCollider are
// its shapes, given in the object's local space and placed in the world by its
// transform (a sphere's and a capsule's radius scale with the largest scale of the axes
// across them). A trigger collider reports objects passing through it instead of
// collisions.
//
// A collider counts while it is enabled and its object active; disabling it (or
// destroying it) ends its contacts at once, with their exit notices.
//
// Frame thread only.
#pragma once

#include <optional>

#include "engine/core/Behaviour.h"
#include "engine/core/Bounds.h"
#include "engine/core/Ray.h"
#include "engine/core/Vector.h"

namespace engine {

class Rigidbody;

class Collider : public Behaviour {
public:
    bool IsTrigger() const { return m_trigger; }
    void SetIsTrigger(bool trigger) { m_trigger = trigger; }

    // The body this collider belongs to: on its object or the nearest parent, or null.
    Rigidbody* AttachedRigidbody() const;

    // The world-space box around the shape.
    virtual Bounds GetBounds() const = 0;
    // The shape's farthest world point along `direction`.
    virtual Vector3 Support(Vector3 direction) const = 0;
    // The distance along `ray` at which it enters the shape, when that is within
    // `maxDistance`; a ray starting inside the shape does not hit it.
    virtual std::optional<float> Raycast(const Ray& ray, float maxDistance) const = 0;
    // The world centre of the shape.
    virtual Vector3 WorldCenter() const = 0;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_trigger = false;
};

class BoxCollider : public Collider {
public:
    Vector3 Center() const { return m_center; }
    void SetCenter(Vector3 c) { m_center = c; }
    Vector3 Size() const { return m_size; }
    // Components below 0 raise ArgumentError.
    void SetSize(Vector3 size);

    Bounds GetBounds() const override;
    Vector3 Support(Vector3 direction) const override;
    std::optional<float> Raycast(const Ray& ray, float maxDistance) const override;
    Vector3 WorldCenter() const override;

private:
    Vector3 m_center;
    Vector3 m_size{1.0f, 1.0f, 1.0f};
};

class SphereCollider : public Collider {
public:
    Vector3 Center() const { return m_center; }
    void SetCenter(Vector3 c) { m_center = c; }
    float Radius() const { return m_radius; }
    // Below 0 raises ArgumentError.
    void SetRadius(float radius);
    float WorldRadius() const;

    Bounds GetBounds() const override;
    Vector3 Support(Vector3 direction) const override;
    std::optional<float> Raycast(const Ray& ray, float maxDistance) const override;
    Vector3 WorldCenter() const override;

private:
    Vector3 m_center;
    float m_radius = 0.5f;
};

// A capsule: a segment along the local axis `Direction` (0 x, 1 y, 2 z) swept by a sphere
// of `Radius`; `Height` is its whole length, caps included (at least twice the radius).
class CapsuleCollider : public Collider {
public:
    Vector3 Center() const { return m_center; }
    void SetCenter(Vector3 c) { m_center = c; }
    float Radius() const { return m_radius; }
    void SetRadius(float radius);
    float Height() const { return m_height; }
    void SetHeight(float height);
    int Direction() const { return m_direction; }
    // 0, 1 or 2; others raise ArgumentError.
    void SetDirection(int axis);

    // The world ends of the capsule's inner segment, and its world radius.
    void WorldSegment(Vector3& a, Vector3& b, float& radius) const;

    Bounds GetBounds() const override;
    Vector3 Support(Vector3 direction) const override;
    std::optional<float> Raycast(const Ray& ray, float maxDistance) const override;
    Vector3 WorldCenter() const override;

private:
    Vector3 m_center;
    float m_radius = 0.5f;
    float m_height = 2.0f;
    int m_direction = 1;
};

}  // namespace engine
