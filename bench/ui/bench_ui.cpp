// The canvas update of a screen of nested layout groups whose leaves are simple
// graphics: after one element's size changed, after every element changed (a full
// rebuild), and with nothing changed (an idle frame). The same screen with real labels and
// images for leaves (half each) after one label's text changed.
//
// The screen: pages (vertical groups) of 10 rows (horizontal groups of fixed height)
// of 10 cards (vertical groups sharing the row's width) of 10 boxes (graphics that report
// a preferred size, as an image or a label would): 1000 boxes per page. The change makes
// one box taller or shorter again, so its card places its boxes anew and the row and the
// page measure again; no other rectangle changes size.
//
// Every allocation of the program goes through the counting operator new below. The
// idle frame fails with an error when it rebuilds or allocates anything; the one-change
// update fails when it rebuilds more than one layout root or more than the one mesh.
#include <benchmark/benchmark.h>

// GCC sees through the replaced operator delete below once inlined and takes its free()
// for a mismatch with new; here new and delete are malloc and free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/VerticalLayoutGroup.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

std::size_t Allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}

using namespace engine;

// A graphic with a preferred size, which marks the layout when the size changes.
class Box : public MaskableGraphic, public ILayoutElement {
public:
    void SetPreferredHeight(float h) {
        if (h != m_height) {
            m_height = h;
            SetLayoutDirty();
        }
    }

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return 4; }
    float PreferredWidth() const override { return 20; }
    float FlexibleWidth() const override { return -1; }
    float MinHeight() const override { return 2; }
    float PreferredHeight() const override { return m_height; }
    float FlexibleHeight() const override { return -1; }
    int LayoutPriority() const override { return 0; }

private:
    float m_height = 6;
};

constexpr int FANOUT = 10;

struct UiScreen {
    RectTransform* root = nullptr;
    std::vector<Box*> boxes;
    std::vector<Text*> labels;
    std::vector<Graphic*> graphics;  // every leaf
    std::size_t leaves = 0;
};

// What a screen's leaves are.
enum class Leaves { Boxes, LabelsAndImages };

RectTransform* Rect(const std::string& name, RectTransform* parent) {
    auto go = GameObject::Create(name);
    RectTransform* rect = go->AddComponent<RectTransform>().get();
    if (parent != nullptr) {
        rect->SetParent(parent, false);
    }
    return rect;
}

// A column of children of fixed height.
void Column(RectTransform* rect) {
    auto v = rect->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    v->SetChildControlHeight(false);
    v->SetChildForceExpandHeight(false);
}

UiScreen Build(int pages, Leaves leaves = Leaves::Boxes) {
    Engine::Reset();
    Screen::SetSize(1920, 1080);
    RectTransform* canvasRect = Rect("Canvas", nullptr);
    canvasRect->GetGameObject()->AddComponent<Canvas>();
    UiScreen s;
    s.root = Rect("screen", canvasRect);
    s.root->SetSizeDelta({1800, 1000});
    Column(s.root);
    for (int p = 0; p < pages; ++p) {
        RectTransform* page = Rect("page", s.root);
        page->SetSizeDelta({0, 100.0f * FANOUT});
        Column(page);
        for (int r = 0; r < FANOUT; ++r) {
            RectTransform* row = Rect("row", page);
            row->SetSizeDelta({0, 100});
            auto h = row->GetGameObject()->AddComponent<HorizontalLayoutGroup>();
            h->SetSpacing(4);
            h->SetChildForceExpandWidth(false);
            for (int c = 0; c < FANOUT; ++c) {
                RectTransform* card = Rect("card", row);
                auto v = card->GetGameObject()->AddComponent<VerticalLayoutGroup>();
                v->SetPadding({4, 4, 4, 4});
                v->SetSpacing(2);
                v->SetChildForceExpandHeight(false);
                auto element = card->GetGameObject()->AddComponent<LayoutElement>();
                element->SetFlexibleWidth(1);
                if (leaves == Leaves::LabelsAndImages) {
                    // Cards of a fixed width, as in a grid of items: what their labels
                    // say does not move them.
                    element->SetPreferredWidth(170);
                    element->SetLayoutPriority(1);
                }
                for (int b = 0; b < FANOUT; ++b) {
                    RectTransform* box = Rect("box", card);
                    ++s.leaves;
                    if (leaves == Leaves::Boxes) {
                        s.boxes.push_back(box->GetGameObject()->AddComponent<Box>().get());
                        s.graphics.push_back(s.boxes.back());
                    } else if (b % 2 == 0) {
                        auto label = box->GetGameObject()->AddComponent<Text>();
                        label->SetFontSize(12);
                        label->SetHorizontalOverflow(HorizontalWrapMode::Overflow);
                        label->SetVerticalOverflow(VerticalWrapMode::Overflow);
                        label->SetText("Item " + std::to_string(s.leaves));
                        s.labels.push_back(label.get());
                        s.graphics.push_back(label.get());
                    } else {
                        box->SetSizeDelta({20, 6});
                        s.graphics.push_back(box->GetGameObject()->AddComponent<Image>().get());
                    }
                }
            }
        }
    }
    Canvas::ForceUpdateCanvases();
    return s;
}

