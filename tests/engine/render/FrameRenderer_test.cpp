#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/File.h"
#include "engine/core/Material.h"
#include "engine/core/PngFormat.h"
#include "engine/render/Renderer.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/UiDump.h"
#include "engine/ui/Camera.h"
#include "engine/ui/EmptyGraphic.h"
#include "engine/ui/UIBehaviour.h"

namespace engine::test {
namespace {

class FrameRendererTest : public RenderTest {};

TEST_F(FrameRendererTest, AnImageDrawsItsColourOnExactlyItsPixels) {
    Canvas* canvas = MakeCanvas();
    MakeImage(canvas->GetTransform(), 30, 20, 40, 25, Color(1, 0, 0, 1));
    const RenderTarget frame = Frame();
    EXPECT_EQ(Count(frame, RED), 40 * 25);
    EXPECT_EQ(Count(frame, RED, {30, 20, 70, 45}), 40 * 25);
    EXPECT_EQ(Count(frame, BLACK), 200 * 100 - 40 * 25);  // no camera: opaque black
}

TEST_F(FrameRendererTest, ASlicedSpriteKeepsItsCornersUnscaled) {
    // 6x6 texels, a border of 2: the four 2x2 corners in four colours, the rest grey.
    const Color32 grey(128, 128, 128, 255);
    auto sprite = MakeSprite(6, 6,
                             [&](int x, int y) {
                                 const bool left = x < 2, right = x >= 4, bottom = y < 2,
                                            top = y >= 4;
                                 if (left && bottom)
                                     return RED;
                                 if (right && bottom)
                                     return GREEN;
                                 if (left && top)
                                     return BLUE;
                                 if (right && top)
                                     return WHITE;
                                 return grey;
                             },
                             {2, 2, 2, 2});
    Canvas* canvas = MakeCanvas();
    Image* image = MakeImage(canvas->GetTransform(), 10, 10, 50, 40);
    image->SetSprite(sprite);
    image->SetType(Image::Type::Sliced);
    for (Vector2 size : {Vector2(50, 40), Vector2(120, 70), Vector2(2, 2)}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        image->GetRectTransform()->SetSizeDelta(size);
        const RenderTarget frame = Frame();
        if (size.x >= 4 && size.y >= 4) {
            const int x1 = 10 + static_cast<int>(size.x);
            const int y1 = 10 + static_cast<int>(size.y);
            EXPECT_EQ(Count(frame, RED, {10, 10, 12, 12}), 4);
            EXPECT_EQ(Count(frame, GREEN, {x1 - 2, 10, x1, 12}), 4);
            EXPECT_EQ(Count(frame, BLUE, {10, y1 - 2, 12, y1}), 4);
            EXPECT_EQ(Count(frame, WHITE, {x1 - 2, y1 - 2, x1, y1}), 4);
            EXPECT_EQ(
                Count(frame, RED) + Count(frame, GREEN) + Count(frame, BLUE) + Count(frame, WHITE),
                16);
            EXPECT_EQ(Count(frame, grey), static_cast<int>(size.x * size.y) - 16);
        } else {
            // Too small for its border: the border shrinks in proportion (to a pixel
            // each here), nothing spills.
            EXPECT_EQ(Count(frame, BLACK), 200 * 100 - 4);
            EXPECT_EQ(frame.Pixel(10, 10), RED);
            EXPECT_EQ(frame.Pixel(11, 10), GREEN);
            EXPECT_EQ(frame.Pixel(10, 11), BLUE);
            EXPECT_EQ(frame.Pixel(11, 11), WHITE);
        }
    }
    image->SetFillCenter(false);
    image->GetRectTransform()->SetSizeDelta({50, 40});
    const RenderTarget hollow = Frame();
    EXPECT_EQ(Count(hollow, grey), 2 * (46 * 2) + 2 * (36 * 2));
}

struct FillCase {
    const char* name;
    Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    int area;                      // of 100 x 100
    std::vector<Vector2> inside;   // image-local points that are filled
    std::vector<Vector2> outside;  // and some that are not
};

TEST_F(FrameRendererTest, FilledImagesCoverTheirShareFromTheirOrigin) {
    using M = Image::FillMethod;
    const FillCase cases[] = {
        {"horizontal left", M::Horizontal, 0, true, 0.3f, 3000, {{5, 50}, {29, 99}}, {{31, 50}}},
        {"horizontal right", M::Horizontal, 1, true, 0.3f, 3000, {{95, 50}}, {{5, 50}, {69, 50}}},
        {"vertical bottom", M::Vertical, 0, true, 0.25f, 2500, {{50, 10}}, {{50, 90}, {50, 26}}},
        {"vertical top", M::Vertical, 1, true, 0.25f, 2500, {{50, 90}}, {{50, 10}}},
        {"radial90 bottom-left cw", M::Radial90, 0, true, 0.5f, 5000, {{10, 80}}, {{90, 20}}},
        {"radial90 bottom-left ccw", M::Radial90, 0, false, 0.5f, 5000, {{90, 20}}, {{10, 80}}},
        {"radial90 top-right ccw", M::Radial90, 2, false, 0.5f, 5000, {{10, 80}}, {{90, 20}}},
        {"radial180 bottom cw", M::Radial180, 0, true, 0.5f, 5000, {{20, 50}}, {{80, 50}}},
        {"radial180 left ccw", M::Radial180, 1, false, 0.5f, 5000, {{50, 20}}, {{50, 80}}},
        {"radial360 bottom cw",
         M::Radial360,
         0,
         true,
         0.25f,
         2500,
         {{25, 25}},
         {{75, 25}, {25, 75}}},
        {"radial360 top ccw",
         M::Radial360,
         2,
         false,
         0.25f,
         2500,
         {{25, 75}},
         {{75, 75}, {25, 25}}},
        {"radial360 bottom cw 3/4",
         M::Radial360,
         0,
         true,
         0.75f,
         7500,
         {{75, 75}, {25, 25}},
         {{75, 25}}},
        {"radial360 right cw 1/8",
         M::Radial360,
         1,
         true,
         0.125f,
         1250,
         {{90, 40}},
         {{90, 60}, {40, 40}}},
        {"radial empty", M::Radial360, 0, true, 0.0f, 0, {}, {{50, 50}}},
        {"radial full", M::Radial90, 3, true, 1.0f, 10000, {{1, 1}, {99, 99}}, {}},
    };
    Canvas* canvas = MakeCanvas();
    Image* image = MakeImage(canvas->GetTransform(), 50, 0, 100, 100);
    image->SetType(Image::Type::Filled);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(c.amount);
        const RenderTarget frame = Frame();
        // Straight cuts are exact; a slanted one decides the pixels on it by the fill rule.
        const bool straight = c.method == M::Horizontal || c.method == M::Vertical ||
                              c.amount == 0.0f || c.amount == 1.0f ||
                              (c.method == M::Radial360 && c.area % 2500 == 0);
        EXPECT_NEAR(Count(frame, WHITE), c.area, straight ? 0 : 100);
        EXPECT_EQ(Count(frame, WHITE, {0, 0, 50, 100}) + Count(frame, WHITE, {150, 0, 200, 100}),
                  0);
        for (Vector2 p : c.inside) {
            EXPECT_EQ(frame.Pixel(50 + static_cast<int>(p.x), static_cast<int>(p.y)), WHITE)
                << p.x << "," << p.y;
        }
        for (Vector2 p : c.outside) {
            EXPECT_EQ(frame.Pixel(50 + static_cast<int>(p.x), static_cast<int>(p.y)), BLACK)
                << p.x << "," << p.y;
        }
    }
}

// An orthographic camera at z = -10 on which one world unit is one pixel.
Camera* MakeOrthoCamera(const Color& background) {
    auto go = GameObject::Create("Main Camera");
    go->SetTag("MainCamera");
    auto camera = go->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(50.0f);
    camera->SetBackgroundColor(background);
    go->GetTransform()->SetPosition({0, 0, -10});
    return camera.get();
}

Canvas* MakeCameraCanvas(const std::string& name, Camera* camera, int order,
                         float distance = 5.0f) {
    auto go = GameObject::Create(name);
    go->AddComponent<RectTransform>();
    auto canvas = go->AddComponent<Canvas>();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera);
    canvas->SetPlaneDistance(distance);
    canvas->SetSortingOrder(order);
    return canvas.get();
}

