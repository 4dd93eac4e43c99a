// CanvasUpdateRegistry: the once-a-frame update of the UI before it is drawn.
//
// UI elements whose layout or mesh is out of date register here (a graphic whose text or
// colour changed, a layout group whose children changed); nothing else is visited, so a
// frame in which nothing changed rebuilds nothing. At the end of every frame (an
// end-of-frame hook of the engine, or Canvas::ForceUpdateCanvases) PerformUpdate runs:
//
//   1. the root canvases fit their rectangles to the screen;
//   2. the elements queued for a layout rebuild, parents before children, get Rebuild
//      with Prelayout, then all with Layout, then all with PostLayout; then LayoutComplete;
//   3. the clipping hook runs (masks register one);
//   4. the elements queued for a graphic rebuild get Rebuild with PreRender, then with
//      LatePreRender; then GraphicUpdateComplete.
//
// An element is queued at most once per kind. Registering for a layout rebuild while the
// layout is being rebuilt is refused (answers false); registering a graphic rebuild then
// is fine (it is done in step 4 of the same update). Elements that were destroyed or
// unregistered meanwhile are skipped. A failing Rebuild is logged and the update goes on.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {

class Transform;

enum class CanvasUpdate {
    Prelayout = 0,
    Layout = 1,
    PostLayout = 2,
    PreRender = 3,
    LatePreRender = 4,
};

// Something the update can rebuild.
class ICanvasElement {
public:
    virtual ~ICanvasElement() = default;
    virtual void Rebuild(CanvasUpdate executing) = 0;
    // The element's transform (its depth orders the layout rebuilds).
    virtual Transform* GetElementTransform() const = 0;
    virtual void LayoutComplete() {}
    virtual void GraphicUpdateComplete() {}
    // True once the element is gone; it is then skipped and dropped.
    virtual bool IsDestroyed() const = 0;
};

class CanvasUpdateRegistry {
public:
    // Queue `element` (not owned: it must unregister before it goes, or answer
    // IsDestroyed). Answers whether it is queued now.
    static bool RegisterCanvasElementForLayoutRebuild(ICanvasElement* element);
    static bool TryRegisterCanvasElementForLayoutRebuild(ICanvasElement* element);
    static bool RegisterCanvasElementForGraphicRebuild(ICanvasElement* element);
    static bool TryRegisterCanvasElementForGraphicRebuild(ICanvasElement* element);
    static void UnRegisterCanvasElementForRebuild(ICanvasElement* element);
    static void DisableCanvasElementForRebuild(ICanvasElement* element) {
        UnRegisterCanvasElementForRebuild(element);
    }

    static bool IsRebuildingLayout();
    static bool IsRebuildingGraphics();

    // Runs the update described above now. Nested calls (from inside a rebuild) do
    // nothing.
    static void PerformUpdate();

    // Runs once per update between the layout and the graphic rebuilds (clipping).
    static void SetClippingHook(std::function<void()> hook);
    // Runs at the start of every update (the canvases fit themselves to the screen).
    static void SetCanvasHook(std::function<void()> hook);

    // Rebuild calls made so far (counted per element and update), for tests and
    // benchmarks.
    static std::uint64_t LayoutRebuildCount();
    static std::uint64_t GraphicRebuildCount();
    static std::uint64_t UpdateCount();

    // Installs the end-of-frame hook (idempotent; the UI's components call it).
    static void EnsureInstalled();
};

}  // namespace engine
