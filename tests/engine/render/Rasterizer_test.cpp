#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Texture2D.h"
#include "engine/core/Vector.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/SoftwareRasterizer.h"

namespace engine::test {
namespace {

// round(x * y / 255), computed in doubles: the reference for the rasteriser's integers.
int Mul(int x, int y) {
    return static_cast<int>(std::lround(x * y / 255.0));
}

Color32 Over(Color32 src, Color32 dst) {
    const int k = 255 - src.a;
    return Color32(static_cast<std::uint8_t>(src.r + Mul(dst.r, k)),
                   static_cast<std::uint8_t>(src.g + Mul(dst.g, k)),
                   static_cast<std::uint8_t>(src.b + Mul(dst.b, k)),
                   static_cast<std::uint8_t>(src.a + Mul(dst.a, k)));
}

Color32 Premul(Color32 c) {
    return Color32(static_cast<std::uint8_t>(Mul(c.r, c.a)),
                   static_cast<std::uint8_t>(Mul(c.g, c.a)),
                   static_cast<std::uint8_t>(Mul(c.b, c.a)), c.a);
}

void Quad(SoftwareRasterizer& r, float x0, float y0, float x1, float y1, Color32 color,
          const RasterState& state = {}, Vector4 uv = {0, 0, 1, 1}) {
    const RasterVertex v[4] = {{x0, y0, 1, uv.x, uv.y, color},
                               {x0, y1, 1, uv.x, uv.w, color},
                               {x1, y1, 1, uv.z, uv.w, color},
                               {x1, y0, 1, uv.z, uv.y, color}};
    const std::int32_t idx[6] = {0, 1, 2, 2, 3, 0};
    r.DrawTriangles(v, idx, state);
}

int CountWhere(const RenderTarget& t, Color32 c) {
    int n = 0;
    for (const Color32& p : t.Pixels()) {
        n += p == c ? 1 : 0;
    }
    return n;
}

std::shared_ptr<Texture2D> Checker(int w, int h, FilterMode filter, TextureWrapMode wrap) {
    auto t = Texture2D::Create("checker", w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            t->SetPixel(
                x, y,
                Color32(static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 60),
                        (x + y) % 2 == 0 ? 255 : 0, 255));
        }
    }
    t->SetFilterMode(filter);
    t->SetWrapMode(wrap);
    t->Apply();
    return t;
}

struct CoverCase {
    float x0, y0, x1, y1;
    int cx0, cy0, cx1, cy1;  // the pixels covered: columns cx0..cx1-1, rows cy0..cy1-1
};

TEST(RasterizerTest, AQuadCoversThePixelsWhoseCentresItHolds) {
    const CoverCase cases[] = {
        {10, 20, 50, 60, 10, 20, 50, 60},                // whole pixels
        {10.25f, 20.75f, 12.5f, 22.5f, 10, 21, 12, 22},  // centres 10.5, 11.5 and 21.5
        {3.5f, 3.5f, 4.5f, 4.5f, 3, 3, 4, 4},            // centre on the left and bottom edges
        {0.6f, 0.6f, 1.4f, 1.4f, 1, 1, 1, 1},            // holds no centre: nothing
        {-30, -30, 5, 70, 0, 0, 5, 64},                  // cut by the target
    };
    const Color32 color(200, 100, 50, 255);
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " - " +
                     std::to_string(c.x1) + "," + std::to_string(c.y1));
        RenderTarget target(64, 64);
        SoftwareRasterizer raster(target);
        Quad(raster, c.x0, c.y0, c.x1, c.y1, color);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= c.cx0 && x < c.cx1 && y >= c.cy0 && y < c.cy1;
                ASSERT_EQ(target.Pixel(x, y), inside ? color : Color32(0, 0, 0, 0))
                    << "x " << x << " y " << y;
            }
        }
    }
}

