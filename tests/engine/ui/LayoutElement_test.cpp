#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace engine::test {
namespace {

// A layout element with values of its own (as a graphic reports them).
class FixedElement : public UIBehaviour, public ILayoutElement {
public:
    float minWidth = -1, preferredWidth = -1, flexibleWidth = -1;
    float minHeight = -1, preferredHeight = -1, flexibleHeight = -1;
    int priority = 0;

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return minWidth; }
    float PreferredWidth() const override { return preferredWidth; }
    float FlexibleWidth() const override { return flexibleWidth; }
    float MinHeight() const override { return minHeight; }
    float PreferredHeight() const override { return preferredHeight; }
    float FlexibleHeight() const override { return flexibleHeight; }
    int LayoutPriority() const override { return priority; }
};

class LayoutElementTest : public LayoutTest {};

struct Answer {
    float minWidth = -1;
    float preferredWidth = -1;
    int priority = 0;
    bool enabled = true;
};

struct PriorityCase {
    const char* what;
    std::vector<Answer> elements;
    float preferredWidth;
    int source;  // index of the element that answers the preferred width, -1 for none
};

TEST_F(LayoutElementTest, TheHighestPriorityAnswersAndTheLargestAmongEquals) {
    const PriorityCase cases[] = {
        {"no element: the default", {}, 0, -1},
        {"one element", {{.preferredWidth = 30}}, 30, 0},
        {"equal priorities: the largest", {{.preferredWidth = 30}, {.preferredWidth = 50}}, 50, 1},
        {"a higher priority wins with less",
         {{.preferredWidth = 50}, {.preferredWidth = 20, .priority = 1}},
         20,
         1},
        {"an answer below 0 is none",
         {{.preferredWidth = 50}, {.preferredWidth = -1, .priority = 1}},
         50,
         0},
        {"a disabled element is not asked",
         {{.preferredWidth = 10, .priority = 2, .enabled = false}, {.preferredWidth = 50}},
         50,
         1},
        {"a negative priority answers when alone", {{.preferredWidth = 5, .priority = -1}}, 5, 0},
        {"the preferred size is at least the min size",
         {{.minWidth = 40, .preferredWidth = 30}},
         40,
         0},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RectTransform* rect = Panel("item", {10, 10});
        std::vector<FixedElement*> elements;
        for (const Answer& a : c.elements) {
            auto e = rect->GetGameObject()->AddComponent<FixedElement>();
            e->minWidth = a.minWidth;
            e->preferredWidth = a.preferredWidth;
            e->priority = a.priority;
            e->SetEnabled(a.enabled);
            elements.push_back(e.get());
        }
        EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*rect), c.preferredWidth);
        ILayoutElement* source = nullptr;
        LayoutUtility::GetLayoutProperty(*rect, &ILayoutElement::PreferredWidth, 0, &source);
        EXPECT_EQ(source, c.source < 0 ? nullptr : elements[static_cast<std::size_t>(c.source)]);
        EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(*rect), 0) << "nobody answers: 0";
    }
}

TEST_F(LayoutElementTest, ALayoutElementOverridesWhatTheObjectReports) {
    RectTransform* group = Panel("group", {400, 100});
    auto row = group->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    row->SetChildForceExpandWidth(false);
    RectTransform* a = MakeRect("a", group);
    auto graphic = a->GetGameObject()->AddComponent<FixedElement>();
    graphic->preferredWidth = 80;
    graphic->minHeight = 10;
    auto element = a->GetGameObject()->AddComponent<LayoutElement>();
    RectTransform* b = Item(group, "b", {-1, 40, -1}, {});
    Layout();
    EXPECT_EQ(InParent(*a), (Box{0, 0, 80, 100})) << "an unset LayoutElement leaves the 80";
    EXPECT_EQ(InParent(*b), (Box{80, 0, 40, 100}));

    element->SetPreferredWidth(50);  // priority 1 beats the graphic's 0
    Layout();
    EXPECT_EQ(InParent(*a), (Box{0, 0, 50, 100}));
    EXPECT_EQ(InParent(*b), (Box{50, 0, 40, 100}));
    EXPECT_FLOAT_EQ(LayoutUtility::GetMinHeight(*a), 10) << "unset values still come through";

    element->SetLayoutPriority(-1);
    Layout();
    EXPECT_EQ(InParent(*a), (Box{0, 0, 80, 100}));
    element->SetEnabled(false);
    element->SetLayoutPriority(1);
    Layout();
    EXPECT_EQ(InParent(*a), (Box{0, 0, 80, 100})) << "disabled";
}

// A vertical group that fits itself: padding 10, spacing 5; A is min 10 / preferred 40
// wide and min 20 / preferred 50 high, B min 30 / 60 wide and min 30 / 100 high.
struct FitCase {
    const char* what;
    ContentSizeFitter::FitMode horizontal;
    ContentSizeFitter::FitMode vertical;
    Vector2 size;
    DrivenTransformProperties claimed;
};