TEST_F(FrameRendererTest, CanvasesAndRenderersInterleaveBySortingOrderAndOverlaysStayOnTop) {
    Camera* camera = MakeOrthoCamera(Color(0, 0, 0.5f, 1));
    Canvas* back = MakeCameraCanvas("Back", camera, 0);
    Canvas* front = MakeCameraCanvas("Front", camera, 2);
    Canvas::ForceUpdateCanvases();
    MakeImage(back->GetTransform(), 0, 0, 200, 100, Color(0, 0, 1, 1));   // blue, everywhere
    MakeImage(front->GetTransform(), 0, 0, 100, 100, Color(0, 1, 0, 1));  // green, left half
    auto spriteGo = GameObject::Create("Sprite");
    auto renderer = spriteGo->AddComponent<SpriteRenderer>();
    renderer->SetSprite(Sprite::Create("red",
                                       MakeSprite(1, 1, [](int, int) { return RED; })->Texture(),
                                       Rect(0, 0, 1, 1), {0.5f, 0.5f}, 1.0f / 20.0f));
    renderer->SetSortingOrder(1);  // a 20 x 20 square at the centre: pixels 90..109, 40..59

    RenderTarget frame = Frame();
    EXPECT_EQ(frame.Pixel(95, 50), GREEN);  // front above the renderer
    EXPECT_EQ(frame.Pixel(105, 50), RED);   // the renderer above back
    EXPECT_EQ(frame.Pixel(150, 50), BLUE);  // back above the camera's clear colour
    EXPECT_EQ(Count(frame, RED), 10 * 20);

    renderer->SetSortingOrder(3);
    frame = Frame();
    EXPECT_EQ(Count(frame, RED), 20 * 20);
    front->SetSortingOrder(-1);
    frame = Frame();
    EXPECT_EQ(frame.Pixel(50, 50), BLUE);

    Canvas* overlay = MakeCanvas("Overlay", -100);
    MakeImage(overlay->GetTransform(), 100, 50, 2, 2, Color(1, 1, 1, 1));
    frame = Frame();
    EXPECT_EQ(frame.Pixel(100, 50), WHITE);
    EXPECT_EQ(frame.Pixel(99, 50), RED);

    // The camera's clear colour where nothing draws.
    back->GetGameObject()->SetActive(false);
    renderer->SetEnabled(false);
    frame = Frame();
    EXPECT_EQ(frame.Pixel(150, 50), Color32(0, 0, 128, 255));
}