TEST(RasterizerTest, AnUprightQuadDrawsAsItsTwoTrianglesWould) {
    // DrawTriangles draws (0, 1, 2), (2, 3, 0) of an upright quad as one rectangle; it
    // must cover the same pixels with the same colours as the two triangles.
    auto tex = Checker(4, 4, FilterMode::Bilinear, TextureWrapMode::Clamp);
    TextureCache cache;
    RasterState state;
    state.texture = cache.Get(tex);
    const float edges[][4] = {{3.3f, 2.5f, 17.5f, 9.49f},
                              {0.5f, 0.5f, 1.5f, 1.5f},
                              {-4.2f, 7.7f, 30.1f, 8.3f},
                              {10.0f, 3.0f, 2.25f, 12.75f},
                              {5.5f, 5.5f, 5.5f, 9.0f}};
    for (const auto& e : edges) {
        SCOPED_TRACE(std::to_string(e[0]) + "," + std::to_string(e[1]) + " - " +
                     std::to_string(e[2]) + "," + std::to_string(e[3]));
        const Color32 tint(250, 128, 64, 200);
        const RasterVertex v[4] = {{e[0], e[1], 1, 0, 0, tint},
                                   {e[0], e[3], 1, 0, 1, tint},
                                   {e[2], e[3], 1, 1, 1, tint},
                                   {e[2], e[1], 1, 1, 0, tint}};
        const std::int32_t idx[6] = {0, 1, 2, 2, 3, 0};
        RenderTarget whole(32, 16);
        RenderTarget halves(32, 16);
        SoftwareRasterizer a(whole);
        SoftwareRasterizer b(halves);
        a.DrawTriangles(v, idx, state);
        b.DrawTriangle(v[0], v[1], v[2], state);
        b.DrawTriangle(v[2], v[3], v[0], state);
        EXPECT_EQ(a.PixelCount(), b.PixelCount());
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                const Color32 p = whole.Pixel(x, y);
                const Color32 q = halves.Pixel(x, y);
                ASSERT_EQ(p.a == 0, q.a == 0) << x << "," << y;
                ASSERT_LE(std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) +
                              std::abs(p.a - q.a),
                          2)
                    << x << "," << y;
            }
        }
    }
}

TEST(RasterizerTest, TrianglesSharingEdgesCoverEachPixelOnce) {
    // A fan of 7 triangles around an off-grid centre, in alternating windings: with a
    // half-transparent colour a pixel drawn twice would come out darker.
    RenderTarget target(64, 64);
    SoftwareRasterizer raster(target);
    const Color32 color(255, 255, 255, 128);
    const float cx = 31.3f, cy = 30.7f;
    std::vector<RasterVertex> ring;
    for (int i = 0; i < 7; ++i) {
        const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 7.0f + 0.1f;
        ring.push_back({cx + 25.0f * std::cos(a), cy + 25.0f * std::sin(a), 1, 0, 0, color});
    }
    const RasterVertex centre{cx, cy, 1, 0, 0, color};
    for (int i = 0; i < 7; ++i) {
        if (i % 2 == 0) {
            raster.DrawTriangle(centre, ring[i], ring[(i + 1) % 7], {});
        } else {
            raster.DrawTriangle(ring[(i + 1) % 7], ring[i], centre, {});
        }
    }
    const Color32 once = Over(Premul(color), Color32(0, 0, 0, 0));
    int covered = 0;
    for (const Color32& p : target.Pixels()) {
        if (p.a != 0) {
            ASSERT_EQ(p, once);
            ++covered;
        }
    }
    // The heptagon's area: 7/2 r^2 sin(2 pi / 7).
    const double area = 3.5 * 625.0 * std::sin(2.0 * 3.14159265 / 7.0);
    EXPECT_NEAR(covered, area, 60.0);
    EXPECT_EQ(raster.PixelCount(), static_cast<std::uint64_t>(covered));
}

TEST(RasterizerTest, OverlappingQuadsBlendToTheExactPremultipliedValue) {
    struct BlendCase {
        Color32 clear, first, second;
    };
    const BlendCase cases[] = {
        {{0, 0, 0, 0}, {255, 0, 0, 128}, {0, 0, 255, 128}},
        {{0, 0, 0, 255}, {255, 255, 255, 51}, {10, 200, 30, 77}},
        {{20, 40, 60, 100}, {255, 128, 0, 255}, {90, 90, 90, 1}},
        {{0, 0, 0, 0}, {13, 250, 77, 254}, {200, 3, 180, 127}},
    };
    for (const BlendCase& c : cases) {
        RenderTarget target(16, 16);
        target.Clear(target.Bounds(), c.clear);
        SoftwareRasterizer raster(target);
        Quad(raster, 0, 0, 10, 10, c.first);
        Quad(raster, 5, 5, 16, 16, c.second);
        const Color32 firstOnly = Over(Premul(c.first), c.clear);
        const Color32 both = Over(Premul(c.second), firstOnly);
        EXPECT_EQ(target.Pixel(2, 2), firstOnly);
        EXPECT_EQ(target.Pixel(7, 7), both);
        EXPECT_EQ(target.Pixel(12, 12), Over(Premul(c.second), c.clear));
        EXPECT_EQ(target.Pixel(2, 12), c.clear);
    }
}

