// Helpers for the frame renderer's tests: a fresh engine with a small screen, overlay
// canvases, images and solid or patterned sprites, and pixel counts of a rendered frame.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/RenderTarget.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace engine::test {

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Screen::SetSize(200, 100);
    }
    void TearDown() override { Engine::Reset(); }

    static RectTransform* MakeRect(const std::string& name, Transform* parent = nullptr) {
        auto go = GameObject::Create(name);
        RectTransform* rect = go->AddComponent<RectTransform>().get();
        if (parent != nullptr) {
            rect->SetParent(parent, false);
        }
        return rect;
    }
    static Canvas* MakeCanvas(const std::string& name = "Canvas", int order = 0) {
        RectTransform* rect = MakeRect(name);
        Canvas* canvas = rect->GetGameObject()->AddComponent<Canvas>().get();
        canvas->SetSortingOrder(order);
        Canvas::ForceUpdateCanvases();
        return canvas;
    }
    // An image whose rectangle covers screen pixels x..x+w, y..y+h on a root overlay
    // canvas of the screen's size (anchored at the canvas's lower-left corner).
    static Image* MakeImage(Transform* parent, float x, float y, float w, float h,
                            const Color& color = Color::White(),
                            const std::string& name = "Image") {
        RectTransform* rect = MakeRect(name, parent);
        rect->SetAnchorMin({0, 0});
        rect->SetAnchorMax({0, 0});
        rect->SetPivot({0, 0});
        rect->SetSizeDelta({w, h});
        rect->SetAnchoredPosition({x, y});
        Image* image = rect->GetGameObject()->AddComponent<Image>().get();
        image->SetColor(color);
        return image;
    }
    // A sprite of `w` x `h` texels painted by `paint(x, y)`.
    static std::shared_ptr<Sprite> MakeSprite(int w, int h,
                                              const std::function<Color32(int, int)>& paint,
                                              Vector4 border = {},
                                              FilterMode filter = FilterMode::Point) {
        auto texture = Texture2D::Create("sprite", w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                texture->SetPixel(x, y, paint(x, y));
            }
        }
        texture->SetFilterMode(filter);
        texture->Apply();
        return Sprite::Create("sprite", texture,
                              Rect(0, 0, static_cast<float>(w), static_cast<float>(h)),
                              {0.5f, 0.5f}, 100.0f, border);
    }
    static RenderTarget Frame() {
        Canvas::ForceUpdateCanvases();
        return FrameRenderer::Render();
    }
    static int Count(const RenderTarget& t, Color32 c, PixelRect area = {0, 0, 1 << 20, 1 << 20}) {
        int n = 0;
        const PixelRect r = area.Intersect(t.Bounds());
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x) {
                n += t.Pixel(x, y) == c ? 1 : 0;
            }
        }
        return n;
    }
};

inline constexpr Color32 BLACK{0, 0, 0, 255};
inline constexpr Color32 RED{255, 0, 0, 255};
inline constexpr Color32 GREEN{0, 255, 0, 255};
inline constexpr Color32 BLUE{0, 0, 255, 255};
inline constexpr Color32 WHITE{255, 255, 255, 255};

}  // namespace engine::test
