#include "engine/ui/RectTransform.h"

#include <gtest/gtest.h>

#include <vector>

#include "UiTestSupport.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/UiComponents.h"

namespace engine::test {
namespace {

class RectTransformTest : public UiTest {
protected:
    // A 400 x 200 parent rectangle with its pivot at the lower-left corner.
    RectTransform* Parent() {
        RectTransform* parent = MakeRect("parent");
        parent->SetPivot({0.0f, 0.0f});
        parent->SetSizeDelta({400.0f, 200.0f});
        return parent;
    }
};

struct LayoutCase {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    Rect rect;              // in the child's local coordinates
    Vector2 localPosition;  // in the parent's
};

TEST_F(RectTransformTest, AnchorsPivotAndSizeGiveTheRectangleAndThePosition) {
    const LayoutCase cases[] = {
        {"centred fixed size",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {100, 50},
         {0, 0},
         {-50, -25, 100, 50},
         {200, 100}},
        {"stretched",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {0, 0},
         {-200, -100, 400, 200},
         {200, 100}},
        {"stretched with margins",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {-20, -10},
         {0, 0},
         {-190, -95, 380, 190},
         {200, 100}},
        {"top-right corner",
         {1, 1},
         {1, 1},
         {1, 1},
         {80, 40},
         {-5, -5},
         {-80, -40, 80, 40},
         {395, 195}},
        {"horizontal band",
         {0, 0.25f},
         {1, 0.75f},
         {0, 0},
         {0, 0},
         {10, 0},
         {0, 0, 400, 100},
         {10, 50}},
        {"pivot outside", {0, 0}, {0, 0}, {2, -1}, {10, 10}, {0, 0}, {-20, 10, 10, 10}, {0, 0}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Engine::Reset();
        RectTransform* parent = Parent();
        RectTransform* child = MakeRect("child", parent);
        child->SetAnchorMin(c.anchorMin);
        child->SetAnchorMax(c.anchorMax);
        child->SetPivot(c.pivot);
        child->SetSizeDelta(c.sizeDelta);
        child->SetAnchoredPosition(c.anchoredPosition);
        EXPECT_EQ(child->GetRect(), c.rect)
            << child->GetRect().x << " " << child->GetRect().y << " " << child->GetRect().width
            << " " << child->GetRect().height;
        EXPECT_EQ(Vector2(child->LocalPosition().x, child->LocalPosition().y), c.localPosition);
    }
}

TEST_F(RectTransformTest, AChildAnchoredToAnEdgeFollowsItsParentsResize) {
    RectTransform* parent = Parent();
    RectTransform* child = MakeRect("child", parent);
    child->SetAnchorMin({1, 0});
    child->SetAnchorMax({1, 1});
    child->SetPivot({1, 0.5f});
    child->SetSizeDelta({50, -20});
    EXPECT_EQ(child->LocalPosition().x, 400.0f);
    EXPECT_FLOAT_EQ(child->GetRect().height, 180.0f);
    parent->SetSizeDelta({600, 300});
    EXPECT_EQ(child->LocalPosition().x, 600.0f);
    EXPECT_FLOAT_EQ(child->GetRect().height, 280.0f);
    EXPECT_EQ(child->AnchoredPosition(), Vector2(0, 0));
    // Setting the local position sets the anchored position.
    child->SetLocalPosition({590, 150, 3});
    EXPECT_EQ(child->AnchoredPosition(), Vector2(-10, 0));
    EXPECT_EQ(child->AnchoredPosition3D(), Vector3(-10, 0, 3));
}

TEST_F(RectTransformTest, OffsetsAndEdgeInsetsMoveTheCornersTheyName) {
    RectTransform* parent = Parent();
    RectTransform* child = MakeRect("child", parent);
    child->SetAnchorMin({0, 0});
    child->SetAnchorMax({1, 1});
    child->SetOffsetMin({10, 20});
    child->SetOffsetMax({-30, -40});
    EXPECT_EQ(child->GetRect().Size(), Vector2(360, 140));
    EXPECT_EQ(child->OffsetMin(), Vector2(10, 20));
    EXPECT_EQ(child->OffsetMax(), Vector2(-30, -40));
    const auto corners = child->GetWorldCorners();
    EXPECT_EQ(corners[0], Vector3(10, 20, 0));
    EXPECT_EQ(corners[2], Vector3(370, 160, 0));

    child->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Right, 15, 60);
    EXPECT_EQ(child->GetWorldCorners()[3].x, 385.0f);
    EXPECT_FLOAT_EQ(child->GetRect().width, 60.0f);
    child->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 50);
    EXPECT_FLOAT_EQ(child->GetRect().height, 50.0f);
}

TEST_F(RectTransformTest, SetParentKeepsLocalValuesOrTheWorldPlacement) {
    RectTransform* a = Parent();
    RectTransform* b = MakeRect("b");
    b->SetPivot({0, 0});
    b->SetSizeDelta({100, 100});
    b->SetPosition({1000, 0, 0});
    RectTransform* child = MakeRect("child", a);
    child->SetAnchorMin({0, 0});
    child->SetAnchorMax({0, 0});
    child->SetAnchoredPosition({30, 40});

    child->SetParent(b, false);  // local values kept: same anchored position in b
    EXPECT_EQ(child->AnchoredPosition(), Vector2(30, 40));
    EXPECT_EQ(child->Position(), Vector3(1030, 40, 0));

    child->SetParent(a, true);  // the world position stays
    EXPECT_EQ(child->Position(), Vector3(1030, 40, 0));
    EXPECT_EQ(child->AnchoredPosition(), Vector2(1030, 40));
}

// Counts the dimension callbacks of its object.
class DimensionProbe : public UIBehaviour {
public:
    int calls = 0;

protected:
    void OnRectTransformDimensionsChange() override { ++calls; }
};

TEST_F(RectTransformTest, OnlyARealChangeNotifiesAndItReachesTheChildren) {
    RectTransform* parent = Parent();
    RectTransform* child = MakeRect("child", parent);
    child->SetAnchorMin({0, 0});
    child->SetAnchorMax({1, 1});
    auto parentProbe = parent->GetGameObject()->AddComponent<DimensionProbe>();
    auto childProbe = child->GetGameObject()->AddComponent<DimensionProbe>();
    int listened = 0;
    const int id = child->AddDimensionsChangedListener([&](RectTransform&) { ++listened; });

    parent->SetSizeDelta({400, 200});  // unchanged
    child->SetAnchoredPosition({0, 0});
    EXPECT_EQ(parentProbe->calls, 0);
    EXPECT_EQ(childProbe->calls, 0);

    parent->SetSizeDelta({500, 200});
    EXPECT_EQ(parentProbe->calls, 1);
    EXPECT_EQ(childProbe->calls, 1);  // stretched with its parent
    EXPECT_EQ(listened, 1);

    child->SetAnchoredPosition({5, 5});  // moves, same rectangle: no dimension change
    EXPECT_EQ(childProbe->calls, 1);
    child->RemoveDimensionsChangedListener(id);
    child->SetSizeDelta({-10, 0});
    EXPECT_EQ(childProbe->calls, 2);
    EXPECT_EQ(listened, 1);
}

TEST_F(RectTransformTest, ReplacingAPlainTransformKeepsThePlacementAndUpdatesChildren) {
    auto go = GameObject::Create("plain");
    go->GetTransform()->SetLocalPosition({7, 8, 9});
    auto childGo = GameObject::Create("child", go->GetTransform());
    auto* child = childGo->AddComponent<RectTransform>().get();
    child->SetAnchorMin({1, 1});
    child->SetAnchorMax({1, 1});
    EXPECT_EQ(child->LocalPosition(), Vector3(0, 0, 0));  // a plain parent is an empty rectangle
    auto* rect = go->AddComponent<RectTransform>().get();
    EXPECT_EQ(rect->LocalPosition(), Vector3(7, 8, 9));
    EXPECT_EQ(rect->AnchoredPosition(), Vector2(7, 8));
    EXPECT_EQ(child->GetParent(), rect);
    EXPECT_EQ(child->LocalPosition(), Vector3(50, 50, 0));  // the parent's top-right corner
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

TEST_F(RectTransformTest, TemplatesPlaceRectanglesWithTheirFields) {
    RegisterUiComponentTypes();
    const char* json = R"({
      "template": 1,
      "root": {
        "components": [
          { "type": "RectTransform", "fields": { "pivot": [0, 0], "sizeDelta": [400, 200] } },
          { "type": "Canvas", "fields": { "sortingOrder": 4 } }
        ],
        "children": [
          { "name": "Bar", "components": [
            { "type": "RectTransform", "fields": {
                "anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0.5, 1],
                "sizeDelta": [-20, 30], "anchoredPosition": [0, -10] } } ] }
        ]
      }
    })";
    auto tmpl = GameObjectTemplate::Parse("Panel", json, "Panel.template", {});
    auto copy = Instantiate(tmpl);
    auto* bar = dynamic_cast<RectTransform*>(copy->GetTransform()->Find("Bar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetRect().Size(), Vector2(380, 30));
    EXPECT_EQ(bar->GetWorldCorners()[1], Vector3(10, 190, 0));  // top-left
    EXPECT_EQ(copy->GetComponent<Canvas>()->SortingOrder(), 4);
}

TEST_F(RectTransformTest, RelativeBoundsSpanTheActiveRectanglesBelowAChild) {
    RectTransform* root = MakeRect("root");
    root->SetSizeDelta({400, 200});
    RectTransform* child = MakeRect("child", root);
    child->SetSizeDelta({100, 50});
    child->SetAnchoredPosition({50, 20});  // x 0 … 100, y -5 … 45 in the root
    RectTransform* corner = MakeRect("corner", child);
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetSizeDelta({20, 20});
    corner->SetAnchoredPosition({10, 10});  // centred 10 beyond the child's top right
    RectTransform* hidden = MakeRect("hidden", child);
    hidden->SetSizeDelta({1000, 1000});
    hidden->GetGameObject()->SetActive(false);

    Bounds b = RectTransformUtility::CalculateRelativeRectTransformBounds(*root, *child);
    EXPECT_EQ(b.Min(), Vector3(0, -5, 0));
    EXPECT_EQ(b.Max(), Vector3(120, 65, 0));
    b = RectTransformUtility::CalculateRelativeRectTransformBounds(*child);
    EXPECT_EQ(b.Min(), Vector3(-50, -25, 0));
    EXPECT_EQ(b.Max(), Vector3(70, 45, 0));

    root->SetLocalScale({2, 2, 1});  // the root's own scale does not count in its space
    child->SetLocalScale({0.5f, 0.5f, 1});
    b = RectTransformUtility::CalculateRelativeRectTransformBounds(*root, *child);
    EXPECT_EQ(b.Min(), Vector3(25, 7.5f, 0));
    EXPECT_EQ(b.Max(), Vector3(85, 42.5f, 0));

    child->GetGameObject()->SetActive(false);
    EXPECT_EQ(RectTransformUtility::CalculateRelativeRectTransformBounds(*root, *child), Bounds());
}

}  // namespace
}  // namespace engine::test
