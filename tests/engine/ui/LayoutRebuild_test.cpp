#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "engine/core/Engine.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace engine::test {
namespace {

// A group that counts its layout passes.
template <typename G>
class Counting : public G {
public:
    int inputs = 0;
    int sets = 0;
    void CalculateLayoutInputHorizontal() override {
        ++inputs;
        G::CalculateLayoutInputHorizontal();
    }
    void SetLayoutHorizontal() override {
        ++sets;
        G::SetLayoutHorizontal();
    }
    void SetLayoutVertical() override {
        ++sets;
        G::SetLayoutVertical();
    }
};
using CountingRow = Counting<HorizontalLayoutGroup>;
using CountingColumn = Counting<VerticalLayoutGroup>;

// Text-like: as wide as it likes to be, and as high as its area needs at its width.
class Paragraph : public UIBehaviour, public ILayoutElement {
public:
    float area = 20000;
    float width = 50;  // changing it marks nothing

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 0; }
    float PreferredWidth() const override { return width; }
    float FlexibleWidth() const override { return -1; }
    float MinHeight() const override { return 0; }
    float PreferredHeight() const override {
        return area / std::max(1.0f, GetRectTransform()->GetRect().width);
    }
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return 0; }
};

class LayoutRebuildTest : public LayoutTest {
protected:
    static void Frame() { Engine::Step(1.0f / 30.0f); }
    static std::uint64_t Rebuilds() { return CanvasUpdateRegistry::LayoutRebuildCount(); }
};

// Three rows of three items under a column; the column gives the rows their width and
// leaves their heights alone, so a change in one row stays in that row.
struct Rows {
    RectTransform* screen = nullptr;
    CountingColumn* column = nullptr;
    RectTransform* rows[3] = {};
    CountingRow* groups[3] = {};
    RectTransform* items[3][3] = {};
};

TEST_F(LayoutRebuildTest, IdleFramesRebuildNothingAndAChangeRelayoutsItsGroup) {
    Rows r;
    r.screen = Panel("screen", {600, 300});
    r.column = r.screen->GetGameObject()->AddComponent<CountingColumn>().get();
    r.column->SetChildControlHeight(false);
    for (int i = 0; i < 3; ++i) {
        r.rows[i] = MakeRect("row" + std::to_string(i), r.screen);
        r.rows[i]->SetSizeDelta({0, 100});
        r.groups[i] = r.rows[i]->GetGameObject()->AddComponent<CountingRow>().get();
        r.groups[i]->SetChildForceExpandWidth(false);
        for (int j = 0; j < 3; ++j) {
            r.items[i][j] = Item(r.rows[i], "item" + std::to_string(j),
                                 {-1, 50.0f * static_cast<float>(j + 1), -1}, {});
        }
    }
    Frame();
    EXPECT_EQ(InParent(*r.rows[1]), (Box{0, 100, 600, 100}));
    EXPECT_EQ(InParent(*r.items[1][2]), (Box{150, 0, 150, 100}));

    const auto rebuilds = Rebuilds();
    const int columnSets = r.column->sets;
    const int rowSets[3] = {r.groups[0]->sets, r.groups[1]->sets, r.groups[2]->sets};
    Frame();
    Frame();
    EXPECT_EQ(Rebuilds(), rebuilds) << "idle frames";
    EXPECT_EQ(r.column->sets, columnSets);
    EXPECT_EQ(r.groups[1]->sets, rowSets[1]);

    ElementOf(r.items[1][0])->SetPreferredWidth(80);
    ElementOf(r.items[1][0])->SetPreferredWidth(80);  // the same value: nothing more
    r.groups[2]->SetSpacing(0);                       // unchanged: marks nothing
    Frame();
    EXPECT_EQ(Rebuilds(), rebuilds + 1) << "one root, once";
    EXPECT_EQ(InParent(*r.items[1][0]), (Box{0, 0, 80, 100}));
    EXPECT_EQ(InParent(*r.items[1][1]), (Box{80, 0, 100, 100}));
    EXPECT_EQ(InParent(*r.items[1][2]), (Box{180, 0, 150, 100}));
    EXPECT_EQ(r.groups[1]->sets, rowSets[1] + 2) << "its group laid out, both axes";
    EXPECT_EQ(r.column->sets, columnSets + 2) << "the group above it, on the way to the root";
    EXPECT_EQ(r.groups[0]->sets, rowSets[0]) << "rows neither changed nor resized";
    EXPECT_EQ(r.groups[2]->sets, rowSets[2]);
    EXPECT_EQ(r.groups[0]->inputs, 1);

    Frame();
    EXPECT_EQ(Rebuilds(), rebuilds + 1) << "idle again";

    // A resized root lays out everything below it that its change reaches.
    r.screen->SetSizeDelta({500, 300});
    Frame();
    EXPECT_EQ(InParent(*r.rows[2]), (Box{0, 200, 500, 100}));
    EXPECT_EQ(r.groups[2]->sets, rowSets[2] + 2);
}

