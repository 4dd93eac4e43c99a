#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/core/Log.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransformUtility.h"

namespace engine::test {
namespace {

class CanvasTest : public UiTest {};

struct ScaleCase {
    float screenW, screenH, refW, refH, match;
    CanvasScaler::ScreenMatchMode mode;
    float expected;
};

TEST_F(CanvasTest, TheScalerFormulaForEveryMatchAndScreen) {
    using M = CanvasScaler::ScreenMatchMode;
    const ScaleCase cases[] = {
        // wr = 2340/1920 = 1.21875, hr = 1080/1080 = 1
        {2340, 1080, 1920, 1080, 0.0f, M::MatchWidthOrHeight, 1.21875f},
        {2340, 1080, 1920, 1080, 1.0f, M::MatchWidthOrHeight, 1.0f},
        {2340, 1080, 1920, 1080, 0.5f, M::MatchWidthOrHeight, std::sqrt(1.21875f)},
        {2340, 1080, 1920, 1080, 0.25f, M::MatchWidthOrHeight, std::pow(1.21875f, 0.75f)},
        {2340, 1080, 1920, 1080, 2.0f, M::MatchWidthOrHeight, 1.0f},  // clamped to 1
        {960, 540, 1920, 1080, 0.3f, M::MatchWidthOrHeight, 0.5f},    // same aspect
        {2340, 1080, 1920, 1080, 0.0f, M::Expand, 1.0f},
        {2340, 1080, 1920, 1080, 0.0f, M::Shrink, 1.21875f},
        // A side of 0: the other ratio decides; both 0: 1.
        {1920, 0, 1920, 1080, 1.0f, M::MatchWidthOrHeight, 1.0f},
        {3840, 0, 1920, 1080, 0.5f, M::MatchWidthOrHeight, 2.0f},
        {0, 540, 1920, 1080, 0.0f, M::MatchWidthOrHeight, 0.5f},
        {0, 0, 1920, 1080, 0.5f, M::MatchWidthOrHeight, 1.0f},
        {1920, 1080, 0, 0, 0.5f, M::MatchWidthOrHeight, 1.0f},
    };
    auto scaler = GameObject::Create("Canvas")->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + " match " +
                     std::to_string(c.match));
        scaler->SetReferenceResolution({c.refW, c.refH});
        scaler->SetMatchWidthOrHeight(c.match);
        scaler->SetScreenMatchMode(c.mode);
        const float scale = scaler->ComputeScale(c.screenW, c.screenH);
        EXPECT_TRUE(std::isfinite(scale));
        EXPECT_NEAR(scale, c.expected, 1e-5f);
    }
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize);
    scaler->SetScaleFactor(1.5f);
    EXPECT_EQ(scaler->ComputeScale(100, 100), 1.5f);
}

TEST_F(CanvasTest, ARootOverlayCanvasFitsTheScreenInCanvasUnits) {
    Screen::SetSize(2340, 1080);
    RectTransform* rect = MakeRect("Canvas");
    auto canvas = rect->GetGameObject()->AddComponent<Canvas>();
    auto scaler = rect->GetGameObject()->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({1920, 1080});
    scaler->SetMatchWidthOrHeight(1.0f);
    Engine::Step(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 1.0f);
    EXPECT_EQ(rect->GetRect().Size(), Vector2(2340, 1080));
    EXPECT_EQ(rect->Position(), Vector3(1170, 540, 0));

    Screen::SetSize(1170, 540);  // half the size: half the scale, same canvas size
    Engine::Step(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(canvas->ScaleFactor(), 0.5f);
    EXPECT_EQ(rect->GetRect().Size(), Vector2(2340, 1080));
    EXPECT_EQ(rect->LocalScale(), Vector3(0.5f, 0.5f, 0.5f));
    const auto corners = rect->GetWorldCorners();
    EXPECT_EQ(corners[0], Vector3(0, 0, 0));
    EXPECT_EQ(corners[2], Vector3(1170, 540, 0));

    // A nested canvas is no root and draws at its parent's order unless it overrides.
    RectTransform* inner = MakeRect("inner", rect);
    auto nested = inner->GetGameObject()->AddComponent<Canvas>();
    canvas->SetSortingOrder(3);
    nested->SetSortingOrder(9);
    EXPECT_FALSE(nested->IsRootCanvas());
    EXPECT_EQ(nested->RootCanvas(), canvas.get());
    EXPECT_EQ(nested->EffectiveSortingOrder(), 3);
    nested->SetOverrideSorting(true);
    EXPECT_EQ(nested->EffectiveSortingOrder(), 9);
}

TEST_F(CanvasTest, ACameraCanvasFillsTheCamerasView) {
    Screen::SetSize(800, 600);
    auto camGo = GameObject::Create("Main Camera");
    auto camera = camGo->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(3.0f);
    camGo->GetTransform()->SetPosition({0, 0, -10});
    RectTransform* rect = MakeRect("Canvas");
    auto canvas = rect->GetGameObject()->AddComponent<Canvas>();
    canvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(camera.get());
    canvas->SetPlaneDistance(5.0f);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(rect->Position(), Vector3(0, 0, -5));
    const auto corners = rect->GetWorldCorners();
    // 600 pixels cover the camera's 6 units.
    EXPECT_NEAR(corners[2].y, 3.0f, 1e-4f);
    EXPECT_NEAR(corners[2].x, 4.0f, 1e-4f);
    const Vector3 screen = camera->WorldToScreenPoint(corners[2]);
    EXPECT_NEAR(screen.x, 800.0f, 1e-3f);
    EXPECT_NEAR(screen.y, 600.0f, 1e-3f);
    EXPECT_NEAR(screen.z, 5.0f, 1e-4f);
    Vector2 local;
    ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*rect, {400, 300},
                                                                         camera.get(), local));
    EXPECT_NEAR(local.x, 0.0f, 1e-3f);
    EXPECT_NEAR(local.y, 0.0f, 1e-3f);
    EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*rect, {799, 1}, camera.get()));
}