TEST(RasterizerTest, PointAndBilinearSamplingWithClampAndRepeat) {
    TextureCache cache;
    const Color32 white(255, 255, 255, 255);
    {
        // Point: a 4x4 texture over 16x16 pixels makes 4x4 blocks of one texel each.
        auto tex = Checker(4, 4, FilterMode::Point, TextureWrapMode::Clamp);
        RenderTarget target(16, 16);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.texture = cache.Get(tex);
        Quad(raster, 0, 0, 16, 16, white, state);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(target.Pixel(x, y), tex->GetPixel32(x / 4, y / 4)) << x << "," << y;
            }
        }
    }
    {
        // Repeat: uv 0..2 shows the texture twice.
        auto tex = Checker(4, 4, FilterMode::Point, TextureWrapMode::Repeat);
        RenderTarget target(16, 16);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.texture = cache.Get(tex);
        Quad(raster, 0, 0, 16, 16, white, state, {0, 0, 2, 2});
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(target.Pixel(x, y), tex->GetPixel32((x / 2) % 4, (y / 2) % 4))
                    << x << "," << y;
            }
        }
    }
    {
        // Bilinear, one pixel per texel: pixel centres sit on texel centres.
        auto tex = Checker(4, 4, FilterMode::Bilinear, TextureWrapMode::Clamp);
        RenderTarget target(4, 4);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.texture = cache.Get(tex);
        Quad(raster, 0, 0, 4, 4, white, state);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(target.Pixel(x, y), tex->GetPixel32(x, y)) << x << "," << y;
            }
        }
    }
    {
        // Bilinear, two texels (0 and 240 red) over 4 pixels: clamped ends, a quarter and
        // three quarters between them.
        auto tex = Texture2D::Create("pair", 2, 1);
        tex->SetPixel(0, 0, Color32(0, 0, 0, 255));
        tex->SetPixel(1, 0, Color32(240, 0, 0, 255));
        tex->Apply();
        RenderTarget target(4, 1);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.texture = cache.Get(tex);
        Quad(raster, 0, 0, 4, 1, white, state);
        EXPECT_EQ(target.Pixel(0, 0).r, 0);
        EXPECT_EQ(target.Pixel(1, 0).r, 60);
        EXPECT_EQ(target.Pixel(2, 0).r, 180);
        EXPECT_EQ(target.Pixel(3, 0).r, 240);
    }
}

TEST(RasterizerTest, MirroredAndTurnedTextureCoordinatesSampleTheSameTexels) {
    // uv given per corner (bottom-left, top-left, top-right, bottom-right).
    struct Orientation {
        const char* name;
        Vector2 uv[4];
        int (*sx)(int x, int y);  // the texel shown at pixel (x, y) of an 8x8 quad
        int (*sy)(int x, int y);
    };
    const Orientation cases[] = {
        {"upright",
         {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
         [](int x, int) { return x; },
         [](int, int y) { return y; }},
        {"mirrored",
         {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
         [](int x, int) { return 7 - x; },
         [](int, int y) { return y; }},
        {"upside down",
         {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
         [](int x, int) { return x; },
         [](int, int y) { return 7 - y; }},
        {"turned",
         {{1, 0}, {0, 0}, {0, 1}, {1, 1}},
         [](int, int y) { return 7 - y; },
         [](int x, int) { return x; }},
    };
    for (FilterMode filter : {FilterMode::Point, FilterMode::Bilinear}) {
        auto tex = Checker(8, 8, filter, TextureWrapMode::Clamp);
        TextureCache cache;
        for (const Orientation& o : cases) {
            SCOPED_TRACE(o.name);
            RenderTarget target(8, 8);
            SoftwareRasterizer raster(target);
            RasterState state;
            state.texture = cache.Get(tex);
            const Color32 w(255, 255, 255, 255);
            const RasterVertex v[4] = {{0, 0, 1, o.uv[0].x, o.uv[0].y, w},
                                       {0, 8, 1, o.uv[1].x, o.uv[1].y, w},
                                       {8, 8, 1, o.uv[2].x, o.uv[2].y, w},
                                       {8, 0, 1, o.uv[3].x, o.uv[3].y, w}};
            const std::int32_t idx[6] = {0, 1, 2, 2, 3, 0};
            raster.DrawTriangles(v, idx, state);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const Color32 want = tex->GetPixel32(o.sx(x, y), o.sy(x, y));
                    const Color32 got = target.Pixel(x, y);
                    ASSERT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) +
                                  std::abs(got.b - want.b),
                              filter == FilterMode::Point ? 0 : 3)
                        << x << "," << y;
                }
            }
        }
    }
    // Enlarged and mirrored (the texel column steps backwards): the mirror image of the
    // upright drawing.
    auto tex = Checker(4, 4, FilterMode::Bilinear, TextureWrapMode::Clamp);
    TextureCache cache;
    RenderTarget upright(13, 4);
    RenderTarget mirrored(13, 4);
    SoftwareRasterizer a(upright);
    SoftwareRasterizer b(mirrored);
    RasterState state;
    state.texture = cache.Get(tex);
    Quad(a, 0, 0, 13, 4, Color32(255, 255, 255, 255), state);
    Quad(b, 0, 0, 13, 4, Color32(255, 255, 255, 255), state, {1, 0, 0, 1});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 13; ++x) {
            const Color32 p = upright.Pixel(x, y);
            const Color32 q = mirrored.Pixel(12 - x, y);
            ASSERT_LE(std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b), 3)
                << x << "," << y;
        }
    }
}