TEST_F(FrameRendererTest, ANestedCanvasThatOverridesSortingDrawsAtItsOwnOrder) {
    Canvas* a = MakeCanvas("A", 0);
    MakeImage(a->GetTransform(), 0, 0, 200, 100, Color(0, 0, 1, 1));
    RectTransform* nestedRect = MakeRect("Nested", a->GetTransform());
    nestedRect->SetAnchorMin({0, 0});
    nestedRect->SetAnchorMax({1, 1});
    nestedRect->SetSizeDelta({0, 0});
    Canvas* nested = nestedRect->GetGameObject()->AddComponent<Canvas>().get();
    MakeImage(nestedRect, 0, 0, 50, 50, Color(0, 1, 0, 1));
    Canvas* c = MakeCanvas("C", 3);
    MakeImage(c->GetTransform(), 0, 0, 100, 100, Color(1, 0, 0, 1));

    RenderTarget frame = Frame();
    EXPECT_EQ(frame.Pixel(10, 10), RED);  // drawn inside A, below C
    EXPECT_EQ(frame.Pixel(150, 50), BLUE);
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(5);
    frame = Frame();
    EXPECT_EQ(frame.Pixel(10, 10), GREEN);
    EXPECT_EQ(frame.Pixel(70, 70), RED);
    EXPECT_EQ(frame.Pixel(150, 50), BLUE);
}