TEST_F(LayoutRebuildTest, MarkingWhatNothingLaysOutQueuesNothing) {
    RectTransform* loose = Panel("loose", {10, 10});
    Frame();
    const auto rebuilds = Rebuilds();
    LayoutRebuilder::MarkLayoutForRebuild(*loose);
    Item(loose, "child", {-1, 10, -1}, {});  // its element marks itself; no group above
    Frame();
    EXPECT_EQ(Rebuilds(), rebuilds);

    // An immediate rebuild leaves nothing for the next update.
    RectTransform* group = Panel("group", {100, 100});
    group->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    RectTransform* a = Item(group, "a", {}, {-1, 30, -1});
    Frame();
    const auto after = Rebuilds();
    ElementOf(a)->SetEnabled(false);
    ElementOf(a)->SetEnabled(true);
    Frame();
    EXPECT_EQ(Rebuilds(), after + 1);
    LayoutRebuilder::ForceRebuildLayoutImmediate(*group);
    Frame();
    EXPECT_EQ(Rebuilds(), after + 1);
}

// A controller that, while its own tree is laid out, changes an element of another tree.
class Meddler : public UIBehaviour, public ILayoutController {
public:
    LayoutElement* target = nullptr;
    float width = 0;
    void SetLayoutHorizontal() override {
        if (target != nullptr) {
            target->SetPreferredWidth(width);
        }
    }
    void SetLayoutVertical() override {}
};

TEST_F(LayoutRebuildTest, AChangeToAnotherTreeDuringARebuildWaitsForTheNextFrame) {
    RectTransform* other = Panel("other", {400, 100});
    auto row = other->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    row->SetChildForceExpandWidth(false);
    RectTransform* item = Item(other, "item", {-1, 50, -1}, {});
    RectTransform* meddling = Panel("meddling", {10, 10});
    auto meddler = meddling->GetGameObject()->AddComponent<Meddler>();
    Frame();
    EXPECT_EQ(item->GetRect().width, 50);

    meddler->target = ElementOf(item);
    meddler->width = 120;
    LayoutRebuilder::MarkLayoutForRebuild(*meddling);
    Layout();
    EXPECT_EQ(item->GetRect().width, 50) << "the other tree's rebuild comes next frame";
    meddler->target = nullptr;
    Frame();
    EXPECT_EQ(item->GetRect().width, 120);
}

// A board with most of what the layout offers, for comparing a rebuild of what changed
// with a full one.
struct Board {
    RectTransform* root = nullptr;
    RectTransform* header = nullptr;
    RectTransform* headerItems[3] = {};
    RectTransform* body = nullptr;
    RectTransform* side = nullptr;
    RectTransform* column = nullptr;
    Paragraph* paragraph = nullptr;
    RectTransform* columnItem = nullptr;
    RectTransform* card = nullptr;
    RectTransform* cardItems[2] = {};
    RectTransform* grid = nullptr;
};

struct ChangeCase {
    const char* what;
    std::function<void(Board&)> change;
};

