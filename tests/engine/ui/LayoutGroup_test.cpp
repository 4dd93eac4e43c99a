#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/LayoutUtility.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace engine::test {
namespace {

struct ItemSpec {
    Sizes width;
    Sizes height;
    Vector2 size{100, 100};  // its own size, for the axes the group does not size
    Vector2 scale{1, 1};
};

struct LineCase {
    const char* what;
    bool vertical = false;
    Vector2 groupSize{400, 200};
    RectOffset padding{10, 20, 5, 15};  // left, right, top, bottom
    float spacing = 10;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool controlWidth = true;
    bool controlHeight = true;
    bool expandWidth = false;
    bool expandHeight = false;
    bool scaleWidth = false;
    bool reverse = false;
    std::vector<ItemSpec> items;
    std::vector<Box> expected;
};

// A: min 20, preferred 50 wide, 40 high; B: min 30, preferred 100 wide, 60 high.
const std::vector<ItemSpec> ROW = {{{20, 50, -1}, {-1, 40, -1}}, {{30, 100, -1}, {-1, 60, -1}}};
// The same turned: A min 20, preferred 50 high, 40 wide; B min 30, preferred 100 high.
const std::vector<ItemSpec> COLUMN = {{{-1, 40, -1}, {20, 50, -1}}, {{-1, 60, -1}, {30, 100, -1}}};

class LayoutGroupTest : public LayoutTest {
protected:
    void RunLine(RectTransform* group, const LineCase& c);
};

void LayoutGroupTest::RunLine(RectTransform* group, const LineCase& c) {
    HorizontalOrVerticalLayoutGroup* g = nullptr;
    if (c.vertical) {
        g = group->GetGameObject()->AddComponent<VerticalLayoutGroup>().get();
    } else {
        g = group->GetGameObject()->AddComponent<HorizontalLayoutGroup>().get();
    }
    g->SetPadding(c.padding);
    g->SetSpacing(c.spacing);
    g->SetChildAlignment(c.alignment);
    g->SetChildControlWidth(c.controlWidth);
    g->SetChildControlHeight(c.controlHeight);
    g->SetChildForceExpandWidth(c.expandWidth);
    g->SetChildForceExpandHeight(c.expandHeight);
    g->SetChildScaleWidth(c.scaleWidth);
    g->SetReverseArrangement(c.reverse);
    std::vector<RectTransform*> items;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
        const ItemSpec& spec = c.items[i];
        RectTransform* item = Item(group, "item" + std::to_string(i), spec.width, spec.height);
        item->SetSizeDelta(spec.size);
        item->SetLocalScale({spec.scale.x, spec.scale.y, 1});
        items.push_back(item);
    }
    Layout();
    ASSERT_EQ(items.size(), c.expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(InParent(*items[i]), c.expected[i]) << "item " << i;
    }
}