TEST_F(FrameRendererTest, ACameraCanvasAndAWorldCanvasGoThroughTheCamerasProjection) {
    auto camGo = GameObject::Create("Main Camera");
    camGo->SetTag("MainCamera");
    auto camera = camGo->AddComponent<Camera>();
    camera->SetFieldOfView(60.0f);
    camera->SetBackgroundColor(Color(0, 0, 0, 1));
    camGo->GetTransform()->SetPosition({0, 0, -10});

    // Camera mode: the canvas fills the view, so its units land on screen pixels.
    Canvas* canvas = MakeCameraCanvas("CameraCanvas", camera.get(), 0, 10.0f);
    Canvas::ForceUpdateCanvases();
    MakeImage(canvas->GetTransform(), 20, 10, 40, 30, Color(1, 0, 0, 1));
    RenderTarget frame = Frame();
    EXPECT_NEAR(Count(frame, RED), 40 * 30, 2 * (40 + 30));
    EXPECT_EQ(frame.Pixel(21, 11), RED);
    EXPECT_EQ(frame.Pixel(58, 38), RED);
    EXPECT_EQ(frame.Pixel(18, 11), BLACK);
    EXPECT_EQ(frame.Pixel(62, 38), BLACK);
    canvas->GetGameObject()->SetActive(false);

    // World space, turned 60 degrees about y: the texture's left half (red) and right
    // half (blue) meet where the rectangle's middle line projects, not half-way between
    // the projected edges (which an affine mapping would give).
    auto worldGo = GameObject::Create("World");
    RectTransform* worldRect = worldGo->AddComponent<RectTransform>().get();
    auto world = worldGo->AddComponent<Canvas>();
    world->SetRenderMode(RenderMode::WorldSpace);
    worldRect->SetSizeDelta({8, 4});
    worldRect->SetPosition({0, 0, 2});
    worldRect->SetRotation(Quaternion::Euler(0, 60, 0));
    RectTransform* imageRect = MakeRect("Board", worldRect);
    imageRect->SetAnchorMin({0, 0});
    imageRect->SetAnchorMax({1, 1});
    imageRect->SetSizeDelta({0, 0});
    Image* board = imageRect->GetGameObject()->AddComponent<Image>().get();
    board->SetSprite(MakeSprite(2, 1, [](int x, int) { return x == 0 ? RED : BLUE; }));
    frame = Frame();
    const auto corners = imageRect->GetWorldCorners();
    const Vector3 midBottom = (corners[0] + corners[3]) * 0.5f;
    const Vector3 midTop = (corners[1] + corners[2]) * 0.5f;
    const Vector3 mid = camera->WorldToScreenPoint((midBottom + midTop) * 0.5f);
    const float leftEdge = camera->WorldToScreenPoint((corners[0] + corners[1]) * 0.5f).x;
    const float rightEdge = camera->WorldToScreenPoint((corners[2] + corners[3]) * 0.5f).x;
    const float affineMid = (leftEdge + rightEdge) * 0.5f;
    ASSERT_GT(std::fabs(mid.x - affineMid), 3.0f);  // the case tells the two apart
    const int y = static_cast<int>(mid.y);
    const int sx = static_cast<int>(mid.x);
    const bool redOnLeft = leftEdge < rightEdge;
    EXPECT_EQ(frame.Pixel(sx - 2, y), redOnLeft ? RED : BLUE);
    EXPECT_EQ(frame.Pixel(sx + 2, y), redOnLeft ? BLUE : RED);
    EXPECT_EQ(frame.Pixel(static_cast<int>(std::min(leftEdge, rightEdge)) - 2, y), BLACK);
    EXPECT_EQ(frame.Pixel(static_cast<int>(std::max(leftEdge, rightEdge)) + 2, y), BLACK);
}

TEST_F(FrameRendererTest, AClipRectLimitsAGraphicToItsPixels) {
    Canvas* canvas = MakeCanvas();
    Image* image = MakeImage(canvas->GetTransform(), 0, 0, 200, 100);
    // Root canvas coordinates: (0, 0) is the screen's centre.
    image->SetClipRect(Rect(-90, -40, 30, 20), true);
    RenderTarget frame = Frame();
    EXPECT_EQ(Count(frame, WHITE), 30 * 20);
    EXPECT_EQ(Count(frame, WHITE, {10, 10, 40, 30}), 30 * 20);
    image->SetClipRect(Rect(-90, -40, 30, 20), false);
    frame = Frame();
    EXPECT_EQ(Count(frame, WHITE), 200 * 100);
}

