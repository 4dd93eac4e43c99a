// Small helpers the collider shapes share (physics library only).
#pragma once

#include <string>

#include "engine/core/Errors.h"
#include "engine/core/Vector.h"

namespace engine::shape {

// ArgumentError "<what> must be >= 0" for a negative value or NaN.
inline void CheckNonNegative(float v, const char* what) {
    if (!(v >= 0.0f)) {
        throw ArgumentError(std::string(what) + " must be >= 0");
    }
}

// `d` made unit length; +x for a direction too short to have one (support functions must
// answer for every direction).
inline Vector3 UnitOr(Vector3 d) {
    const Vector3 n = d.Normalized();
    return n.SqrMagnitude() > 0.0f ? n : Vector3(1.0f, 0.0f, 0.0f);
}
inline Vector2 UnitOr(Vector2 d) {
    const Vector2 n = d.Normalized();
    return n.SqrMagnitude() > 0.0f ? n : Vector2(1.0f, 0.0f);
}

}  // namespace engine::shape