TEST_F(LayoutGroupTest, LineGroupsSizeAndPlaceTheirChildren) {
    // Horizontal: padding 30 across, 20 down; the children's totals are min 90 and
    // preferred 190 wide; 400 leave a surplus of 210.
    const LineCase cases[] = {
        {.what = "preferred sizes, upper left",
         .items = ROW,
         .expected = {{10, 5, 50, 40}, {70, 5, 100, 60}}},
        {.what = "surplus split by the alignment, middle centre",
         .alignment = TextAnchor::MiddleCenter,
         .items = ROW,
         .expected = {{115, 75, 50, 40}, {175, 65, 100, 60}}},
        {.what = "lower right: flush with the padding",
         .alignment = TextAnchor::LowerRight,
         .items = ROW,
         .expected = {{220, 145, 50, 40}, {280, 125, 100, 60}}},
        {.what = "force-expanded width shares the surplus equally",
         .expandWidth = true,
         .items = ROW,
         .expected = {{10, 5, 155, 40}, {175, 5, 205, 60}}},
        {.what = "force-expanded height fills the inner height",
         .expandHeight = true,
         .items = ROW,
         .expected = {{10, 5, 50, 180}, {70, 5, 100, 180}}},
        {.what = "flexible sizes share the surplus 1 : 3",
         .items = {{{20, 50, 1}, {-1, 40, -1}}, {{30, 100, 3}, {-1, 60, -1}}},
         .expected = {{10, 5, 102.5f, 40}, {122.5f, 5, 257.5f, 60}}},
        {.what = "a flexible child fills the cross axis",
         .items = {{{20, 50, -1}, {-1, 40, 1}}, {{30, 100, -1}, {-1, 60, -1}}},
         .expected = {{10, 5, 50, 180}, {70, 5, 100, 60}}},
        {.what = "between the min and the preferred totals: 60 % of the way",
         .groupSize = {150, 200},
         .items = ROW,
         .expected = {{10, 5, 38, 40}, {58, 5, 72, 60}}},
        {.what = "less than the min total: min sizes, overflowing",
         .groupSize = {60, 200},
         .items = ROW,
         .expected = {{10, 5, 20, 40}, {40, 5, 30, 60}}},
        {.what = "a min height beyond the room wins over it, middle aligned",
         .groupSize = {400, 30},
         .alignment = TextAnchor::MiddleLeft,
         .items = {{{20, 50, -1}, {25, 40, -1}}, {{30, 100, -1}, {-1, 60, -1}}},
         .expected = {{10, -2.5f, 50, 25}, {70, 5, 100, 10}}},
        {.what = "widths not controlled: own widths kept",
         .controlWidth = false,
         .items = {{{20, 50, -1}, {-1, 40, -1}, {80, 30}}, {{30, 100, -1}, {-1, 60, -1}, {40, 50}}},
         .expected = {{10, 5, 80, 40}, {100, 5, 40, 60}}},
        {.what = "widths not controlled, force-expanded: centred in wider cells",
         .alignment = TextAnchor::UpperCenter,
         .controlWidth = false,
         .expandWidth = true,
         .items = {{{20, 50, -1}, {-1, 40, -1}, {80, 30}}, {{30, 100, -1}, {-1, 60, -1}, {40, 50}}},
         .expected = {{70, 5, 80, 40}, {280, 5, 40, 60}}},
        {.what = "heights not controlled: own heights kept and aligned",
         .alignment = TextAnchor::LowerLeft,
         .controlHeight = false,
         .items = {{{20, 50, -1}, {-1, 40, -1}, {80, 30}}, {{30, 100, -1}, {-1, 60, -1}, {40, 50}}},
         .expected = {{10, 155, 50, 30}, {70, 135, 100, 50}}},
        {.what = "reverse arrangement",
         .reverse = true,
         .items = ROW,
         .expected = {{120, 5, 50, 40}, {10, 5, 100, 60}}},
        {.what = "child scale counts the scaled width",
         .scaleWidth = true,
         .items = {{{20, 50, -1}, {-1, 40, -1}, {100, 100}, {2, 1}}, {{30, 100, -1}, {-1, 60, -1}}},
         .expected = {{10, 5, 100, 40}, {120, 5, 100, 60}}},
        // Vertical: 200 x 400; totals min 80 and preferred 180 high, surplus 220.
        {.what = "vertical, upper left",
         .vertical = true,
         .groupSize = {200, 400},
         .items = COLUMN,
         .expected = {{10, 5, 40, 50}, {10, 65, 60, 100}}},
        {.what = "vertical, lower centre",
         .vertical = true,
         .groupSize = {200, 400},
         .alignment = TextAnchor::LowerCenter,
         .items = COLUMN,
         .expected = {{75, 225, 40, 50}, {65, 285, 60, 100}}},
        {.what = "vertical, force-expanded height",
         .vertical = true,
         .groupSize = {200, 400},
         .expandHeight = true,
         .items = COLUMN,
         .expected = {{10, 5, 40, 160}, {10, 175, 60, 210}}},
        {.what = "vertical, force-expanded width fills the inner width",
         .vertical = true,
         .groupSize = {200, 400},
         .expandWidth = true,
         .items = COLUMN,
         .expected = {{10, 5, 170, 50}, {10, 65, 170, 100}}},
        {.what = "vertical, less than the min total",
         .vertical = true,
         .groupSize = {200, 60},
         .items = COLUMN,
         .expected = {{10, 5, 40, 20}, {10, 35, 60, 30}}},
        {.what = "vertical, reverse arrangement",
         .vertical = true,
         .groupSize = {200, 400},
         .reverse = true,
         .items = COLUMN,
         .expected = {{10, 115, 40, 50}, {10, 5, 60, 100}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RectTransform* group = Panel("group", c.groupSize);
        group->SetPivot({0.3f, 0.8f});  // the boxes count from the corner, whatever the pivot
        RunLine(group, c);
    }
}

TEST_F(LayoutGroupTest, LineGroupsReportTheirTotalsAsLayoutValues) {
    RectTransform* group = Panel("group", {400, 200});
    auto row = group->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    row->SetPadding({10, 20, 5, 15});
    row->SetSpacing(10);
    row->SetChildForceExpandWidth(false);
    row->SetChildForceExpandHeight(false);
    Item(group, "a", {20, 50, -1}, {-1, 40, -1});
    Item(group, "b", {30, 100, 2}, {5, 60, 0.5f});
    Layout();
    EXPECT_FLOAT_EQ(LayoutUtility::GetMinWidth(*group), 90);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*group), 190);
    EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(*group), 2);
    EXPECT_FLOAT_EQ(LayoutUtility::GetMinHeight(*group), 25) << "the largest, padding added";
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(*group), 80);
    EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleHeight(*group), 0.5f);

    row->SetChildForceExpandWidth(true);  // every child at least 1 flexible
    row->SetChildForceExpandHeight(true);
    Layout();
    EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(*group), 3);
    EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleHeight(*group), 1);
}

