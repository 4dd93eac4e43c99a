// Rect: an axis-aligned 2D rectangle given by its minimum corner and its size, as the UI
// layout uses it (x grows to the right, y upwards). A negative size is kept as given;
// xMax/yMax are then below xMin/yMin. Plain value type; any thread.
#pragma once

#include <algorithm>

#include "engine/core/Vector.h"

namespace engine {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    Rect(Vector2 position, Vector2 size)
        : x(position.x), y(position.y), width(size.x), height(size.y) {}

    static Rect MinMaxRect(float xMin, float yMin, float xMax, float yMax) {
        return {xMin, yMin, xMax - xMin, yMax - yMin};
    }

    float XMin() const { return x; }
    float YMin() const { return y; }
    float XMax() const { return x + width; }
    float YMax() const { return y + height; }
    Vector2 Min() const { return {x, y}; }
    Vector2 Max() const { return {x + width, y + height}; }
    Vector2 Position() const { return {x, y}; }
    Vector2 Size() const { return {width, height}; }
    Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }

    // Whether `p` lies inside, the minimum edges included and the maximum ones excluded.
    bool Contains(Vector2 p) const {
        return p.x >= XMin() && p.x < XMax() && p.y >= YMin() && p.y < YMax();
    }
    bool Overlaps(const Rect& o) const {
        return o.XMax() > XMin() && o.XMin() < XMax() && o.YMax() > YMin() && o.YMin() < YMax();
    }

    bool operator==(const Rect& o) const {
        return Vector2(x, y) == Vector2(o.x, o.y) &&
               Vector2(width, height) == Vector2(o.width, o.height);
    }
};

}  // namespace engine