TEST_F(FrameRendererTest, AMaskingGraphicStencilsItsChildrenAndNotItsSiblings) {
    Canvas* canvas = MakeCanvas();
    Image* mask = MakeImage(canvas->GetTransform(), 20, 20, 40, 40, Color(1, 0, 0, 1), "Mask");
    mask->SetIsMaskingGraphic(true);
    Image* child =
        MakeImage(mask->GetRectTransform(), -20, -20, 30, 100, Color(0, 1, 0, 1), "Child");
    child->SetStencilDepth(1);
    Image* sibling =
        MakeImage(canvas->GetTransform(), 100, 0, 50, 50, Color(0, 0, 1, 1), "Sibling");
    RenderTarget frame = Frame();
    EXPECT_EQ(Count(frame, GREEN), 10 * 40);  // x 20..29, y 20..59
    EXPECT_EQ(Count(frame, GREEN, {20, 20, 30, 60}), 10 * 40);
    EXPECT_EQ(Count(frame, RED), 40 * 40 - 10 * 40);
    EXPECT_EQ(Count(frame, BLUE), 50 * 50);

    // The mask's own colour can be left out; a masked graphic outside every mask draws
    // nothing, and a graphic that is not maskable ignores the stencil.
    auto material = std::make_shared<Material>(*mask->GetMaterial());
    material->SetInt("_ColorMask", 0);
    mask->SetMaterial(material);
    sibling->SetStencilDepth(1);
    frame = Frame();
    EXPECT_EQ(Count(frame, RED), 0);
    EXPECT_EQ(Count(frame, GREEN), 10 * 40);
    EXPECT_EQ(Count(frame, BLUE), 0);
    sibling->SetMaskable(false);
    frame = Frame();
    EXPECT_EQ(Count(frame, BLUE), 50 * 50);
}

TEST_F(FrameRendererTest, HiddenGraphicsAreLeftOutOfTheDrawList) {
    Canvas* canvas = MakeCanvas();
    Image* shown = MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "shown");
    MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 0), "transparent");
    MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "culled")->SetCulled(true);
    MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "faded")
        ->SetInheritedAlpha(0.0f);
    MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "disabled")
        ->SetEnabled(false);
    Image* parentOff = MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "parent");
    MakeImage(parentOff->GetRectTransform(), 0, 0, 10, 10, Color(1, 1, 1, 1), "child");
    RectTransform* blocker = MakeRect("blocker", canvas->GetTransform());
    blocker->GetGameObject()->AddComponent<EmptyGraphic>();
    Image* last = MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 1, 1, 0.5f), "last");
    Canvas::ForceUpdateCanvases();
    parentOff->GetGameObject()->SetActive(false);
    const DrawList list = FrameRenderer::Collect();
    std::vector<const Component*> drawn;
    for (const DrawCommand& c : list.commands) {
        if (c.kind == DrawCommand::Kind::Mesh) {
            drawn.push_back(c.source);
        }
    }
    ASSERT_EQ(drawn.size(), 2U);
    EXPECT_EQ(drawn[0], shown);
    EXPECT_EQ(drawn[1], last);
    EXPECT_TRUE(
        blocker->GetGameObject()->GetComponent<EmptyGraphic>()->Raycast({100, 50}, nullptr));
}

