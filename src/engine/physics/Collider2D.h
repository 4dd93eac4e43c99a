// Collider2D: a 2D shape on a scene object in the plane of its x and y axes, for 2D
// contacts, triggers, pointer picking and point queries (Physics.h). BoxCollider2D,
// CircleCollider2D and CapsuleCollider2D are its shapes, given by an offset in the
// object's local space and placed by its transform (the z of world positions is left
// out; radii scale with the larger of the x and y scales). 2D colliders meet only 2D
// colliders.
//
// A collider counts while it is enabled and its object active; disabling it (or
// destroying it) ends its contacts at once, with their exit notices.
//
// Frame thread only.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Bounds.h"
#include "engine/core/Vector.h"

namespace engine {

class Rigidbody2D;

class Collider2D : public Behaviour {
public:
    bool IsTrigger() const { return m_trigger; }
    void SetIsTrigger(bool trigger) { m_trigger = trigger; }
    Vector2 Offset() const { return m_offset; }
    void SetOffset(Vector2 offset) { m_offset = offset; }

    // The body this collider belongs to: on its object or the nearest parent, or null.
    Rigidbody2D* AttachedRigidbody() const;

    // The world-space box around the shape (z: the object's world z, no depth).
    virtual Bounds GetBounds() const = 0;
    // The shape's farthest world point (x, y) along `direction`.
    virtual Vector2 Support(Vector2 direction) const = 0;
    virtual Vector2 WorldCenter() const = 0;
    // Whether the world point lies in the shape (its edge included).
    bool OverlapPoint(Vector2 point) const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_trigger = false;
    Vector2 m_offset;
};

class BoxCollider2D : public Collider2D {
public:
    Vector2 Size() const { return m_size; }
    // Components below 0 raise ArgumentError.
    void SetSize(Vector2 size);

    Bounds GetBounds() const override;
    Vector2 Support(Vector2 direction) const override;
    Vector2 WorldCenter() const override;

private:
    Vector2 m_size{1.0f, 1.0f};
};

class CircleCollider2D : public Collider2D {
public:
    float Radius() const { return m_radius; }
    // Below 0 raises ArgumentError.
    void SetRadius(float radius);
    float WorldRadius() const;

    Bounds GetBounds() const override;
    Vector2 Support(Vector2 direction) const override;
    Vector2 WorldCenter() const override;

private:
    float m_radius = 0.5f;
};

// A capsule: `Size` is its box (width, height); the round ends sit on the shorter sides,
// along the y axis for Vertical and the x axis for Horizontal.
class CapsuleCollider2D : public Collider2D {
public:
    enum class CapsuleDirection { Vertical = 0, Horizontal = 1 };

    Vector2 Size() const { return m_size; }
    void SetSize(Vector2 size);
    CapsuleDirection Direction() const { return m_direction; }
    void SetDirection(CapsuleDirection direction) { m_direction = direction; }

    Bounds GetBounds() const override;
    Vector2 Support(Vector2 direction) const override;
    Vector2 WorldCenter() const override;

private:
    void WorldSegment(Vector2& a, Vector2& b, float& radius) const;

    Vector2 m_size{0.5f, 1.0f};
    CapsuleDirection m_direction = CapsuleDirection::Vertical;
};

}  // namespace engine
