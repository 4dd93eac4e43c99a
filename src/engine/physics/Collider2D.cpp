#include "engine/physics/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Gjk.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/ShapeMath.h"

namespace engine {

namespace {

using shape::CheckNonNegative;
using shape::UnitOr;

float PlanarScale(const Transform* t) {
    const Vector3 s = t->LossyScale();
    return std::max(std::fabs(s.x), std::fabs(s.y));
}

Bounds Flat(Vector2 lo, Vector2 hi, float z) {
    Bounds b;
    b.SetMinMax({lo.x, lo.y, z}, {hi.x, hi.y, z});
    return b;
}

}  // namespace

Rigidbody2D* Collider2D::AttachedRigidbody() const {
    return GetGameObject() ? GetComponentInParent<Rigidbody2D>(true).get() : nullptr;
}

void Collider2D::OnEnable() {
    Physics::ColliderEnabled(this);
}

void Collider2D::OnDisable() {
    Physics::ColliderDisabled(this);
}

bool Collider2D::OverlapPoint(Vector2 point) const {
    const Bounds b = GetBounds();
    const Vector3 lo = b.Min();
    const Vector3 hi = b.Max();
    if (point.x < lo.x || point.x > hi.x || point.y < lo.y || point.y > hi.y) {
        return false;
    }
    return Physics::Overlap2D(*this, [point](Vector2) { return point; });
}

// ---------------------------------------------------------------------------------
// Box

void BoxCollider2D::SetSize(Vector2 size) {
    CheckNonNegative(std::min(size.x, size.y), "a box collider's size");
    m_size = size;
}

Vector2 BoxCollider2D::WorldCenter() const {
    return GetTransform()->TransformPoint(Vector3(Offset())).XY();
}

Vector2 BoxCollider2D::Support(Vector2 direction) const {
    const Matrix4x4 m = GetTransform()->LocalToWorldMatrix();
    Vector2 p = m.MultiplyPoint3x4(Vector3(Offset())).XY();
    for (int axis = 0; axis < 2; ++axis) {
        Vector3 e;
        e[axis] = m_size[axis] * 0.5f;
        const Vector2 a = m.MultiplyVector(e).XY();
        p += Vector2::Dot(a, direction) >= 0.0f ? a : -a;
    }
    return p;
}

Bounds BoxCollider2D::GetBounds() const {
    const Matrix4x4 m = GetTransform()->LocalToWorldMatrix();
    const Vector3 c = m.MultiplyPoint3x4(Vector3(Offset()));
    Vector2 extents;
    for (int axis = 0; axis < 2; ++axis) {
        Vector3 e;
        e[axis] = m_size[axis] * 0.5f;
        const Vector2 a = m.MultiplyVector(e).XY();
        extents += Vector2(std::fabs(a.x), std::fabs(a.y));
    }
    return Flat(c.XY() - extents, c.XY() + extents, c.z);
}

// ---------------------------------------------------------------------------------
// Circle

void CircleCollider2D::SetRadius(float radius) {
    CheckNonNegative(radius, "a circle collider's radius");
    m_radius = radius;
}

float CircleCollider2D::WorldRadius() const {
    return m_radius * PlanarScale(GetTransform());
}

Vector2 CircleCollider2D::WorldCenter() const {
    return GetTransform()->TransformPoint(Vector3(Offset())).XY();
}

Vector2 CircleCollider2D::Support(Vector2 direction) const {
    return WorldCenter() + UnitOr(direction) * WorldRadius();
}

Bounds CircleCollider2D::GetBounds() const {
    const Vector3 c = GetTransform()->TransformPoint(Vector3(Offset()));
    const float r = WorldRadius();
    return Flat(c.XY() - Vector2(r, r), c.XY() + Vector2(r, r), c.z);
}

// ---------------------------------------------------------------------------------
// Capsule

void CapsuleCollider2D::SetSize(Vector2 size) {
    CheckNonNegative(std::min(size.x, size.y), "a capsule collider's size");
    m_size = size;
}

void CapsuleCollider2D::WorldSegment(Vector2& a, Vector2& b, float& radius) const {
    const bool vertical = m_direction == CapsuleDirection::Vertical;
    const float across = vertical ? m_size.x : m_size.y;
    const float along = vertical ? m_size.y : m_size.x;
    const float r = across * 0.5f;
    const float half = std::max(0.0f, along * 0.5f - r);
    const Vector2 offset = vertical ? Vector2(0.0f, half) : Vector2(half, 0.0f);
    const Transform* t = GetTransform();
    a = t->TransformPoint(Vector3(Offset() - offset)).XY();
    b = t->TransformPoint(Vector3(Offset() + offset)).XY();
    radius = r * PlanarScale(t);
}

Vector2 CapsuleCollider2D::WorldCenter() const {
    return GetTransform()->TransformPoint(Vector3(Offset())).XY();
}

Vector2 CapsuleCollider2D::Support(Vector2 direction) const {
    Vector2 a, b;
    float r = 0.0f;
    WorldSegment(a, b, r);
    const Vector2 end = Vector2::Dot(a, direction) >= Vector2::Dot(b, direction) ? a : b;
    return end + UnitOr(direction) * r;
}

Bounds CapsuleCollider2D::GetBounds() const {
    Vector2 a, b;
    float r = 0.0f;
    WorldSegment(a, b, r);
    const float z = GetTransform()->Position().z;
    return Flat(Vector2(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r),
                Vector2(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r), z);
}

}  // namespace engine