TEST_F(LayoutElementTest, AContentSizeFitterSizesItsRectangleFromItsLayoutValues) {
    using F = ContentSizeFitter::FitMode;
    using D = DrivenTransformProperties;
    const FitCase cases[] = {
        {"preferred size", F::PreferredSize, F::PreferredSize, {80, 175}, D::SizeDelta},
        {"min size", F::MinSize, F::MinSize, {50, 75}, D::SizeDelta},
        {"width only", F::PreferredSize, F::Unconstrained, {80, 300}, D::SizeDeltaX},
        {"height only, min", F::Unconstrained, F::MinSize, {300, 75}, D::SizeDeltaY},
        {"neither", F::Unconstrained, F::Unconstrained, {300, 300}, D::None},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RectTransform* rect = Panel("panel", {300, 300});
        rect->SetPivot({0.5f, 1});
        const Vector3 topBefore = rect->GetWorldCorners()[1];
        auto group = rect->GetGameObject()->AddComponent<VerticalLayoutGroup>();
        group->SetPadding({10, 10, 10, 10});
        group->SetSpacing(5);
        auto fitter = rect->GetGameObject()->AddComponent<ContentSizeFitter>();
        fitter->SetHorizontalFit(c.horizontal);
        fitter->SetVerticalFit(c.vertical);
        RectTransform* a = Item(rect, "a", {10, 40, -1}, {20, 50, -1});
        RectTransform* b = Item(rect, "b", {30, 60, -1}, {30, 100, -1});
        Layout();
        EXPECT_EQ(rect->GetRect().Size(), c.size);
        EXPECT_EQ(rect->GetWorldCorners()[1].y, topBefore.y) << "the pivot stays";
        EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*rect), c.claimed);
        // The group places the children in the fitted rectangle.
        if (c.vertical == F::PreferredSize) {
            EXPECT_EQ(InParent(*a), (Box{10, 10, c.size.x - 20, 50}));
            EXPECT_EQ(InParent(*b), (Box{10, 65, c.size.x - 20, 100}));
        }
        fitter->SetEnabled(false);
        EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*rect), D::None);
    }
}

TEST_F(LayoutElementTest, AFittedGridMeasuresItsRowsAtTheFittedWidth) {
    RectTransform* rect = Panel("grid", {1000, 10});
    auto grid = rect->GetGameObject()->AddComponent<GridLayoutGroup>();
    grid->SetCellSize({100, 50});
    grid->SetSpacing({10, 5});
    grid->SetPadding({10, 10, 10, 10});
    auto fitter = rect->GetGameObject()->AddComponent<ContentSizeFitter>();
    fitter->SetHorizontalFit(ContentSizeFitter::FitMode::PreferredSize);
    fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    for (int i = 0; i < 5; ++i) {
        MakeRect("cell" + std::to_string(i), rect);
    }
    Layout();
    // ceil(sqrt 5) = 3 columns: 340 wide; at 340, 3 columns fit: 2 rows, 125 high.
    EXPECT_EQ(rect->GetRect().Size(), Vector2(340, 125));
}

TEST_F(LayoutElementTest, DriversClaimWhatTheySetAndReleaseItWhenDisabled) {
    using D = DrivenTransformProperties;
    RectTransform* group = Panel("group", {400, 100});
    auto row = group->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    RectTransform* a = Item(group, "a", {-1, 50, -1}, {});
    Layout();
    EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*a),
              D::Anchors | D::AnchoredPosition | D::SizeDelta);
    const auto claims = DrivenRectTransformTracker::Claims(*a);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].driver.get(), row.get());
    EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*group), D::None);

    row->SetChildControlWidth(false);
    Layout();
    EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*a),
              D::Anchors | D::AnchoredPosition | D::SizeDeltaY)
        << "its own width is no longer driven";

    row->SetEnabled(false);
    EXPECT_EQ(DrivenRectTransformTracker::DrivenProperties(*a), D::None);
    EXPECT_TRUE(DrivenRectTransformTracker::Claims(*a).empty());
}