TEST_F(CanvasTest, APerspectiveCameraConvertsPointsBothWays) {
    Screen::SetSize(1000, 500);
    auto camera = GameObject::Create("cam")->AddComponent<Camera>();
    camera->SetFieldOfView(90.0f);
    const Vector3 world{2.0f, 1.0f, 4.0f};
    const Vector3 viewport = camera->WorldToViewportPoint(world);
    // At distance 4 the view is 8 high and 16 wide.
    EXPECT_NEAR(viewport.x, 0.5f + 2.0f / 16.0f, 1e-5f);
    EXPECT_NEAR(viewport.y, 0.5f + 1.0f / 8.0f, 1e-5f);
    EXPECT_NEAR(viewport.z, 4.0f, 1e-5f);
    const Vector3 back = camera->ScreenToWorldPoint(camera->WorldToScreenPoint(world));
    EXPECT_NEAR((back - world).Magnitude(), 0.0f, 1e-4f);
    const Ray ray = camera->ScreenPointToRay({500, 250, 0});
    EXPECT_NEAR(ray.direction.z, 1.0f, 1e-5f);
}

// A graphic whose mesh is one quad, counting its builds.
class Quad : public MaskableGraphic {};

// Moves every vertex up by 10.
class Lift : public BaseMeshEffect {
public:
    void ModifyMesh(VertexHelper& vh) override {
        for (int i = 0; i < vh.CurrentVertCount(); ++i) {
            UIVertex v;
            vh.PopulateUIVertex(v, i);
            v.position.y += 10.0f;
            vh.SetUIVertex(v, i);
        }
    }
};

class GraphicTest : public UiTest {};

TEST_F(GraphicTest, MeshesAreBuiltOnceWhenDirtyAndIdleFramesRebuildNothing) {
    Canvas* canvas = MakeCanvas();
    std::vector<Quad*> quads;
    for (int i = 0; i < 50; ++i) {
        RectTransform* r = MakeRect("q" + std::to_string(i), canvas->GetTransform());
        quads.push_back(r->GetGameObject()->AddComponent<Quad>().get());
    }
    Engine::Step(1.0f / 30.0f);
    for (Quad* q : quads) {
        EXPECT_EQ(q->GeometryRebuildCount(), 1u);
        ASSERT_EQ(q->Mesh().vertices.size(), 4u);
        EXPECT_EQ(q->Mesh().indices, (std::vector<std::int32_t>{0, 1, 2, 2, 3, 0}));
    }
    const auto rebuilds = CanvasUpdateRegistry::GraphicRebuildCount();
    Engine::Step(1.0f / 30.0f);
    Engine::Step(1.0f / 30.0f);
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), rebuilds);

    quads[7]->SetColor(Color::Red());
    quads[7]->SetColor(Color::Red());  // queued once
    Engine::Step(1.0f / 30.0f);
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), rebuilds + 1);
    EXPECT_EQ(quads[7]->GeometryRebuildCount(), 2u);
    EXPECT_EQ(quads[8]->GeometryRebuildCount(), 1u);
    EXPECT_EQ(quads[7]->Mesh().vertices[0].color, Color32(255, 0, 0, 255));

    // A resize rebuilds the resized one only.
    quads[3]->GetRectTransform()->SetSizeDelta({10, 20});
    Engine::Step(1.0f / 30.0f);
    EXPECT_EQ(quads[3]->GeometryRebuildCount(), 2u);
    EXPECT_EQ(quads[3]->Mesh().vertices[2].position, Vector3(5, 10, 0));
    EXPECT_EQ(quads[4]->GeometryRebuildCount(), 1u);
}

