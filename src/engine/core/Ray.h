// Ray: a half-line from an origin along a unit direction. Plain value type; any thread.
#pragma once

#include "engine/core/Vector.h"

namespace engine {

struct Ray {
    Vector3 origin;
    Vector3 direction{0.0f, 0.0f, 1.0f};

    Ray() = default;
    Ray(Vector3 o, Vector3 d) : origin(o), direction(d.Normalized()) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