TEST_F(LayoutElementTest, TemplatesSetTheLayoutComponentsFields) {
    RegisterUiComponentTypes();
    const char* json = R"({
      "template": 1,
      "root": {
        "components": [
          { "type": "RectTransform", "fields": { "sizeDelta": [400, 300] } },
          { "type": "VerticalLayoutGroup", "fields": {
              "padding": { "left": 10, "top": 20 }, "spacing": 5, "childAlignment": 1,
              "childForceExpandHeight": false, "reverseArrangement": true } },
          { "type": "ContentSizeFitter", "fields": { "verticalFit": 2 } }
        ],
        "children": [
          { "name": "Row", "components": [
            { "type": "RectTransform" },
            { "type": "HorizontalLayoutGroup", "fields": {
                "padding": [1, 2, 3, 4], "childControlWidth": false, "childScaleHeight": true } },
            { "type": "LayoutElement", "fields": { "preferredHeight": 40, "layoutPriority": 2 } } ] },
          { "name": "Grid", "components": [
            { "type": "RectTransform" },
            { "type": "GridLayoutGroup", "fields": {
                "cellSize": [30, 20], "spacing": [2, 3], "startCorner": 3, "startAxis": 1,
                "constraint": 1, "constraintCount": 4 } },
            { "type": "LayoutElement", "fields": { "ignoreLayout": true, "minWidth": 7,
                "flexibleWidth": 2, "preferredWidth": 8, "minHeight": 9,
                "flexibleHeight": 3 } } ] }
        ]
      }
    })";
    auto copy = Instantiate(GameObjectTemplate::Parse("Panel", json, "Panel.template", {}));
    copy->GetTransform()->SetParent(canvas->GetTransform(), false);
    auto column = copy->GetComponent<VerticalLayoutGroup>();
    EXPECT_EQ(column->Padding(), (RectOffset{10, 0, 20, 0}));
    EXPECT_EQ(column->Spacing(), 5);
    EXPECT_EQ(column->ChildAlignment(), TextAnchor::UpperCenter);
    EXPECT_FALSE(column->ChildForceExpandHeight());
    EXPECT_TRUE(column->ReverseArrangement());
    EXPECT_EQ(copy->GetComponent<ContentSizeFitter>()->VerticalFit(),
              ContentSizeFitter::FitMode::PreferredSize);
    auto rowObject = copy->GetTransform()->Find("Row")->GetGameObject();
    auto row = rowObject->GetComponent<HorizontalLayoutGroup>();
    EXPECT_EQ(row->Padding(), (RectOffset{1, 2, 3, 4}));
    EXPECT_FALSE(row->ChildControlWidth());
    EXPECT_TRUE(row->ChildScaleHeight());
    EXPECT_EQ(rowObject->GetComponent<LayoutElement>()->LayoutPriority(), 2);
    auto gridObject = copy->GetTransform()->Find("Grid")->GetGameObject();
    auto grid = gridObject->GetComponent<GridLayoutGroup>();
    EXPECT_EQ(grid->CellSize(), Vector2(30, 20));
    EXPECT_EQ(grid->Spacing(), Vector2(2, 3));
    EXPECT_EQ(grid->StartCorner(), GridLayoutGroup::Corner::LowerRight);
    EXPECT_EQ(grid->StartAxis(), GridLayoutGroup::Axis::Vertical);
    EXPECT_EQ(grid->GetConstraint(), GridLayoutGroup::Constraint::FixedColumnCount);
    EXPECT_EQ(grid->ConstraintCount(), 4);
    auto element = gridObject->GetComponent<LayoutElement>();
    EXPECT_TRUE(element->IgnoreLayout());
    EXPECT_EQ(element->MinWidth(), 7);
    EXPECT_EQ(element->PreferredWidth(), 8);
    EXPECT_EQ(element->FlexibleWidth(), 2);
    EXPECT_EQ(element->MinHeight(), 9);
    EXPECT_EQ(element->FlexibleHeight(), 3);

    // The copy lays out: the row is the only child the column places, 20 below the top.
    Layout();
    auto* rowRect = dynamic_cast<RectTransform*>(rowObject->GetTransform());
    EXPECT_EQ(InParent(*rowRect), (Box{10, 20, 390, 40}));
    EXPECT_EQ(dynamic_cast<RectTransform*>(copy->GetTransform())->GetRect().height, 60);
}

TEST_F(LayoutElementTest, TemplateValuesThatDoNotFitAreRefused) {
    RegisterUiComponentTypes();
    const struct {
        const char* fields;
        const char* reason;
    } cases[] = {
        {R"("padding": [1, 2, 3])", "4 numbers"},
        {R"("padding": { "lft": 1 })", "unknown padding member 'lft'"},
        {R"("padding": [1.5, 0, 0, 0])", "padding left"},
        {R"("padding": "10")", "expected a padding"},
        {R"("childAlignment": 9)", "0 to 8"},
        {R"("childAlignment": -1)", "0 to 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string json =
            std::string(R"({"template": 1, "root": {"components": [{"type": "RectTransform"},
            {"type": "HorizontalLayoutGroup", "fields": {)") +
            c.fields + "}}]}}";
        auto tmpl = GameObjectTemplate::Parse("Bad", json, "Bad.template", {});
        try {
            Instantiate(tmpl);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace engine::test