TEST_F(LayoutGroupTest, NestedGroupsMeasureBottomUpAndPlaceTopDown) {
    // A column of two rows; the column fills the canvas width's 600 and controls both.
    RectTransform* column = Panel("column", {600, 300});
    auto v = column->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    v->SetSpacing(10);
    v->SetChildForceExpandHeight(false);
    RectTransform* rows[2];
    std::vector<RectTransform*> cells;
    for (int r = 0; r < 2; ++r) {
        rows[r] = MakeRect("row" + std::to_string(r), column);
        auto h = rows[r]->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
        h->SetPadding({5, 5, 5, 5});
        h->SetChildForceExpandWidth(false);
        h->SetChildForceExpandHeight(false);
        for (int i = 0; i < 3; ++i) {
            cells.push_back(Item(rows[r], "cell" + std::to_string(i),
                                 {-1, 50.0f * static_cast<float>(i + 1), -1},
                                 {-1, 20.0f + 20.0f * static_cast<float>(r), -1}));
        }
    }
    Layout();
    // Rows: preferred heights 30 and 50 (padding 10); the column's width 600.
    EXPECT_EQ(InParent(*rows[0]), (Box{0, 0, 600, 30}));
    EXPECT_EQ(InParent(*rows[1]), (Box{0, 40, 600, 50}));
    EXPECT_EQ(InParent(*cells[0]), (Box{5, 5, 50, 20}));
    EXPECT_EQ(InParent(*cells[2]), (Box{155, 5, 150, 20}));
    EXPECT_EQ(InParent(*cells[4]), (Box{55, 5, 100, 40}));
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(*column), 90);
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*column), 310);
}

TEST_F(LayoutGroupTest, InactiveAndIgnoringChildrenAreLeftOut) {
    RectTransform* group = Panel("group", {400, 100});
    auto row = group->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    row->SetChildForceExpandWidth(false);
    RectTransform* a = Item(group, "a", {-1, 50, -1}, {});
    RectTransform* hidden = Item(group, "hidden", {-1, 70, -1}, {});
    RectTransform* ignored = Item(group, "ignored", {-1, 80, -1}, {});
    RectTransform* c = Item(group, "c", {-1, 60, -1}, {});
    hidden->GetGameObject()->SetActive(false);
    ElementOf(ignored)->SetIgnoreLayout(true);
    ignored->SetSizeDelta({33, 44});
    Layout();
    EXPECT_EQ(InParent(*a), (Box{0, 0, 50, 100}));
    EXPECT_EQ(InParent(*c), (Box{50, 0, 60, 100}));
    EXPECT_EQ(ignored->GetRect().Size(), Vector2(33, 44)) << "an ignored child keeps its own";
    EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*group), 110);

    // A disabled ignorer does not count; a child coming back is laid out again.
    ElementOf(ignored)->SetEnabled(false);
    hidden->GetGameObject()->SetActive(true);
    Layout();
    EXPECT_EQ(InParent(*hidden), (Box{50, 0, 70, 100}));
    EXPECT_EQ(InParent(*ignored), (Box{120, 0, 0, 100})) << "no enabled element: 0 wide";
    EXPECT_EQ(InParent(*c), (Box{120, 0, 60, 100}));
}

// Grids: 400 x 300, cells 100 x 50, spacing (10, 5), padding 10 on every side: 3 columns
// and 5 rows fit.
struct GridCase {
    const char* what;
    GridLayoutGroup::Constraint constraint = GridLayoutGroup::Constraint::Flexible;
    int constraintCount = 2;
    GridLayoutGroup::Corner corner = GridLayoutGroup::Corner::UpperLeft;
    GridLayoutGroup::Axis axis = GridLayoutGroup::Axis::Horizontal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    int children = 5;
    std::vector<Vector2> expected;  // each cell's left and top
};