TEST(RasterizerTest, TexelsAreFilteredPremultipliedAndTintedByTheVertexColour) {
    // A transparent texel beside an opaque one: filtering premultiplied texels keeps the
    // colour of the opaque one (no dark fringe from the transparent one's black).
    auto tex = Texture2D::Create("edge", 2, 1);
    tex->SetPixel(0, 0, Color32(0, 0, 0, 0));
    tex->SetPixel(1, 0, Color32(255, 255, 255, 255));
    tex->Apply();
    TextureCache cache;
    RenderTarget target(4, 1);
    SoftwareRasterizer raster(target);
    RasterState state;
    state.texture = cache.Get(tex);
    Quad(raster, 0, 0, 4, 1, Color32(255, 0, 0, 255), state);
    const Color32 mid = target.Pixel(1, 0);  // 1/4 of the white texel
    EXPECT_EQ(mid.a, 64);
    EXPECT_EQ(mid.r, 64);  // red tint, premultiplied: r = a
    EXPECT_EQ(mid.g, 0);
    EXPECT_EQ(target.Pixel(3, 0), Color32(255, 0, 0, 255));
}

TEST(RasterizerTest, ColoursInterpolateAndPerspectiveKeepsTextureSpacing) {
    {
        RenderTarget target(101, 1);
        SoftwareRasterizer raster(target);
        const RasterVertex a{0, 0, 1, 0, 0, {255, 0, 0, 255}};
        const RasterVertex b{0, 1, 1, 0, 0, {255, 0, 0, 255}};
        const RasterVertex c{101, 1, 1, 0, 0, {0, 0, 255, 255}};
        const RasterVertex d{101, 0, 1, 0, 0, {0, 0, 255, 255}};
        raster.DrawTriangle(a, b, c, {});
        raster.DrawTriangle(c, d, a, {});
        const Color32 mid = target.Pixel(50, 0);  // centre 50.5 of 101
        EXPECT_NEAR(mid.r, 127.5, 1.0);
        EXPECT_NEAR(mid.b, 127.5, 1.0);
        EXPECT_EQ(mid.a, 255);
    }
    {
        // The right edge is 4 times farther (q = 1/4): the screen's middle shows u = 0.2,
        // not 0.5. A 10-texel ramp, point sampled, tells which texel is shown.
        auto ramp = Texture2D::Create("ramp", 10, 1);
        for (int x = 0; x < 10; ++x) {
            ramp->SetPixel(x, 0, Color32(static_cast<std::uint8_t>(x * 20), 0, 0, 255));
        }
        ramp->SetFilterMode(FilterMode::Point);
        ramp->Apply();
        TextureCache cache;
        RenderTarget target(100, 1);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.texture = cache.Get(ramp);
        const Color32 w(255, 255, 255, 255);
        const RasterVertex a{0, 0, 1.0f, 0, 0, w};
        const RasterVertex b{0, 1, 1.0f, 0, 1, w};
        const RasterVertex c{100, 1, 0.25f, 1, 1, w};
        const RasterVertex d{100, 0, 0.25f, 1, 0, w};
        raster.DrawTriangle(a, b, c, state);
        raster.DrawTriangle(c, d, a, state);
        // Pixel 49 (centre 49.5, t = 0.495): u = 0.495 * 0.25 / (0.505 + 0.495 * 0.25).
        const double t = 0.495;
        const double u = t * 0.25 / ((1 - t) + t * 0.25);
        EXPECT_EQ(target.Pixel(49, 0).r, static_cast<int>(u * 10) * 20);
        EXPECT_EQ(target.Pixel(49, 0).r, 20);
    }
}

