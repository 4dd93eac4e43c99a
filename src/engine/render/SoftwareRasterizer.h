// SoftwareRasterizer: draws textured, coloured triangles into a RenderTarget, the same
// way every time (integer coverage and blending; no threads, no SIMD intrinsics).
//
// Rules (the frame renderer and the tests rely on them):
// - Coverage: vertices are snapped to 1/16 pixel; a pixel is covered when its centre
//   (x + 0.5, y + 0.5) lies inside the triangle, or on an edge that is a left edge or a
//   horizontal bottom edge. So two triangles sharing an edge cover each pixel along it
//   once, and an axis-aligned rectangle covers the pixels whose centres it contains, its
//   minimum edges included and its maximum ones excluded (as Rect::Contains): from
//   (x0, y0) to (x1, y1) in whole pixels, exactly columns x0..x1-1 and rows y0..y1-1.
//   Either winding draws. Triangles are clipped to a guard band around the target
//   before snapping.
// - Attributes: colour and uv are interpolated barycentrically at the pixel centre;
//   vertices with q != 1 (q = 1/w of the projection) are interpolated perspective-
//   correctly (attribute * q and q linearly, then divided).
// - Sampling: uv (0, 0) is the texture's lower-left corner, (1, 1) its upper-right;
//   Point takes texel floor(u * width); Bilinear blends the four texels around
//   (u * width - 0.5, v * height - 0.5) with 8-bit weights (rounded); Clamp and Repeat as the
//   texture says. Texels are premultiplied before filtering.
// - Colour: the sample (premultiplied) times the vertex colour (premultiplied), channel
//   by channel, each product rounded to the nearest of 0..255 (x * y / 255); then
//   source-over: dst = src + round(dst * (255 - src.a) / 255).
// - Scissor: only pixels inside the state's pixel rectangle are touched.
// - Stencil: with a test, only pixels whose stencil equals the reference are drawn; the
//   operation (increment or decrement) applies to drawn pixels whose source alpha is
//   above 0 (so a mask's transparent parts do not mask). Colour writes can be off.
//
// Frame thread only; one rasteriser per target.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Texture2D.h"
#include "engine/render/RenderTarget.h"

namespace engine {

struct RasterVertex {
    float x = 0.0f;  // target pixels, from the lower-left corner
    float y = 0.0f;
    float q = 1.0f;  // 1 / w of the projection; 1 for flat (screen-space) geometry
    float u = 0.0f;
    float v = 0.0f;
    Color32 color{255, 255, 255, 255};  // straight alpha
};

// A texture ready for sampling: premultiplied texels, rows bottom to top.
struct RasterTexture {
    int width = 0;
    int height = 0;
    FilterMode filter = FilterMode::Bilinear;
    TextureWrapMode wrap = TextureWrapMode::Clamp;
    bool white = true;  // every texel opaque white: sampling is skipped
    const std::uint32_t* texels = nullptr;
    // The same texels spread to 16 bits a channel (r, b, g, a), for textures of up to
    // WIDE_TEXELS texels; null otherwise.
    const std::uint64_t* wide = nullptr;
    static constexpr std::size_t WIDE_TEXELS = std::size_t{1} << 20;
};

// Premultiplied copies of textures, made again when a texture's version changes; copies
// of textures that are gone are dropped by Trim.
class TextureCache {
public:
    RasterTexture Get(const std::shared_ptr<Texture2D>& texture);
    // Forgets the copies of textures nobody holds any more.
    void Trim();

private:
    struct Entry {
        std::weak_ptr<Texture2D> texture;
        unsigned version = 0;
        bool white = false;
        std::vector<std::uint32_t> texels;
        std::vector<std::uint64_t> wide;
    };
    std::map<const Texture2D*, Entry> m_entries;
};

enum class StencilOp { Keep = 0, Increment = 1, Decrement = 2 };

struct RasterState {
    RasterTexture texture;  // white by default
    PixelRect scissor{0, 0, 1 << 30, 1 << 30};
    bool stencilTest = false;
    std::uint8_t stencilRef = 0;
    StencilOp stencilOp = StencilOp::Keep;
    bool colorWrite = true;
};

class SoftwareRasterizer {
public:
    explicit SoftwareRasterizer(RenderTarget& target) : m_target(target) {}

    // Draws the triangles (index triples into `vertices`; indices out of range are
    // skipped with their triangle).
    void DrawTriangles(std::span<const RasterVertex> vertices,
                       std::span<const std::int32_t> indices, const RasterState& state);
    void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                      const RasterState& state);

    // Triangles drawn and pixels covered so far (for tests and benchmarks).
    std::uint64_t TriangleCount() const { return m_triangles; }
    std::uint64_t PixelCount() const { return m_pixels; }

private:
    // A vertex in the clipping form: attributes already multiplied by q.
    struct ClipVertex {
        float x, y, q, uq, vq, r, g, b, a;
    };
    void DrawClipped(const ClipVertex* v, int count, const RasterState& state);
    // Draws the quad a, b, c, d when it is an upright rectangle of one colour with affine
    // texture coordinates (the pixels the two triangles would cover, without their edge
    // tests); answers false, drawing nothing, otherwise.
    bool DrawRectangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                       const RasterVertex& d, const RasterState& state);
    // `rect`, when given, is the exact pixel set of an upright rectangle of which a, b, c
    // are three corners.
    void Rasterize(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                   const RasterState& state, const PixelRect* rect = nullptr);

    RenderTarget& m_target;
    // The premultiplied colour of a triangle whose vertices share one colour.
    std::uint32_t m_constColor = 0;
    bool m_haveConstColor = false;
    // Scratch: a row's texel columns.
    std::vector<std::uint64_t> m_columns;
    std::uint64_t m_triangles = 0;
    std::uint64_t m_pixels = 0;
};

}  // namespace engine
