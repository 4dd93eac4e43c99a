#include "engine/ui/CanvasUpdateRegistry.h"

#include <algorithm>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

struct Queue {
    std::vector<ICanvasElement*> items;

    bool Contains(ICanvasElement* e) const {
        return std::find(items.begin(), items.end(), e) != items.end();
    }
    bool Add(ICanvasElement* e) {
        if (Contains(e)) {
            return false;
        }
        items.push_back(e);
        return true;
    }
    void Remove(ICanvasElement* e) {
        for (ICanvasElement*& item : items) {
            if (item == e) {
                item = nullptr;  // the update that may be walking this list skips it
            }
        }
    }
};

struct State {
    Queue layout;
    Queue graphics;
    bool rebuildingLayout = false;
    bool rebuildingGraphics = false;
    bool updating = false;
    bool installed = false;
    std::function<void()> clippingHook;
    std::function<void()> canvasHook;
    std::uint64_t layoutRebuilds = 0;
    std::uint64_t graphicRebuilds = 0;
    std::uint64_t updates = 0;
};

State& S() {
    static State state;
    return state;
}

int Depth(const ICanvasElement* e) {
    int depth = 0;
    for (const Transform* t = e->GetElementTransform(); t != nullptr; t = t->GetParent()) {
        ++depth;
    }
    return depth;
}

bool Usable(ICanvasElement* e) {
    return e != nullptr && !e->IsDestroyed();
}

void Rebuild(ICanvasElement* e, CanvasUpdate stage, std::uint64_t& counter) {
    if (!Usable(e)) {
        return;
    }
    if (stage == CanvasUpdate::Prelayout || stage == CanvasUpdate::PreRender) {
        ++counter;
    }
    GuardedCall("UI rebuild", [&] { e->Rebuild(stage); });
}

}  // namespace

bool CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(ICanvasElement* element) {
    return TryRegisterCanvasElementForLayoutRebuild(element);
}

bool CanvasUpdateRegistry::TryRegisterCanvasElementForLayoutRebuild(ICanvasElement* element) {
    State& s = S();
    if (element == nullptr || s.rebuildingLayout) {
        return false;
    }
    EnsureInstalled();
    return s.layout.Add(element);
}

bool CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(ICanvasElement* element) {
    return TryRegisterCanvasElementForGraphicRebuild(element);
}

bool CanvasUpdateRegistry::TryRegisterCanvasElementForGraphicRebuild(ICanvasElement* element) {
    State& s = S();
    if (element == nullptr || s.rebuildingGraphics) {
        return false;
    }
    EnsureInstalled();
    return s.graphics.Add(element);
}

void CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(ICanvasElement* element) {
    S().layout.Remove(element);
    S().graphics.Remove(element);
}

bool CanvasUpdateRegistry::IsRebuildingLayout() {
    return S().rebuildingLayout;
}

bool CanvasUpdateRegistry::IsRebuildingGraphics() {
    return S().rebuildingGraphics;
}

void CanvasUpdateRegistry::PerformUpdate() {
    State& s = S();
    if (s.updating) {
        return;
    }
    s.updating = true;
    ++s.updates;
    if (s.canvasHook) {
        GuardedCall("canvas fitting", s.canvasHook);
    }

    // Layout: parents before children, one stage for all before the next.
    std::vector<ICanvasElement*> layout;
    layout.swap(s.layout.items);
    layout.erase(
        std::remove_if(layout.begin(), layout.end(), [](ICanvasElement* e) { return !Usable(e); }),
        layout.end());
    std::vector<std::pair<int, ICanvasElement*>> ordered;
    ordered.reserve(layout.size());
    for (ICanvasElement* e : layout) {
        ordered.emplace_back(Depth(e), e);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    s.layout.items.clear();
    for (auto& [depth, e] : ordered) {
        s.layout.items.push_back(e);
    }
    s.rebuildingLayout = true;
    for (CanvasUpdate stage :
         {CanvasUpdate::Prelayout, CanvasUpdate::Layout, CanvasUpdate::PostLayout}) {
        for (std::size_t i = 0; i < s.layout.items.size(); ++i) {
            Rebuild(s.layout.items[i], stage, s.layoutRebuilds);
        }
    }
    for (ICanvasElement* e : s.layout.items) {
        if (Usable(e)) {
            GuardedCall("UI layout completion", [e] { e->LayoutComplete(); });
        }
    }
    s.layout.items.clear();
    s.rebuildingLayout = false;

    if (s.clippingHook) {
        GuardedCall("UI clipping", s.clippingHook);
    }

    s.rebuildingGraphics = true;
    for (CanvasUpdate stage : {CanvasUpdate::PreRender, CanvasUpdate::LatePreRender}) {
        for (std::size_t i = 0; i < s.graphics.items.size(); ++i) {
            Rebuild(s.graphics.items[i], stage, s.graphicRebuilds);
        }
    }
    for (ICanvasElement* e : s.graphics.items) {
        if (Usable(e)) {
            GuardedCall("UI graphic completion", [e] { e->GraphicUpdateComplete(); });
        }
    }
    s.graphics.items.clear();
    s.rebuildingGraphics = false;
    s.updating = false;
}

void CanvasUpdateRegistry::SetClippingHook(std::function<void()> hook) {
    S().clippingHook = std::move(hook);
}

void CanvasUpdateRegistry::SetCanvasHook(std::function<void()> hook) {
    S().canvasHook = std::move(hook);
}

std::uint64_t CanvasUpdateRegistry::LayoutRebuildCount() {
    return S().layoutRebuilds;
}

std::uint64_t CanvasUpdateRegistry::GraphicRebuildCount() {
    return S().graphicRebuilds;
}

std::uint64_t CanvasUpdateRegistry::UpdateCount() {
    return S().updates;
}

void CanvasUpdateRegistry::EnsureInstalled() {
    State& s = S();
    if (s.installed) {
        return;
    }
    s.installed = true;
    Engine::AddFrameHook([] { PerformUpdate(); }, Engine::FrameStage::EndOfFrame);
    Engine::AddResetHook([] {
        State& state = S();
        state.layout.items.clear();
        state.graphics.items.clear();
    });
}

}  // namespace engine
