// LayoutGroup: the base of the components that place and size the children of their
// rectangle (horizontal, vertical and grid groups).
//
// A group lays out its rect children: the children that are rectangles, active in the
// hierarchy, and not left out by an ILayoutIgnorer (a child is left out when it has
// enabled ignorers and every one of them says IgnoreLayout). The input pass collects
// them (CalculateLayoutInputHorizontal, before the derived group measures) and the group
// reports the totals it measured as its own layout element values (min, preferred and
// flexible size per axis, layout priority 0), so that groups nest.
//
// Children are placed from the top-left corner of the group's rectangle, inside the
// padding: a placed child gets anchors (0, 1) … (0, 1) and the anchored position that
// puts its left (top) edge at the given offset from the group's left (top) edge, so x
// grows to the right and y downwards. The group claims the anchors, and per axis the
// anchored position (and the size when it sets it), in its DrivenRectTransformTracker.
// When the children need less room than the group has, the child alignment decides
// where the surplus goes (GetStartOffset).
//
// The group marks its layout for a rebuild when enabled or disabled, when a setting
// changes to a different value, when its child list changes, and, when it is the root of
// its layout (no group on its parent), when its rectangle changes.
//
// Called by the layout rebuilder and by scripts (settings); frame thread only.
#pragma once

#include <vector>

#include "engine/core/Vector.h"
#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/UiTypes.h"

namespace engine {

class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutGroup {
public:
    const RectOffset& Padding() const { return m_padding; }
    void SetPadding(const RectOffset& padding) { SetProperty(m_padding, padding); }
    TextAnchor ChildAlignment() const { return m_childAlignment; }
    void SetChildAlignment(TextAnchor alignment) { SetProperty(m_childAlignment, alignment); }

    // Collects the rect children and releases the group's claims on rectangles; a derived
    // group then measures along x.
    void CalculateLayoutInputHorizontal() override;
    float MinWidth() const override { return GetTotalMinSize(0); }
    float PreferredWidth() const override { return GetTotalPreferredSize(0); }
    float FlexibleWidth() const override { return GetTotalFlexibleSize(0); }
    float MinHeight() const override { return GetTotalMinSize(1); }
    float PreferredHeight() const override { return GetTotalPreferredSize(1); }
    float FlexibleHeight() const override { return GetTotalFlexibleSize(1); }
    int LayoutPriority() const override { return 0; }

    // The rect children as last collected, in sibling order (collected again first when
    // the child list changed since). The pointers are valid until the hierarchy changes.
    const std::vector<RectTransform*>& RectChildren();

    // What the last input pass measured, padding included.
    float GetTotalMinSize(int axis) const { return m_totalMinSize[axis]; }
    float GetTotalPreferredSize(int axis) const { return m_totalPreferredSize[axis]; }
    float GetTotalFlexibleSize(int axis) const { return m_totalFlexibleSize[axis]; }

protected:
    LayoutGroup() = default;

    void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
    // The offset from the group's left (axis 0) or top (axis 1) edge at which content
    // `requiredSpaceWithoutPadding` long starts: the padding on that side plus the
    // alignment's share of the surplus (negative when the content does not fit).
    float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
    // 0, 0.5 or 1: left, centre, right along x; upper, middle, lower along y.
    float GetAlignmentOnAxis(int axis) const;

    // Places `rect` with its left (top) edge `pos` from the group's left (top) edge,
    // keeping its size; its size counts as scaled by `scaleFactor`.
    void SetChildAlongAxis(RectTransform* rect, int axis, float pos) {
        SetChildAlongAxisWithScale(rect, axis, pos, 1.0f);
    }
    void SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float scaleFactor);
    // The same, and sets its size (its size delta along `axis`) to `size`.
    void SetChildAlongAxis(RectTransform* rect, int axis, float pos, float size) {
        SetChildAlongAxisWithScale(rect, axis, pos, size, 1.0f);
    }
    void SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float size,
                                    float scaleFactor);

    // No enabled layout group on the parent.
    bool IsRootLayoutGroup() const;
    // Marks the layout for a rebuild, when the group is active.
    void SetDirty();
    template <typename T>
    void SetProperty(T& field, const T& value) {
        if (field == value) {
            return;
        }
        field = value;
        SetDirty();
    }

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformChildrenChanged() override;

    DrivenRectTransformTracker m_tracker;

private:
    void CollectChildren();

    RectOffset m_padding;
    TextAnchor m_childAlignment = TextAnchor::UpperLeft;
    Vector2 m_totalMinSize;
    Vector2 m_totalPreferredSize;
    Vector2 m_totalFlexibleSize;
    std::vector<RectTransform*> m_rectChildren;
    unsigned m_childrenVersion = 0;
    bool m_childrenCollected = false;
};

}  // namespace engine
