#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/ShapeMath.h"

namespace engine {

namespace {

using shape::CheckNonNegative;
using shape::UnitOr;

float MaxAbs(float a, float b) {
    return std::max(std::fabs(a), std::fabs(b));
}

// Where the ray from `o` along the unit `d` enters the sphere, if it does ahead of `o`.
std::optional<float> RaySphere(Vector3 o, Vector3 d, Vector3 c, float r) {
    const Vector3 oc = o - c;
    const float b = Vector3::Dot(oc, d);
    const float q = oc.SqrMagnitude() - r * r;
    if (q <= 0.0f) {
        return std::nullopt;  // starts inside
    }
    const float disc = b * b - q;
    if (disc < 0.0f) {
        return std::nullopt;
    }
    const float t = -b - std::sqrt(disc);
    if (t < 0.0f) {
        return std::nullopt;
    }
    return t;
}

Bounds BoundsOf(std::initializer_list<Vector3> points, float grow = 0.0f) {
    Vector3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
               std::numeric_limits<float>::max());
    Vector3 hi = -lo;
    for (Vector3 p : points) {
        lo = Vector3::Min(lo, p);
        hi = Vector3::Max(hi, p);
    }
    Bounds b;
    b.SetMinMax(lo - Vector3(grow, grow, grow), hi + Vector3(grow, grow, grow));
    return b;
}

}  // namespace

Rigidbody* Collider::AttachedRigidbody() const {
    return GetGameObject() ? GetComponentInParent<Rigidbody>(true).get() : nullptr;
}

void Collider::OnEnable() {
    Physics::ColliderEnabled(this);
}

void Collider::OnDisable() {
    Physics::ColliderDisabled(this);
}

// ---------------------------------------------------------------------------------
// Box

void BoxCollider::SetSize(Vector3 size) {
    CheckNonNegative(std::min({size.x, size.y, size.z}), "a box collider's size");
    m_size = size;
}

Vector3 BoxCollider::WorldCenter() const {
    return GetTransform()->TransformPoint(m_center);
}

Vector3 BoxCollider::Support(Vector3 direction) const {
    const Matrix4x4 m = GetTransform()->LocalToWorldMatrix();
    Vector3 p = m.MultiplyPoint3x4(m_center);
    for (int axis = 0; axis < 3; ++axis) {
        Vector3 e;
        e[axis] = m_size[axis] * 0.5f;
        const Vector3 a = m.MultiplyVector(e);
        p += Vector3::Dot(a, direction) >= 0.0f ? a : -a;
    }
    return p;
}

Bounds BoxCollider::GetBounds() const {
    const Matrix4x4 m = GetTransform()->LocalToWorldMatrix();
    const Vector3 c = m.MultiplyPoint3x4(m_center);
    Vector3 extents;
    for (int axis = 0; axis < 3; ++axis) {
        Vector3 e;
        e[axis] = m_size[axis] * 0.5f;
        const Vector3 a = m.MultiplyVector(e);
        extents += Vector3(std::fabs(a.x), std::fabs(a.y), std::fabs(a.z));
    }
    return Bounds(c, extents * 2.0f);
}

std::optional<float> BoxCollider::Raycast(const Ray& ray, float maxDistance) const {
    // In local space the box is axis-aligned; the ray's parameter is the world distance,
    // since the map between the two spaces is affine.
    const Matrix4x4 inverse = GetTransform()->WorldToLocalMatrix();
    const Vector3 o = inverse.MultiplyPoint3x4(ray.origin);
    const Vector3 d = inverse.MultiplyVector(ray.direction);
    float enter = -std::numeric_limits<float>::infinity();
    float leave = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = m_center[axis] - m_size[axis] * 0.5f;
        const float hi = m_center[axis] + m_size[axis] * 0.5f;
        if (std::fabs(d[axis]) < 1e-12f) {
            if (o[axis] < lo || o[axis] > hi) {
                return std::nullopt;
            }
            continue;
        }
        float t0 = (lo - o[axis]) / d[axis];
        float t1 = (hi - o[axis]) / d[axis];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) {
            return std::nullopt;
        }
    }
    if (enter < 0.0f || enter > maxDistance) {
        return std::nullopt;
    }
    return enter;
}

// ---------------------------------------------------------------------------------
// Sphere

void SphereCollider::SetRadius(float radius) {
    CheckNonNegative(radius, "a sphere collider's radius");
    m_radius = radius;
}