TEST_F(LayoutGroupTest, GridsCountCellsAndFillFromTheStartCorner) {
    using C = GridLayoutGroup::Constraint;
    using K = GridLayoutGroup::Corner;
    using A = GridLayoutGroup::Axis;
    const GridCase cases[] = {
        {.what = "flexible, rows first",
         .expected = {{10, 10}, {120, 10}, {230, 10}, {10, 65}, {120, 65}}},
        {.what = "flexible, from the lower right",
         .corner = K::LowerRight,
         .expected = {{230, 65}, {120, 65}, {10, 65}, {230, 10}, {120, 10}}},
        {.what = "flexible, from the upper right",
         .corner = K::UpperRight,
         .expected = {{230, 10}, {120, 10}, {10, 10}, {230, 65}, {120, 65}}},
        {.what = "flexible, columns first: one column of five",
         .axis = A::Vertical,
         .expected = {{10, 10}, {10, 65}, {10, 120}, {10, 175}, {10, 230}}},
        {.what = "flexible, block centred",
         .alignment = TextAnchor::MiddleCenter,
         .expected = {{40, 97.5f}, {150, 97.5f}, {260, 97.5f}, {40, 152.5f}, {150, 152.5f}}},
        {.what = "two columns",
         .constraint = C::FixedColumnCount,
         .expected = {{10, 10}, {120, 10}, {10, 65}, {120, 65}, {10, 120}}},
        {.what = "two columns, from the lower left, columns first",
         .constraint = C::FixedColumnCount,
         .corner = K::LowerLeft,
         .axis = A::Vertical,
         .expected = {{10, 120}, {10, 65}, {10, 10}, {120, 120}, {120, 65}}},
        {.what = "two rows, columns first, from the upper right",
         .constraint = C::FixedRowCount,
         .corner = K::UpperRight,
         .axis = A::Vertical,
         .expected = {{230, 10}, {230, 65}, {120, 10}, {120, 65}, {10, 10}}},
        {.what = "three rows filled by rows of two: two rows used",
         .constraint = C::FixedRowCount,
         .constraintCount = 3,
         .children = 4,
         .expected = {{10, 10}, {120, 10}, {10, 65}, {120, 65}}},
        {.what = "one child, lower right corner and alignment",
         .corner = K::LowerRight,
         .alignment = TextAnchor::LowerRight,
         .children = 1,
         .expected = {{290, 240}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RectTransform* rect = Panel("grid", {400, 300});
        auto grid = rect->GetGameObject()->AddComponent<GridLayoutGroup>();
        grid->SetCellSize({100, 50});
        grid->SetSpacing({10, 5});
        grid->SetPadding({10, 10, 10, 10});
        grid->SetConstraint(c.constraint);
        grid->SetConstraintCount(c.constraintCount);
        grid->SetStartCorner(c.corner);
        grid->SetStartAxis(c.axis);
        grid->SetChildAlignment(c.alignment);
        std::vector<RectTransform*> cells;
        for (int i = 0; i < c.children; ++i) {
            cells.push_back(MakeRect("cell" + std::to_string(i), rect));
        }
        Layout();
        ASSERT_EQ(cells.size(), c.expected.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(InParent(*cells[i]), (Box{c.expected[i].x, c.expected[i].y, 100, 50}))
                << "cell " << i;
        }
    }
}

struct GridMeasureCase {
    GridLayoutGroup::Constraint constraint;
    int constraintCount;
    float minWidth, preferredWidth, height;
};

TEST_F(LayoutGroupTest, GridsMeasureColumnsThenTheRowsAtTheirWidth) {
    using C = GridLayoutGroup::Constraint;
    // Five cells of 100 x 50, spacing (10, 5), padding 10; the grid is 400 wide.
    const GridMeasureCase cases[] = {
        {C::Flexible, 2, 120, 340, 125},  // 1 or ceil(sqrt 5) = 3 columns; 3 fit: 2 rows
        {C::FixedColumnCount, 2, 230, 230, 180},
        {C::FixedColumnCount, 5, 560, 560, 70},
        {C::FixedRowCount, 2, 340, 340, 125},
    };
    for (const GridMeasureCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.constraint) * 10 + c.constraintCount);
        SetUp();
        RectTransform* rect = Panel("grid", {400, 300});
        auto grid = rect->GetGameObject()->AddComponent<GridLayoutGroup>();
        grid->SetCellSize({100, 50});
        grid->SetSpacing({10, 5});
        grid->SetPadding({10, 10, 10, 10});
        grid->SetConstraint(c.constraint);
        grid->SetConstraintCount(c.constraintCount);
        for (int i = 0; i < 5; ++i) {
            MakeRect("cell" + std::to_string(i), rect);
        }
        Layout();
        EXPECT_FLOAT_EQ(LayoutUtility::GetMinWidth(*rect), c.minWidth);
        EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredWidth(*rect), c.preferredWidth);
        EXPECT_FLOAT_EQ(LayoutUtility::GetMinHeight(*rect), c.height);
        EXPECT_FLOAT_EQ(LayoutUtility::GetPreferredHeight(*rect), c.height);
        EXPECT_FLOAT_EQ(LayoutUtility::GetFlexibleWidth(*rect), 0) << "the grid reports none";
    }
}

}  // namespace
}  // namespace engine::test
