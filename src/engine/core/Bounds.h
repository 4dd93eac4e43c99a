// Bounds: an axis-aligned 3D box stored as its centre and extents (half its size), as
// the UI's relative bounds and world bounds of objects use it. min = centre - extents,
// max = centre + extents. Two boxes are equal when their centres and their extents are
// equal as vectors (Vector3's tolerance). Plain value type; any thread.
#pragma once

#include "engine/core/Vector.h"

namespace engine {

struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    Bounds(Vector3 center_, Vector3 size) : center(center_), extents(size * 0.5f) {}

    Vector3 Size() const { return extents * 2.0f; }
    Vector3 Min() const { return center - extents; }
    Vector3 Max() const { return center + extents; }
    void SetMinMax(Vector3 min, Vector3 max) {
        extents = (max - min) * 0.5f;
        center = min + extents;
    }
    // Grows the box to hold `point`.
    void Encapsulate(Vector3 point) {
        SetMinMax(Vector3::Min(Min(), point), Vector3::Max(Max(), point));
    }
    // Whether `point` lies inside, the faces included.
    bool Contains(Vector3 point) const {
        const Vector3 lo = Min();
        const Vector3 hi = Max();
        return point.x >= lo.x && point.x <= hi.x && point.y >= lo.y && point.y <= hi.y &&
               point.z >= lo.z && point.z <= hi.z;
    }

    bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

}  // namespace engine