TEST_F(GraphicTest, AGraphicTakenOffTheQueueAndQueuedAgainIsRebuiltOnce) {
    Canvas* canvas = MakeCanvas();
    std::vector<Quad*> quads;
    for (int i = 0; i < 3; ++i) {
        RectTransform* r = MakeRect("q" + std::to_string(i), canvas->GetTransform());
        quads.push_back(r->GetGameObject()->AddComponent<Quad>().get());
    }
    Canvas::ForceUpdateCanvases();
    const auto rebuilds = CanvasUpdateRegistry::GraphicRebuildCount();
    quads[0]->SetColor(Color::Red());
    quads[1]->SetColor(Color::Red());
    quads[1]->SetEnabled(false);  // off the queue
    quads[1]->SetEnabled(true);   // on it again, behind the others
    quads[2]->SetColor(Color::Red());
    quads[1]->SetColor(Color::Blue());
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(CanvasUpdateRegistry::GraphicRebuildCount(), rebuilds + 3);
    for (Quad* q : quads) {
        EXPECT_EQ(q->GeometryRebuildCount(), 2u);
    }
    EXPECT_EQ(quads[1]->Mesh().vertices[0].color, Color32(0, 0, 255, 255));
}

TEST_F(GraphicTest, MeshEffectsRewriteTheMeshAndRebuildItWhenToggled) {
    Canvas* canvas = MakeCanvas();
    RectTransform* r = MakeRect("q", canvas->GetTransform());
    auto quad = r->GetGameObject()->AddComponent<Quad>();
    auto lift = r->GetGameObject()->AddComponent<Lift>();
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(quad->Mesh().vertices[0].position, Vector3(-50, -40, 0));
    lift->SetEnabled(false);
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(quad->Mesh().vertices[0].position, Vector3(-50, -50, 0));
}

TEST_F(GraphicTest, RaycastsHitTheRectangleLessItsPadding) {
    Canvas* canvas = MakeCanvas();  // 1920 x 1080, pixels = canvas units
    RectTransform* r = MakeRect("q", canvas->GetTransform());
    r->SetSizeDelta({100, 100});
    auto quad = r->GetGameObject()->AddComponent<Quad>();
    EXPECT_TRUE(quad->Raycast({960, 540}, nullptr));
    EXPECT_TRUE(quad->Raycast({1009, 589}, nullptr));
    EXPECT_FALSE(quad->Raycast({1011, 540}, nullptr));
    quad->SetRaycastPadding({0, 0, 20, 0});
    EXPECT_FALSE(quad->Raycast({1000, 540}, nullptr));
    quad->SetEnabled(false);
    EXPECT_FALSE(quad->Raycast({960, 540}, nullptr));
}

// A layout element that records when the layout system calls it.
class JournalElement : public UIBehaviour, public ILayoutElement {
public:
    std::vector<std::string>* journal = nullptr;
    std::function<void()> onSetHorizontal;

    void CalculateLayoutInputHorizontal() override { Note("inH"); }
    void CalculateLayoutInputVertical() override { Note("inV"); }
    float MinWidth() const override { return 0; }
    float PreferredWidth() const override { return 0; }
    float FlexibleWidth() const override { return 0; }
    float MinHeight() const override { return 0; }
    float PreferredHeight() const override { return 0; }
    float FlexibleHeight() const override { return 0; }
    int LayoutPriority() const override { return 0; }

protected:
    void SetH() {
        Note("setH");
        // A copy runs, so the callable may replace or clear itself while it runs.
        if (auto hook = onSetHorizontal) {
            hook();
        }
    }
    void Note(const char* what) { journal->push_back(GetGameObject()->Name() + "." + what); }
};

class Journal : public JournalElement, public ILayoutController {
public:
    void SetLayoutHorizontal() override { SetH(); }
    void SetLayoutVertical() override { Note("setV"); }
};

class Group : public JournalElement, public ILayoutGroup {
public:
    void SetLayoutHorizontal() override { SetH(); }
    void SetLayoutVertical() override { Note("setV"); }
};