float SphereCollider::WorldRadius() const {
    const Vector3 s = GetTransform()->LossyScale();
    return m_radius * std::max(MaxAbs(s.x, s.y), std::fabs(s.z));
}

Vector3 SphereCollider::WorldCenter() const {
    return GetTransform()->TransformPoint(m_center);
}

Vector3 SphereCollider::Support(Vector3 direction) const {
    return WorldCenter() + UnitOr(direction) * WorldRadius();
}

Bounds SphereCollider::GetBounds() const {
    const float r = WorldRadius();
    return Bounds(WorldCenter(), Vector3(r, r, r) * 2.0f);
}

std::optional<float> SphereCollider::Raycast(const Ray& ray, float maxDistance) const {
    auto t = RaySphere(ray.origin, ray.direction, WorldCenter(), WorldRadius());
    if (t && *t > maxDistance) {
        return std::nullopt;
    }
    return t;
}

// ---------------------------------------------------------------------------------
// Capsule

void CapsuleCollider::SetRadius(float radius) {
    CheckNonNegative(radius, "a capsule collider's radius");
    m_radius = radius;
}

void CapsuleCollider::SetHeight(float height) {
    CheckNonNegative(height, "a capsule collider's height");
    m_height = height;
}

void CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) {
        throw ArgumentError("a capsule collider's direction is 0 (x), 1 (y) or 2 (z)");
    }
    m_direction = axis;
}

void CapsuleCollider::WorldSegment(Vector3& a, Vector3& b, float& radius) const {
    const Transform* t = GetTransform();
    Vector3 half;
    half[m_direction] = std::max(0.0f, m_height * 0.5f - m_radius);
    a = t->TransformPoint(m_center - half);
    b = t->TransformPoint(m_center + half);
    const Vector3 s = t->LossyScale();
    const int u = (m_direction + 1) % 3;
    const int v = (m_direction + 2) % 3;
    radius = m_radius * MaxAbs(s[u], s[v]);
}

Vector3 CapsuleCollider::WorldCenter() const {
    return GetTransform()->TransformPoint(m_center);
}

Vector3 CapsuleCollider::Support(Vector3 direction) const {
    Vector3 a, b;
    float r = 0.0f;
    WorldSegment(a, b, r);
    const Vector3 end = Vector3::Dot(a, direction) >= Vector3::Dot(b, direction) ? a : b;
    return end + UnitOr(direction) * r;
}

Bounds CapsuleCollider::GetBounds() const {
    Vector3 a, b;
    float r = 0.0f;
    WorldSegment(a, b, r);
    return BoundsOf({a, b}, r);
}

std::optional<float> CapsuleCollider::Raycast(const Ray& ray, float maxDistance) const {
    Vector3 a, b;
    float r = 0.0f;
    WorldSegment(a, b, r);
    const Vector3 o = ray.origin;
    const Vector3 d = ray.direction;
    // Inside: the origin is within r of the segment.
    const Vector3 ab = b - a;
    const float len2 = ab.SqrMagnitude();
    const float s0 = len2 > 0.0f ? std::clamp(Vector3::Dot(o - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    if ((o - (a + ab * s0)).SqrMagnitude() <= r * r) {
        return std::nullopt;
    }
    std::optional<float> best;
    auto consider = [&](std::optional<float> t) {
        if (t && (!best || *t < *best)) {
            best = t;
        }
    };
    consider(RaySphere(o, d, a, r));
    consider(RaySphere(o, d, b, r));
    if (len2 > 0.0f) {
        // The side: points whose distance from the segment's line is r, between its ends.
        const Vector3 axis = ab / std::sqrt(len2);
        const Vector3 ao = o - a;
        const Vector3 dPerp = d - axis * Vector3::Dot(d, axis);
        const Vector3 oPerp = ao - axis * Vector3::Dot(ao, axis);
        const float qa = dPerp.SqrMagnitude();
        const float qb = 2.0f * Vector3::Dot(dPerp, oPerp);
        const float qc = oPerp.SqrMagnitude() - r * r;
        const float disc = qb * qb - 4.0f * qa * qc;
        if (qa > 1e-12f && disc >= 0.0f) {
            const float t = (-qb - std::sqrt(disc)) / (2.0f * qa);
            const float along = Vector3::Dot(ao + d * t, axis);
            if (t >= 0.0f && along >= 0.0f && along * along <= len2) {
                consider(t);
            }
        }
    }
    if (best && *best > maxDistance) {
        return std::nullopt;
    }
    return best;
}

}  // namespace engine