TEST_F(LayoutRebuildTest, RebuildingWhatChangedGivesWhatAFullRebuildGives) {
    auto build = [this] {
        Board s;
        s.root = Panel("root", {600, 500});
        auto v = s.root->GetGameObject()->AddComponent<VerticalLayoutGroup>();
        v->SetPadding({5, 5, 5, 5});
        v->SetSpacing(4);
        v->SetChildForceExpandHeight(false);

        s.header = MakeRect("header", s.root);
        auto h = s.header->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
        h->SetPadding({2, 2, 2, 2});
        h->SetChildForceExpandWidth(false);
        h->SetChildForceExpandHeight(false);
        s.headerItems[0] = Item(s.header, "h0", {-1, 50, -1}, {-1, 20, -1});
        s.headerItems[1] = Item(s.header, "h1", {-1, 70, 1}, {-1, 30, -1});
        s.headerItems[2] = Item(s.header, "h2", {-1, 40, -1}, {-1, 25, -1});

        s.body = MakeRect("body", s.root);
        auto b = s.body->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
        b->SetChildForceExpandWidth(false);
        b->SetChildForceExpandHeight(false);
        s.side = Item(s.body, "side", {-1, 100, -1}, {-1, 80, -1});
        s.column = Item(s.body, "column", {-1, -1, 1}, {});
        auto c = s.column->GetGameObject()->AddComponent<VerticalLayoutGroup>();
        c->SetChildForceExpandHeight(false);
        c->SetSpacing(3);
        RectTransform* para = MakeRect("paragraph", s.column);
        s.paragraph = para->GetGameObject()->AddComponent<Paragraph>().get();
        s.columnItem = Item(s.column, "c1", {}, {-1, 30, -1});
        // A holder without a group: the card below it is a layout root of its own.
        RectTransform* holder = Item(s.body, "holder", {-1, 120, -1}, {-1, 150, -1});
        s.card = MakeRect("card", holder);
        s.card->SetAnchorMin({0, 1});
        s.card->SetAnchorMax({1, 1});
        s.card->SetPivot({0.5f, 1});
        s.card->SetSizeDelta({0, 0});
        auto k = s.card->GetGameObject()->AddComponent<VerticalLayoutGroup>();
        k->SetPadding({4, 4, 4, 4});
        k->SetChildForceExpandHeight(false);
        s.card->GetGameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(
            ContentSizeFitter::FitMode::PreferredSize);
        s.cardItems[0] = Item(s.card, "k0", {}, {-1, 20, -1});
        s.cardItems[1] = Item(s.card, "k1", {}, {-1, 40, -1});

        s.grid = MakeRect("grid", s.root);
        auto g = s.grid->GetGameObject()->AddComponent<GridLayoutGroup>();
        g->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
        g->SetConstraintCount(3);
        g->SetCellSize({60, 30});
        g->SetChildAlignment(TextAnchor::UpperCenter);
        for (int i = 0; i < 5; ++i) {
            MakeRect("cell" + std::to_string(i), s.grid);
        }
        return s;
    };

    const ChangeCase cases[] = {
        {"a header item grows",
         [](Board& s) { ElementOf(s.headerItems[0])->SetPreferredWidth(90); }},
        {"a header item grows taller",
         [](Board& s) { ElementOf(s.headerItems[2])->SetPreferredHeight(60); }},
        {"the side panel widens and the paragraph wraps narrower",
         [](Board& s) { ElementOf(s.side)->SetPreferredWidth(300); }},
        {"an item in the column goes",
         [](Board& s) { s.columnItem->GetGameObject()->SetActive(false); }},
        {"a header item is destroyed",
         [](Board& s) { Object::DestroyImmediate(s.headerItems[1]->GetGameObject()); }},
        {"a header item is added",
         [](Board& s) {
             LayoutTest::Item(s.header, "h3", {-1, 33, -1}, {-1, 44, -1});
         }},
        {"header items are reordered", [](Board& s) { s.headerItems[2]->SetAsFirstSibling(); }},
        {"a header item is ignored",
         [](Board& s) { ElementOf(s.headerItems[0])->SetIgnoreLayout(true); }},
        {"the root's spacing changes",
         [](Board& s) {
             s.root->GetGameObject()->GetComponent<VerticalLayoutGroup>()->SetSpacing(20);
         }},
        {"the header's padding changes",
         [](Board& s) {
             s.header->GetGameObject()->GetComponent<HorizontalLayoutGroup>()->SetPadding(
                 {9, 9, 9, 9});
         }},
        {"the column turns",
         [](Board& s) {
             s.column->GetGameObject()->GetComponent<VerticalLayoutGroup>()->SetReverseArrangement(
                 true);
         }},
        {"a card item grows", [](Board& s) { ElementOf(s.cardItems[1])->SetPreferredHeight(90); }},
        {"the grid's cells grow",
         [](Board& s) {
             s.grid->GetGameObject()->GetComponent<GridLayoutGroup>()->SetCellSize({80, 35});
         }},
        {"a grid cell is added", [](Board& s) { LayoutTest::MakeRect("cell5", s.grid); }},
        {"the root shrinks",
         [](Board& s) {
             s.root->SetSizeDelta({450, 500});
         }},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Board s = build();
        Frame();
        const auto before = Snapshot(*s.root);
        const auto rebuilds = Rebuilds();
        c.change(s);
        Frame();
        const auto after = Snapshot(*s.root);
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_LE(Rebuilds(), rebuilds + 2);
        LayoutRebuilder::ForceRebuildLayoutImmediate(*s.root);
        LayoutRebuilder::ForceRebuildLayoutImmediate(*s.card);
        EXPECT_EQ(Snapshot(*s.root), after);
    }
}