TEST_F(GraphicTest, LayoutRunsInputsBottomUpAndControlTopDownPerAxisOncePerRoot) {
    std::vector<std::string> journal;
    Canvas* canvas = MakeCanvas();
    RectTransform* root = MakeRect("root", canvas->GetTransform());
    auto group = root->GetGameObject()->AddComponent<Group>();
    group->journal = &journal;
    RectTransform* leaf = MakeRect("leaf", root);
    auto element = leaf->GetGameObject()->AddComponent<Journal>();
    element->journal = &journal;

    LayoutRebuilder::MarkLayoutForRebuild(*leaf);  // the root above is queued
    LayoutRebuilder::MarkLayoutForRebuild(*root);  // the same root: once
    Canvas::ForceUpdateCanvases();
    EXPECT_EQ(journal,
              (std::vector<std::string>{"leaf.inH", "root.inH", "root.setH", "leaf.setH",
                                        "leaf.inV", "root.inV", "root.setV", "leaf.setV"}));
    journal.clear();
    Canvas::ForceUpdateCanvases();
    EXPECT_TRUE(journal.empty());

    // Marking from inside a layout pass is refused; an immediate rebuild of a subtree is fine.
    bool wasRebuilding = false;
    bool first = true;  // the callback must not reset itself: it would free its own captures
    element->onSetHorizontal = [&] {
        if (!first) {
            return;
        }
        first = false;
        wasRebuilding = CanvasUpdateRegistry::IsRebuildingLayout();
        RectTransform* target = leaf;        // the closure and its captures go on the next line
        element->onSetHorizontal = nullptr;  // (a nested pass must not come back here)
        LayoutRebuilder::MarkLayoutForRebuild(*target);
        LayoutRebuilder::ForceRebuildLayoutImmediate(*target);
    };
    LayoutRebuilder::MarkLayoutForRebuild(*root);
    Canvas::ForceUpdateCanvases();
    EXPECT_TRUE(wasRebuilding);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "leaf.setH"), 2);
    journal.clear();
    Canvas::ForceUpdateCanvases();
    EXPECT_TRUE(journal.empty());
}

TEST_F(GraphicTest, VertexHelperChecksIndicesAndStreamsTriangles) {
    VertexHelper vh;
    UIVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i].position = {static_cast<float>(i), 0, 0};
    }
    vh.AddUIVertexQuad(quad);
    EXPECT_EQ(vh.CurrentVertCount(), 4);
    EXPECT_EQ(vh.CurrentIndexCount(), 6);
    EXPECT_THROW(vh.AddTriangle(0, 1, 4), ArgumentError);
    UIVertex v;
    EXPECT_THROW(vh.PopulateUIVertex(v, -1), ArgumentError);
    std::vector<UIVertex> stream;
    vh.GetUIVertexStream(stream);
    ASSERT_EQ(stream.size(), 6u);
    EXPECT_EQ(stream[3].position.x, 2.0f);
    vh.Clear();
    vh.AddUIVertexTriangleStream(stream);
    EXPECT_EQ(vh.CurrentVertCount(), 6);
    EXPECT_THROW(vh.AddUIVertexStream(stream, {0, 1}), ArgumentError);
}

}  // namespace
}  // namespace engine::test

#include "engine/ui/GraphicRaycaster.h"

namespace engine::test {
namespace {

TEST_F(GraphicTest, TheRaycasterListsItsCanvasGraphicsUnderAPointTopmostFirst) {
    Canvas* canvas = MakeCanvas();
    auto raycaster = canvas->GetGameObject()->AddComponent<GraphicRaycaster>();
    RectTransform* back = MakeRect("back", canvas->GetTransform());
    back->SetSizeDelta({400, 400});
    auto backQuad = back->GetGameObject()->AddComponent<Quad>();
    RectTransform* child = MakeRect("child", back);
    auto childQuad = child->GetGameObject()->AddComponent<Quad>();
    RectTransform* front = MakeRect("front", canvas->GetTransform());
    auto frontQuad = front->GetGameObject()->AddComponent<Quad>();
    RectTransform* off = MakeRect("off", canvas->GetTransform());
    auto offQuad = off->GetGameObject()->AddComponent<Quad>();
    offQuad->SetRaycastTarget(false);
    // A nested canvas's graphics belong to that canvas.
    RectTransform* nested = MakeRect("nested", canvas->GetTransform());
    nested->GetGameObject()->AddComponent<Canvas>();
    RectTransform* inNested = MakeRect("inNested", nested);
    inNested->GetGameObject()->AddComponent<Quad>();

    std::vector<Graphic*> hits;
    raycaster->Raycast({960, 540}, hits);
    EXPECT_EQ(hits, (std::vector<Graphic*>{frontQuad.get(), childQuad.get(), backQuad.get()}));
    raycaster->Raycast({960 + 150, 540}, hits);  // only the large back quad
    EXPECT_EQ(hits, (std::vector<Graphic*>{backQuad.get()}));
    front->GetGameObject()->SetActive(false);
    raycaster->Raycast({960, 540}, hits);
    EXPECT_EQ(hits.front(), childQuad.get());
    EXPECT_EQ(raycaster->EventCamera(), nullptr);
}

}  // namespace
}  // namespace engine::test