struct Counts {
    std::uint64_t layouts = CanvasUpdateRegistry::LayoutRebuildCount();
    std::uint64_t graphics = CanvasUpdateRegistry::GraphicRebuildCount();
    std::size_t allocations = Allocations();
};

void Report(benchmark::State& state, const Counts& before, const Counts& after, const UiScreen& s) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["leaves"] = static_cast<double>(s.leaves);
    state.counters["layout_rebuilds_per_op"] =
        static_cast<double>(after.layouts - before.layouts) / n;
    state.counters["mesh_rebuilds_per_op"] =
        static_cast<double>(after.graphics - before.graphics) / n;
    state.counters["allocs_per_op"] =
        static_cast<double>(after.allocations - before.allocations) / n;
}

// One box (in the middle of the screen) grows or shrinks by 3, then the canvas update.
void BM_OneChange(benchmark::State& state) {
    const UiScreen s = Build(static_cast<int>(state.range(0)));
    Box* box = s.boxes[s.boxes.size() / 2 + 5];
    float height = 6;
    const Counts before;
    for (auto _ : state) {
        height = height == 6 ? 9 : 6;
        box->SetPreferredHeight(height);
        Canvas::ForceUpdateCanvases();
    }
    const Counts after;
    Report(state, before, after, s);
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    if (after.layouts - before.layouts != iterations ||
        after.graphics - before.graphics != iterations) {
        state.SkipWithError("a change rebuilt more than its layout root and its own mesh");
    }
    if (box->GetRectTransform()->GetRect().height != height) {
        state.SkipWithError("the box was not laid out");
    }
    Engine::Reset();
}
BENCHMARK(BM_OneChange)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// One label (in the middle of the screen) changes its text, which changes its preferred
// width, then the canvas update: the label's layout root and its own mesh only.
void BM_OneLabelChange(benchmark::State& state) {
    const UiScreen s = Build(static_cast<int>(state.range(0)), Leaves::LabelsAndImages);
    Text* label = s.labels[s.labels.size() / 2 + 2];
    const std::string shorter = label->GetText();
    const std::string longer = shorter + " (new)";
    // Its glyphs are in the font atlas before timing (a first use grows the atlas, which
    // regenerates every label of the font once).
    label->SetText(longer);
    Canvas::ForceUpdateCanvases();
    label->SetText(shorter);
    Canvas::ForceUpdateCanvases();
    const Counts before;
    for (auto _ : state) {
        label->SetText(label->GetText() == shorter ? longer : shorter);
        Canvas::ForceUpdateCanvases();
    }
    const Counts after;
    Report(state, before, after, s);
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    if (after.layouts - before.layouts != iterations ||
        after.graphics - before.graphics != iterations) {
        state.SkipWithError("a text change rebuilt more than its layout root and its own mesh");
    }
    if (label->Mesh().vertices.size() != label->GetText().size() * 4) {
        state.SkipWithError("the label's mesh does not hold its text");
    }
    Engine::Reset();
}
BENCHMARK(BM_OneLabelChange)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// The whole screen laid out again (its root marked) and, with `range(1)`, every mesh
// rebuilt too, as on the first frame or after a change of resolution; with `range(2)` the
// leaves are labels and images.
void BM_FullRebuild(benchmark::State& state) {
    const UiScreen s = Build(static_cast<int>(state.range(0)),
                             state.range(2) != 0 ? Leaves::LabelsAndImages : Leaves::Boxes);
    const bool meshes = state.range(1) != 0;
    const Counts before;
    for (auto _ : state) {
        LayoutRebuilder::MarkLayoutForRebuild(*s.root);
        if (meshes) {
            for (Graphic* g : s.graphics) {
                g->SetVerticesDirty();
            }
        }
        Canvas::ForceUpdateCanvases();
    }
    Report(state, before, Counts(), s);
    Engine::Reset();
}
BENCHMARK(BM_FullRebuild)
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({10, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMicrosecond);

// Nothing changed: the canvas update (and, with `range(0)`, a whole engine frame).
void BM_IdleFrame(benchmark::State& state) {
    const UiScreen s = Build(1);
    const bool wholeFrame = state.range(0) != 0;
    Engine::Step(1.0f / 60.0f);  // whatever the first frame starts
    const Counts before;
    for (auto _ : state) {
        if (wholeFrame) {
            Engine::Step(1.0f / 60.0f);
        } else {
            Canvas::ForceUpdateCanvases();
        }
    }
    const Counts after;
    Report(state, before, after, s);
    if (after.layouts != before.layouts || after.graphics != before.graphics) {
        state.SkipWithError("an idle frame rebuilt something");
    } else if (after.allocations != before.allocations) {
        state.SkipWithError("an idle frame allocated memory");
    }
    Engine::Reset();
}
BENCHMARK(BM_IdleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counting replacements of the global allocation functions.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

// The sanitizers bring forms of their own; these keep every form on malloc and free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

BENCHMARK_MAIN();
