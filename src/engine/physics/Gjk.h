// Overlap of two convex shapes given by their support functions (the farthest point of
// the shape along a direction), by the Gilbert-Johnson-Keerthi algorithm: it walks a
// simplex of the shapes' Minkowski difference toward the origin and answers whether the
// origin lies inside it, which is whether the shapes share a point (touching counts).
// Used by the physics step for every pair of colliders and by the 2D point queries.
// Pure function; any thread.
#pragma once

#include <functional>

#include "engine/core/Vector.h"

namespace engine {

using SupportFunction = std::function<Vector3(Vector3 direction)>;

// `firstDirection` is where to look first (the difference of the shapes' centres is a
// good guess; any non-zero vector works).
bool ConvexShapesOverlap(const SupportFunction& a, const SupportFunction& b,
                         Vector3 firstDirection);

}  // namespace engine
