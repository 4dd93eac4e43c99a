// RenderTarget: the image the software rasteriser draws into — premultiplied RGBA with 8
// bits a channel and an 8-bit stencil value per pixel, row 0 at the bottom (as screen
// coordinates and Texture2D have it).
//
// The frame renderer owns one per rendered frame; tests read its pixels. `ToImage()`
// gives what a display shows: the colour over black, opaque. Frame thread only (no
// shared state).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Color.h"

namespace engine {

// A pixel rectangle: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct PixelRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    PixelRect Intersect(const PixelRect& o) const;
    bool operator==(const PixelRect& o) const = default;
};

// A colour to premultiplied 8-bit RGBA: each channel round(c * 255 * a), alpha
// round(a * 255), all clamped to 0..1 first.
Color32 Premultiply(const Color& c);

class RenderTarget {
public:
    RenderTarget() = default;
    // `width` x `height` pixels (negative counts as 0), transparent black, stencil 0.
    RenderTarget(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelRect Bounds() const { return {0, 0, m_width, m_height}; }

    // Premultiplied; (0, 0) is the lower-left pixel. Out of range answers transparent.
    Color32 Pixel(int x, int y) const;
    std::uint8_t StencilAt(int x, int y) const;
    std::vector<Color32>& Pixels() { return m_pixels; }
    const std::vector<Color32>& Pixels() const { return m_pixels; }
    std::vector<std::uint8_t>& Stencil() { return m_stencil; }

    // Sets every pixel of `area` (clipped to the target) to `premultiplied`.
    void Clear(const PixelRect& area, Color32 premultiplied);
    void ClearStencil();

    // Straight RGBA for a PNG file: the premultiplied colour over opaque black.
    std::vector<Color32> ToImage() const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Color32> m_pixels;
    std::vector<std::uint8_t> m_stencil;
};

}  // namespace engine
