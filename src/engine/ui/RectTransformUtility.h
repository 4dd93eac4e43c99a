// RectTransformUtility: conversions between screen points and UI rectangles.
//
// A screen point meets a rectangle where the ray through it crosses the rectangle's
// plane: the camera's ray when a camera is given, otherwise the ray straight along +z
// (screen pixels are world units for overlay canvases). Frame thread only.
#pragma once

#include "engine/core/Bounds.h"
#include "engine/core/Ray.h"
#include "engine/core/Rect.h"
#include "engine/core/Vector.h"

namespace engine {

class Camera;
class Canvas;
class RectTransform;
class Transform;

class RectTransformUtility {
public:
    RectTransformUtility() = delete;

    // The ray through `screenPoint` for `camera` (null: straight along +z).
    static Ray ScreenPointToRay(const Camera* camera, Vector2 screenPoint);
    // Where the ray through `screenPoint` crosses the rectangle's plane; false when it runs
    // parallel to it (then `world` is untouched).
    static bool ScreenPointToWorldPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                   const Camera* camera, Vector3& world);
    // The same point in the rectangle's local coordinates.
    static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, Vector2 screenPoint,
                                                   const Camera* camera, Vector2& local);
    // Whether the point lies inside the rectangle (its edges included).
    static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint,
                                             const Camera* camera);
    // The same, with the rectangle shrunk by `padding` (left, bottom, right, top).
    static bool RectangleContainsScreenPoint(const RectTransform& rect, Vector2 screenPoint,
                                             const Camera* camera, Vector4 padding);
    static Vector2 WorldToScreenPoint(const Camera* camera, Vector3 world);

    // The box, in `root`'s local coordinates, around the corners of `child`'s rectangle
    // and of every rectangle below it that is active in the hierarchy (their "relative
    // bounds"); an all-zero box when there is none (an inactive child, or no rectangles).
    static Bounds CalculateRelativeRectTransformBounds(const Transform& root,
                                                       const Transform& child);
    // The same in `trans`'s own coordinates.
    static Bounds CalculateRelativeRectTransformBounds(const Transform& trans) {
        return CalculateRelativeRectTransformBounds(trans, trans);
    }

    // A point or rectangle of `element` moved to whole pixels of `canvas`'s screen.
    static Vector2 PixelAdjustPoint(Vector2 point, const RectTransform& element,
                                    const Canvas& canvas);
    static engine::Rect PixelAdjustRect(const RectTransform& rect, const Canvas& canvas);
};

}  // namespace engine
