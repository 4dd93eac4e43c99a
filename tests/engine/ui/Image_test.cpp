#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/EmptyGraphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/UiComponents.h"

namespace engine::test {
namespace {

class ImageTest : public UiTest {
protected:
    // An image of `size` with its pivot at the centre, under a fresh overlay canvas.
    Image* MakeImage(Vector2 size) {
        Canvas* canvas = MakeCanvas();
        RectTransform* rect = MakeRect("Image", canvas->GetTransform());
        rect->SetSizeDelta(size);
        return rect->GetGameObject()->AddComponent<Image>().get();
    }
    static std::shared_ptr<Sprite> SpriteOf(int texW, int texH, Rect rect, Vector4 border = {},
                                            float ppu = 100.0f) {
        return Sprite::Create("s", Texture2D::Create("t", texW, texH), rect, {0.5f, 0.5f}, ppu,
                              border);
    }
    // The mesh's distinct x (or y) positions, sorted.
    static std::vector<float> Lines(const UIMesh& mesh, bool x) {
        std::vector<float> out;
        for (const UIVertex& v : mesh.vertices) {
            const float p = x ? v.position.x : v.position.y;
            if (std::none_of(out.begin(), out.end(),
                             [&](float q) { return std::fabs(p - q) < 1e-4f; })) {
                out.push_back(p);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ImageTest, ASimpleImageMapsTheSpritesRectangleOverItsOwnAndCanKeepTheAspect) {
    Image* image = MakeImage({100, 100});
    image->SetSprite(SpriteOf(64, 32, Rect(16, 0, 32, 16)));  // a quarter of the atlas
    Canvas::ForceUpdateCanvases();
    const UIMesh& mesh = image->Mesh();
    ASSERT_EQ(mesh.vertices.size(), 4U);
    EXPECT_EQ(mesh.vertices[0].position, Vector3(-50, -50, 0));
    EXPECT_EQ(mesh.vertices[2].position, Vector3(50, 50, 0));
    EXPECT_EQ(mesh.vertices[0].uv0, Vector4(0.25f, 0, 0, 0));
    EXPECT_EQ(mesh.vertices[2].uv0, Vector4(0.75f, 0.5f, 0, 0));
    EXPECT_EQ(image->MainTexture(), image->GetSprite()->Texture());

    // A 2:1 sprite in a square: the quad is 100 x 50, placed by the pivot.
    image->SetPreserveAspect(true);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(Lines(image->Mesh(), false), (std::vector<float>{-25, 25}));
    image->GetRectTransform()->SetPivot({0.5f, 0.0f});
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(Lines(image->Mesh(), false), (std::vector<float>{0, 50}));
    EXPECT_EQ(Lines(image->Mesh(), true), (std::vector<float>{-50, 50}));
}

TEST_F(ImageTest, SlicedBordersKeepTheirSizeAndShrinkOnlyWhenTheyDoNotFit) {
    Image* image = MakeImage({100, 60});
    image->SetSprite(SpriteOf(32, 32, Rect(0, 0, 32, 32), {4, 8, 12, 6}));
    image->SetType(Image::Type::Sliced);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(image->Mesh().vertices.size(), 9U * 4U);
    EXPECT_EQ(Lines(image->Mesh(), true), (std::vector<float>{-50, -46, 38, 50}));
    EXPECT_EQ(Lines(image->Mesh(), false), (std::vector<float>{-30, -22, 24, 30}));

    image->SetPixelsPerUnitMultiplier(2.0f);  // half as many canvas units per pixel
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(Lines(image->Mesh(), true), (std::vector<float>{-50, -48, 44, 50}));

    image->SetPixelsPerUnitMultiplier(1.0f);
    image->GetRectTransform()->SetSizeDelta({8, 60});  // 4 + 12 > 8: both halve
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(Lines(image->Mesh(), true), (std::vector<float>{-4, -2, 4}));

    image->GetRectTransform()->SetSizeDelta({100, 60});
    image->SetFillCenter(false);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(image->Mesh().vertices.size(), 8U * 4U);
    EXPECT_FLOAT_EQ(image->MinWidth(), 16.0f);
    EXPECT_FLOAT_EQ(image->MinHeight(), 14.0f);
    EXPECT_FLOAT_EQ(image->PreferredWidth(), 32.0f);
}

TEST_F(ImageTest, TiledImagesRepeatTheSpriteAndCutTheLastTiles) {
    Image* image = MakeImage({25, 15});
    image->SetSprite(SpriteOf(10, 10, Rect(0, 0, 10, 10)));
    image->SetType(Image::Type::Tiled);
    Canvas::ForceUpdateCanvases();
    const UIMesh& mesh = image->Mesh();
    EXPECT_EQ(mesh.vertices.size(), 6U * 4U);  // 3 columns, 2 rows
    EXPECT_EQ(Lines(mesh, true), (std::vector<float>{-12.5f, -2.5f, 7.5f, 12.5f}));
    float maxU = 0.0f;
    for (const UIVertex& v : mesh.vertices) {
        if (std::fabs(v.position.x - 12.5f) < 1e-4f) {
            maxU = std::max(maxU, v.uv0.x);
        }
    }
    EXPECT_NEAR(maxU, 0.5f, 1e-5f);  // the last column shows half a tile
}

TEST_F(ImageTest, SetNativeSizeUsesThePixelsPerUnitOfSpriteAndCanvas) {
    Image* image = MakeImage({10, 10});
    image->GetRectTransform()->SetAnchorMin({0.2f, 0.2f});
    image->GetRectTransform()->SetAnchorMax({0.8f, 0.8f});
    image->SetSprite(SpriteOf(64, 32, Rect(0, 0, 64, 32), {}, 200.0f));
    image->SetNativeSize();
    EXPECT_EQ(image->GetRectTransform()->GetRect().Size(), Vector2(32, 16));
    EXPECT_EQ(image->GetRectTransform()->AnchorMax(), Vector2(0.2f, 0.2f));
    image->GetCanvas()->SetReferencePixelsPerUnit(50.0f);
    image->SetNativeSize();
    EXPECT_EQ(image->GetRectTransform()->GetRect().Size(), Vector2(16, 8));

    image->SetFillAmount(7.0f);
    EXPECT_EQ(image->FillAmount(), 1.0f);
    image->SetFillAmount(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(image->FillAmount(), 0.0f);
}

TEST_F(ImageTest, RawImagesShowTheirUvRectAndEmptyGraphicsDrawNothingButAreHit) {
    Canvas* canvas = MakeCanvas();
    RectTransform* rect = MakeRect("Raw", canvas->GetTransform());
    auto raw = rect->GetGameObject()->AddComponent<RawImage>();
    auto texture = Texture2D::Create("t", 200, 100);
    raw->SetTexture(texture);
    raw->SetUvRect(Rect(0.5f, 0, 0.5f, 0.25f));
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(raw->MainTexture(), texture);
    EXPECT_EQ(raw->Mesh().vertices[0].uv0, Vector4(0.5f, 0, 0, 0));
    EXPECT_EQ(raw->Mesh().vertices[2].uv0, Vector4(1, 0.25f, 0, 0));
    raw->SetNativeSize();
    EXPECT_EQ(rect->GetRect().Size(), Vector2(100, 25));
    raw->SetTexture(nullptr);
    EXPECT_EQ(raw->MainTexture(), Texture2D::WhiteTexture());

    RectTransform* hitRect = MakeRect("Hit", canvas->GetTransform());
    auto hit = hitRect->GetGameObject()->AddComponent<EmptyGraphic>();
    Canvas::ForceUpdateCanvases();
    EXPECT_TRUE(hit->Mesh().vertices.empty());
    EXPECT_TRUE(hit->Raycast({960, 540}, nullptr));
    EXPECT_FALSE(hit->Raycast({10, 10}, nullptr));
}

TEST_F(ImageTest, TemplatesSetTheImageFields) {
    RegisterUiComponentTypes();
    auto sprite = SpriteOf(8, 8, Rect(0, 0, 8, 8));
    AssetLoader loader = [&](const std::string& path, AssetKind kind) -> std::shared_ptr<Object> {
        return path == "UI/bar" && kind == AssetKind::Sprite ? sprite : nullptr;
    };
    const char* json = R"({
      "template": 1,
      "root": {
        "components": [ { "type": "RectTransform" }, { "type": "Canvas" } ],
        "children": [
          { "name": "Bar", "components": [
            { "type": "RectTransform" },
            { "type": "Image", "fields": { "sprite": "UI/bar", "color": "#FF000080", "type": 3,
                "fillMethod": 0, "fillAmount": 0.25, "fillOrigin": 1, "fillClockwise": false,
                "preserveAspect": true, "raycastTarget": false } } ] },
          { "name": "Raw", "components": [
            { "type": "RectTransform" },
            { "type": "RawImage", "fields": { "texture": "UI/bar", "uvRect": [0, 0, 2, 2] } } ] },
          { "name": "Hit", "components": [ { "type": "RectTransform" }, { "type": "EmptyGraphic" } ] }
        ]
      }
    })";
    auto copy = Instantiate(GameObjectTemplate::Parse("Panel", json, "Panel.template", loader));
    auto image = copy->GetTransform()->Find("Bar")->GetGameObject()->GetComponent<Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSprite(), sprite);
    EXPECT_EQ(image->GetColor(), Color(1, 0, 0, 128.0f / 255.0f));
    EXPECT_EQ(image->GetType(), Image::Type::Filled);
    EXPECT_EQ(image->GetFillMethod(), Image::FillMethod::Horizontal);
    EXPECT_EQ(image->FillAmount(), 0.25f);
    EXPECT_EQ(image->FillOrigin(), 1);
    EXPECT_FALSE(image->FillClockwise());
    EXPECT_TRUE(image->PreserveAspect());
    EXPECT_FALSE(image->RaycastTarget());
    auto raw = copy->GetTransform()->Find("Raw")->GetGameObject()->GetComponent<RawImage>();
    EXPECT_EQ(raw->Texture(), sprite->Texture());
    EXPECT_EQ(raw->UvRect(), Rect(0, 0, 2, 2));
    EXPECT_NE(copy->GetTransform()->Find("Hit")->GetGameObject()->GetComponent<EmptyGraphic>(),
              nullptr);
}

}  // namespace
}  // namespace engine::test
