// Small value types shared by the UI's components: where content sits in a rectangle
// (TextAnchor, for text alignment and a layout group's child alignment) and a padding
// of four edges (RectOffset). Plain values; any thread.
#pragma once

namespace engine {

enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};

// 0 for left, 0.5 for centre, 1 for right.
inline float HorizontalFraction(TextAnchor anchor) {
    return static_cast<float>(static_cast<int>(anchor) % 3) * 0.5f;
}
// 0 for upper, 0.5 for middle, 1 for lower.
inline float VerticalFractionFromTop(TextAnchor anchor) {
    return static_cast<float>(static_cast<int>(anchor) / 3) * 0.5f;
}

struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

}  // namespace engine