TEST(RasterizerTest, TheScissorAndTheStencilLimitWhatIsDrawn) {
    const Color32 red(255, 0, 0, 255);
    {
        RenderTarget target(32, 32);
        SoftwareRasterizer raster(target);
        RasterState state;
        state.scissor = {4, 6, 10, 20};
        Quad(raster, 0, 0, 32, 32, red, state);
        EXPECT_EQ(CountWhere(target, red), 6 * 14);
        EXPECT_EQ(target.Pixel(4, 6), red);
        EXPECT_EQ(target.Pixel(9, 19), red);
        EXPECT_EQ(target.Pixel(10, 19), Color32(0, 0, 0, 0));
    }
    {
        // A mask quad raises the stencil to 1 without colour, but not where its texture
        // is transparent (the left half); content tested against 1 shows only inside.
        auto half = Texture2D::Create("half", 2, 1);
        half->SetPixel(0, 0, Color32(0, 0, 0, 0));
        half->SetPixel(1, 0, Color32(255, 255, 255, 255));
        half->SetFilterMode(FilterMode::Point);
        half->Apply();
        TextureCache cache;
        RenderTarget target(32, 32);
        SoftwareRasterizer raster(target);
        RasterState mask;
        mask.texture = cache.Get(half);
        mask.stencilTest = true;
        mask.stencilRef = 0;
        mask.stencilOp = StencilOp::Increment;
        mask.colorWrite = false;
        Quad(raster, 8, 8, 24, 24, red, mask);  // opaque part: columns 16..23
        EXPECT_EQ(CountWhere(target, Color32(0, 0, 0, 0)), 32 * 32);
        EXPECT_EQ(target.StencilAt(20, 10), 1);
        EXPECT_EQ(target.StencilAt(10, 10), 0);
        RasterState content;
        content.stencilTest = true;
        content.stencilRef = 1;
        Quad(raster, 0, 0, 32, 32, red, content);
        EXPECT_EQ(CountWhere(target, red), 8 * 16);
        EXPECT_EQ(target.Pixel(16, 8), red);
        EXPECT_EQ(target.Pixel(15, 8), Color32(0, 0, 0, 0));
        // Popping the mask brings the stencil back to 0.
        RasterState pop = mask;
        pop.stencilRef = 1;
        pop.stencilOp = StencilOp::Decrement;
        Quad(raster, 8, 8, 24, 24, red, pop);
        EXPECT_EQ(target.StencilAt(20, 10), 0);
    }
}

TEST(RasterizerTest, HugeAndBrokenTrianglesAreClippedOrSkipped) {
    RenderTarget target(40, 30);
    SoftwareRasterizer raster(target);
    const Color32 green(0, 255, 0, 255);
    raster.DrawTriangle({-1e7f, -1e7f, 1, 0, 0, green}, {1e7f, -1e7f, 1, 0, 0, green},
                        {0, 1e7f, 1, 0, 0, green}, {});
    EXPECT_EQ(CountWhere(target, green), 40 * 30);
    RenderTarget other(8, 8);
    SoftwareRasterizer r2(other);
    const float nan = std::nanf("");
    r2.DrawTriangle({nan, 0, 1, 0, 0, green}, {8, 0, 1, 0, 0, green}, {0, 8, 1, 0, 0, green}, {});
    r2.DrawTriangle({0, 0, 0, 0, 0, green}, {8, 0, 1, 0, 0, green}, {0, 8, 1, 0, 0, green}, {});
    const RasterVertex v[3] = {
        {0, 0, 1, 0, 0, green}, {8, 0, 1, 0, 0, green}, {0, 8, 1, 0, 0, green}};
    const std::int32_t bad[6] = {0, 1, 3, -1, 1, 2};
    r2.DrawTriangles(v, bad, {});
    EXPECT_EQ(CountWhere(other, green), 0);
}

}  // namespace
}  // namespace engine::test