TEST_F(LayoutRebuildTest, AMarkedRectangleIsLaidOutWithEverythingBelowIt) {
    RectTransform* root = Panel("root", {400, 100});
    root->GetGameObject()->AddComponent<VerticalLayoutGroup>()->SetChildForceExpandWidth(false);
    RectTransform* mid = MakeRect("mid", root);
    mid->GetGameObject()->AddComponent<HorizontalLayoutGroup>()->SetChildForceExpandWidth(false);
    RectTransform* inner = MakeRect("inner", mid);
    inner->GetGameObject()->AddComponent<HorizontalLayoutGroup>()->SetChildForceExpandWidth(false);
    RectTransform* leaf = MakeRect("leaf", inner);
    auto para = leaf->GetGameObject()->AddComponent<Paragraph>();
    Frame();
    EXPECT_EQ(mid->GetRect().width, 50);

    para->width = 90;  // nobody is told
    Frame();
    EXPECT_EQ(mid->GetRect().width, 50);
    LayoutRebuilder::MarkLayoutForRebuild(*mid);
    Frame();
    EXPECT_EQ(leaf->GetRect().width, 90);
    EXPECT_EQ(inner->GetRect().width, 90);
    EXPECT_EQ(mid->GetRect().width, 90) << "the groups above measure it again";
}

TEST_F(LayoutRebuildTest, AWidthChangedByTheParentReachesTheHeightsMeasuredAtIt) {
    RectTransform* row = Panel("row", {300, 300});
    auto h = row->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
    h->SetChildForceExpandWidth(false);
    h->SetChildForceExpandHeight(false);
    RectTransform* side = Item(row, "side", {-1, 100, -1}, {});
    RectTransform* column = Item(row, "column", {-1, -1, 1}, {});
    column->GetGameObject()->AddComponent<VerticalLayoutGroup>()->SetChildForceExpandHeight(false);
    RectTransform* para = MakeRect("paragraph", column);
    para->GetGameObject()->AddComponent<Paragraph>()->area = 30000;
    Frame();
    // The column wants 50 and takes the rest: 200; the paragraph needs 30000 / 200 = 150.
    EXPECT_EQ(InParent(*column), (Box{100, 0, 200, 150}));
    EXPECT_EQ(InParent(*para), (Box{0, 0, 200, 150}));

    // Only the side's value changed; the column is resized by the row and measured again.
    ElementOf(side)->SetPreferredWidth(150);
    Frame();
    EXPECT_EQ(InParent(*column), (Box{150, 0, 150, 200}));
    EXPECT_EQ(InParent(*para), (Box{0, 0, 150, 200}));
}

}  // namespace
}  // namespace engine::test
