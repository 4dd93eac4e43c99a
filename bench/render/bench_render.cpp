// A 1920x1080 frame of 2000 textured, alpha-blended quads (a 64x64 texture with a soft
// alpha edge, scaled to 40..90 pixels a side, bilinear, clamped), drawn three ways:
//
//   BM_RasterizerQuads   SoftwareRasterizer::DrawTriangles, two triangles a quad;
//   BM_PixmanQuads       pixman_image_composite32 (OVER, bilinear, pad repeat, a scaling
//                        transform) of the same quads: the floor;
//   BM_FrameOfImages     FrameRenderer::Render of 2000 Image components on an overlay
//                        canvas (draw list, transforms and the same rasteriser).
//
// Every benchmark clears the frame first. Before timing, the rasteriser's and pixman's
// frames are compared: they must agree within a few levels per channel on almost every
// pixel, or the program stops with an error instead of a time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/SoftwareRasterizer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;
constexpr int QUADS = 2000;
constexpr int TEX = 64;

struct QuadSpec {
    int x, y, w, h;
};

const std::vector<QuadSpec>& Quads() {
    static const std::vector<QuadSpec> quads = [] {
        std::mt19937 random(12345);
        std::vector<QuadSpec> out;
        for (int i = 0; i < QUADS; ++i) {
            const int w = 40 + static_cast<int>(random() % 51);
            const int h = 40 + static_cast<int>(random() % 51);
            out.push_back({static_cast<int>(random() % (WIDTH - w)),
                           static_cast<int>(random() % (HEIGHT - h)), w, h});
        }
        return out;
    }();
    return quads;
}

// A colourful texture whose alpha falls off towards the edge.
const std::shared_ptr<engine::Texture2D>& Texture() {
    static const std::shared_ptr<engine::Texture2D> texture = [] {
        auto t = engine::Texture2D::Create("bench", TEX, TEX);
        for (int y = 0; y < TEX; ++y) {
            for (int x = 0; x < TEX; ++x) {
                const int dx = x * 2 - TEX + 1;
                const int dy = y * 2 - TEX + 1;
                const int d = dx * dx + dy * dy;
                const int a = d < 40 * 40 ? 255 : (d < 64 * 64 ? 255 - (d - 1600) * 255 / 2496 : 0);
                t->SetPixel(x, y,
                            engine::Color32(static_cast<std::uint8_t>(x * 4),
                                            static_cast<std::uint8_t>(y * 4), 160,
                                            static_cast<std::uint8_t>(a)));
            }
        }
        t->Apply();
        return t;
    }();
    return texture;
}

void DrawWithRasterizer(engine::RenderTarget& target, engine::TextureCache& cache) {
    target.Clear(target.Bounds(), engine::Color32(30, 30, 30, 255));
    engine::SoftwareRasterizer raster(target);
    engine::RasterState state;
    state.texture = cache.Get(Texture());
    const engine::Color32 white(255, 255, 255, 255);
    const std::int32_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (const QuadSpec& q : Quads()) {
        const auto x0 = static_cast<float>(q.x), y0 = static_cast<float>(q.y);
        const auto x1 = static_cast<float>(q.x + q.w), y1 = static_cast<float>(q.y + q.h);
        const engine::RasterVertex v[4] = {{x0, y0, 1, 0, 0, white},
                                           {x0, y1, 1, 0, 1, white},
                                           {x1, y1, 1, 1, 1, white},
                                           {x1, y0, 1, 1, 0, white}};
        raster.DrawTriangles(v, indices, state);
    }
}

struct Pixman {
    std::vector<std::uint32_t> srcBits;
    std::vector<std::uint32_t> dstBits;
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;

    Pixman() : srcBits(TEX * TEX), dstBits(static_cast<std::size_t>(WIDTH) * HEIGHT) {
        // Premultiplied a8r8g8b8, rows top to bottom as pixman keeps them; the frame is
        // drawn upside down with the texture flipped too, so it matches ours row for row.
        const auto& pixels = Texture()->GetPixels32();
        for (int y = 0; y < TEX; ++y) {
            for (int x = 0; x < TEX; ++x) {
                const engine::Color32 c = pixels[static_cast<std::size_t>(y) * TEX + x];
                auto pm = [&](int v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
                srcBits[static_cast<std::size_t>(y) * TEX + x] =
                    (std::uint32_t{c.a} << 24) | (pm(c.r) << 16) | (pm(c.g) << 8) | pm(c.b);
            }
        }
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, TEX, TEX, srcBits.data(), TEX * 4);
        dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, WIDTH, HEIGHT, dstBits.data(), WIDTH * 4);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    }
    ~Pixman() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Draw() {
        std::fill(dstBits.begin(), dstBits.end(), 0xFF1E1E1EU);
        for (const QuadSpec& q : Quads()) {
            pixman_transform_t t;
            pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(TEX) / q.w),
                                        pixman_double_to_fixed(static_cast<double>(TEX) / q.h));
            pixman_image_set_transform(src, &t);
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, q.x, q.y, q.w,
                                     q.h);
        }
    }
};