class TempPath {
public:
    explicit TempPath(const std::string& name)
        : m_dir(std::filesystem::temp_directory_path() /
                ("brannic-render-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / name).string();
    }
    ~TempPath() { std::filesystem::remove_all(m_dir); }
    const std::string& Path() const { return m_path; }
    std::string Dir() const { return m_dir.string(); }

private:
    std::filesystem::path m_dir;
    std::string m_path;
};

TEST_F(FrameRendererTest, ScreenshotsAreWrittenAtTheirFrameWithTheBottomRowLast) {
    Canvas* canvas = MakeCanvas();
    MakeImage(canvas->GetTransform(), 0, 0, 10, 10, Color(1, 0, 0, 1));
    Image* moving = MakeImage(canvas->GetTransform(), 190, 90, 10, 10, Color(0, 1, 0, 1));
    TempPath shot("shot.png");
    const std::uint64_t before = ScreenCapture::WrittenCount();
    ScreenCapture::CaptureAtFrame(shot.Path(), 2);
    ScreenCapture::CaptureEvery(2, shot.Dir());
    Engine::Step(1.0f / 30);
    EXPECT_FALSE(std::filesystem::exists(shot.Path()));
    moving->GetRectTransform()->SetAnchoredPosition({100, 90});  // seen in frame 2
    Engine::Step(1.0f / 30);
    Engine::Step(1.0f / 30);
    Engine::Step(1.0f / 30);
    EXPECT_EQ(ScreenCapture::WrittenCount() - before, 3U);  // frame 2 twice, frame 4
    EXPECT_TRUE(std::filesystem::exists(shot.Dir() + "/frame_000002.png"));
    EXPECT_TRUE(std::filesystem::exists(shot.Dir() + "/frame_000004.png"));
    EXPECT_FALSE(std::filesystem::exists(shot.Dir() + "/frame_000003.png"));

    const auto bytes = ReadWholeFileBytes(shot.Path(), 1 << 20);
    const PngImage image = PngFormat::Decode(bytes, shot.Path());
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    auto at = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y) * 200 + x]; };
    EXPECT_EQ(at(5, 5), RED);  // the lower-left corner
    EXPECT_EQ(at(105, 95), GREEN);
    EXPECT_EQ(at(195, 95), BLACK);
    // The file itself starts with the top row: its first pixel is the upper-left one.
    auto texture = Texture2D::Create("shot", 0, 0);
    texture->LoadImage(bytes);
    EXPECT_EQ(texture->GetPixel32(5, 5), RED);

    // Between frames the screenshot is taken at once.
    TempPath now("now.png");
    ScreenCapture::CaptureScreenshot(now.Path());
    EXPECT_TRUE(std::filesystem::exists(now.Path()));
}

class Label : public UIBehaviour {
public:
    std::optional<std::string> DescribeForDump() const override { return text; }
    std::string text = "游戏加载中...";
};

TEST_F(FrameRendererTest, TheUiDumpListsTheTreeWithScreenRectanglesAndTexts) {
    Canvas* canvas = MakeCanvas();
    Image* bar = MakeImage(canvas->GetTransform(), 30, 20, 40, 10, Color(1, 1, 1, 1), "Bar");
    RectTransform* label = MakeRect("P_3", bar->GetRectTransform());
    label->GetGameObject()->AddComponent<Label>();
    RectTransform* hidden = MakeRect("P_4", canvas->GetTransform());
    hidden->GetGameObject()->SetActive(false);
    GameObject::Create("NotUi");
    Canvas::ForceUpdateCanvases();

    const nlohmann::json dump = UiDump::ToJson();
    EXPECT_EQ(dump["screen"], nlohmann::json({200, 100}));
    ASSERT_EQ(dump["roots"].size(), 1U);
    const auto& root = dump["roots"][0];
    EXPECT_EQ(root["name"], "Canvas");
    EXPECT_EQ(root["rect"], nlohmann::json({0, 0, 200, 100}));
    ASSERT_EQ(root["children"].size(), 2U);
    const auto& barNode = root["children"][0];
    EXPECT_EQ(barNode["name"], "Bar");
    EXPECT_EQ(barNode["rect"], nlohmann::json({30, 20, 40, 10}));
    EXPECT_EQ(barNode["components"][0]["type"], "RectTransform");
    EXPECT_EQ(barNode["components"][1]["type"], "Image");
    EXPECT_EQ(barNode["components"][1]["enabled"], true);
    const auto& labelNode = barNode["children"][0];
    EXPECT_EQ(labelNode["text"], "游戏加载中...");
    EXPECT_EQ(labelNode["rect"], nlohmann::json({0, -25, 100, 100}));  // centred on Bar
    const auto& hiddenNode = root["children"][1];
    EXPECT_EQ(hiddenNode["activeSelf"], false);
    EXPECT_EQ(hiddenNode["activeInHierarchy"], false);
    EXPECT_FALSE(hiddenNode.contains("text"));
}

}  // namespace
}  // namespace engine::test
