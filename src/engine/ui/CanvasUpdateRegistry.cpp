#include "engine/ui/CanvasUpdateRegistry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {

// The elements in the order queued, with where each sits (so that queueing and
// unqueueing do not search: a screen queues all its graphics at once).
struct Queue {
    std::vector<ICanvasElement*> items;
    std::unordered_map<const ICanvasElement*, std::size_t> at;

    bool Add(ICanvasElement* e) {
        if (!at.emplace(e, items.size()).second) {
            return false;
        }
        items.push_back(e);
        return true;
    }
    void Remove(ICanvasElement* e) {
        if (auto it = at.find(e); it != at.end()) {
            items[it->second] = nullptr;  // the update that may be walking this list skips it
            at.erase(it);
        }
    }
    // Replaces the items (the same elements, reordered, or none).
    void Assign(std::vector<ICanvasElement*>&& reordered) {
        items = std::move(reordered);
        if (!at.empty()) {
            at.clear();
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            at.emplace(items[i], i);
        }
    }
    void Clear() {
        items.clear();
        if (!at.empty()) {
            at.clear();  // which walks every bucket, even of an empty map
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
    if (!s.layout.items.empty()) {
        std::vector<std::pair<int, ICanvasElement*>> ordered;
        ordered.reserve(s.layout.items.size());
        for (ICanvasElement* e : s.layout.items) {
            if (Usable(e)) {
                ordered.emplace_back(Depth(e), e);
            }
        }
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<ICanvasElement*> sorted;
        sorted.reserve(ordered.size());
        for (auto& [depth, e] : ordered) {
            sorted.push_back(e);
        }
        s.layout.Assign(std::move(sorted));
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
    s.layout.Clear();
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
    s.graphics.Clear();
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
        state.layout.Clear();
        state.graphics.Clear();
    });
}

}  // namespace engine