// Both ways must draw the same picture, or the times compare nothing.
void CheckAgreement() {
    static bool checked = false;
    if (checked) {
        return;
    }
    checked = true;
    engine::RenderTarget target(WIDTH, HEIGHT);
    engine::TextureCache cache;
    DrawWithRasterizer(target, cache);
    Pixman pixman;
    pixman.Draw();
    std::size_t off = 0;
    int worst = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const engine::Color32 a = target.Pixel(x, y);
            const std::uint32_t b = pixman.dstBits[static_cast<std::size_t>(y) * WIDTH + x];
            const int d = std::max({std::abs(a.r - static_cast<int>((b >> 16) & 0xFF)),
                                    std::abs(a.g - static_cast<int>((b >> 8) & 0xFF)),
                                    std::abs(a.b - static_cast<int>(b & 0xFF)),
                                    std::abs(a.a - static_cast<int>(b >> 24))});
            worst = std::max(worst, d);
            off += d > 4 ? 1 : 0;
        }
    }
    std::fprintf(stderr, "agreement: %zu of %d pixels differ by more than 4 (largest %d)\n", off,
                 WIDTH * HEIGHT, worst);
    if (off > static_cast<std::size_t>(WIDTH * HEIGHT / 100)) {
        std::fprintf(stderr, "the rasteriser and pixman draw different pictures\n");
        std::exit(1);
    }
}

void BM_RasterizerQuads(benchmark::State& state) {
    CheckAgreement();
    engine::RenderTarget target(WIDTH, HEIGHT);
    engine::TextureCache cache;
    for (auto _ : state) {
        DrawWithRasterizer(target, cache);
        benchmark::DoNotOptimize(target.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * QUADS);
}
BENCHMARK(BM_RasterizerQuads)->Unit(benchmark::kMillisecond);

void BM_PixmanQuads(benchmark::State& state) {
    CheckAgreement();
    Pixman pixman;
    for (auto _ : state) {
        pixman.Draw();
        benchmark::DoNotOptimize(pixman.dstBits.data());
    }
    state.SetItemsProcessed(state.iterations() * QUADS);
}
BENCHMARK(BM_PixmanQuads)->Unit(benchmark::kMillisecond);

void BM_FrameOfImages(benchmark::State& state) {
    engine::Engine::Reset();
    engine::Screen::SetSize(WIDTH, HEIGHT);
    auto canvasGo = engine::GameObject::Create("Canvas");
    auto* canvasRect = canvasGo->AddComponent<engine::RectTransform>().get();
    canvasGo->AddComponent<engine::Canvas>();
    engine::Canvas::ForceUpdateCanvases();
    auto sprite = engine::Sprite::Create("bench", Texture());
    for (const QuadSpec& q : Quads()) {
        auto go = engine::GameObject::Create("Image");
        auto* rect = go->AddComponent<engine::RectTransform>().get();
        rect->SetParent(canvasRect, false);
        rect->SetAnchorMin({0, 0});
        rect->SetAnchorMax({0, 0});
        rect->SetPivot({0, 0});
        rect->SetSizeDelta({static_cast<float>(q.w), static_cast<float>(q.h)});
        rect->SetAnchoredPosition({static_cast<float>(q.x), static_cast<float>(q.y)});
        go->AddComponent<engine::Image>()->SetSprite(sprite);
    }
    engine::Canvas::ForceUpdateCanvases();
    engine::RenderTarget target(WIDTH, HEIGHT);
    for (auto _ : state) {
        engine::FrameRenderer::Render(target);
        benchmark::DoNotOptimize(target.Pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * QUADS);
    engine::Engine::Reset();
}
BENCHMARK(BM_FrameOfImages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
