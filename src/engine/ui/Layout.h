// The layout system's interfaces and its rebuilder.
//
// Layout runs in two passes per axis, horizontal first: every ILayoutElement below a
// layout root computes its sizes bottom-up (CalculateLayoutInputHorizontal/Vertical),
// then every ILayoutController sets the rectangles top-down (SetLayoutHorizontal/
// Vertical; self controllers such as a content size fitter before the groups of the same
// object). A layout root is the topmost object of a chain of objects that each carry an
// enabled ILayoutGroup.
//
// LayoutRebuilder::MarkLayoutForRebuild queues the layout root above a changed element
// with the canvas update (once per root and update); ForceRebuildLayoutImmediate runs the
// passes at once, also from inside a layout pass (a controller may call it for a subtree
// it needs measured). A rectangle that has no layout controller and no layout group
// above it has nothing to lay out: marking it queues nothing.
//
// A queued root's rebuild does only what the marks ask for, and gives the rectangles a
// full pass over the root would give (the layout values of an unmarked subtree are what
// they were at its last pass):
//   - a marked rectangle and everything below it get every pass;
//   - the rectangles on the way from a marked one up to the root compute their inputs
//     again and run their controllers (a group places its children again);
//   - a rectangle whose size changes during the rebuild (its parent's group resized it)
//     runs its controllers in that axis's pass, and it and the rectangles above it
//     compute their inputs again in the following passes.
// Rectangles that only move keep their own layout. So a change costs the groups on its
// way to the root and the rectangles it really resizes, whatever the size of the rest.
// ForceRebuildLayoutImmediate always gives every pass to the whole subtree.
//
// Marking a rectangle while a rebuild runs: when its layout root is inside the tree being
// rebuilt, it joins that rebuild (its controllers run if the pass has not passed them
// yet, and it computes its inputs again in the next input pass); otherwise it is queued
// as any mark, and a mark that the canvas update can no longer take (its layout stage
// has begun) waits for the next frame's update.
//
// Frame thread only.
#pragma once

#include <vector>

#include "engine/ui/CanvasUpdateRegistry.h"

namespace engine {

class Behaviour;
class Component;
class RectTransform;

class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    virtual void CalculateLayoutInputHorizontal() = 0;
    virtual void CalculateLayoutInputVertical() = 0;
    virtual float MinWidth() const = 0;
    virtual float PreferredWidth() const = 0;
    virtual float FlexibleWidth() const = 0;
    virtual float MinHeight() const = 0;
    virtual float PreferredHeight() const = 0;
    virtual float FlexibleHeight() const = 0;
    // Among several elements on one object the highest priority answers (values below 0
    // count as "no answer").
    virtual int LayoutPriority() const = 0;
};

class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};

// A controller that drives its children's rectangles.
class ILayoutGroup : public ILayoutController {};
// A controller that drives its own rectangle.
class ILayoutSelfController : public ILayoutController {};
// An element its parent's layout group leaves out.
class ILayoutIgnorer {
public:
    virtual ~ILayoutIgnorer() = default;
    virtual bool IgnoreLayout() const = 0;
};

class LayoutRebuilder {
public:
    LayoutRebuilder() = delete;

    // Queues the layout root above `rect` for the next canvas update.
    static void MarkLayoutForRebuild(RectTransform& rect);
    // Runs the layout passes for the tree at `rect` now.
    static void ForceRebuildLayoutImmediate(RectTransform& rect);

    // The enabled components of `component`'s object that implement T, in component
    // order (layout elements, controllers, ignorers).
    template <typename T>
    static std::vector<T*> Enabled(const Component& component);
    static std::vector<Component*> EnabledComponents(const Component& component);
    // Whether the layout system counts `component`: alive, and for a behaviour active and
    // enabled.
    static bool IsEnabled(const Component& component);

    // The component's layout interfaces, or null when it does not implement them. Each is
    // a dynamic_cast whose answer is remembered per dynamic type, so the layout passes,
    // which ask for every component they meet, pay for the cast once per type.
    static ILayoutElement* AsLayoutElement(const Component& component);
    static ILayoutController* AsLayoutController(const Component& component);
    static ILayoutIgnorer* AsLayoutIgnorer(const Component& component);
    static Behaviour* AsBehaviour(const Component& component);
    static bool IsLayoutGroup(const Component& component);
    static bool IsLayoutSelfController(const Component& component);

private:
    friend class RectTransform;
    // RectTransform calls this when `rect`'s rectangle changed.
    static void NoteRectChanged(const RectTransform& rect);
};

template <typename T>
std::vector<T*> LayoutRebuilder::Enabled(const Component& component) {
    std::vector<T*> out;
    for (Component* c : EnabledComponents(component)) {
        if (auto* t = dynamic_cast<T*>(c)) {
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace engine
