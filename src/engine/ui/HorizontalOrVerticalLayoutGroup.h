// HorizontalOrVerticalLayoutGroup: the common part of the horizontal and the vertical
// layout groups, which line their children up along one axis (the main axis) and align
// them on the other.
//
// A child's sizes along an axis: with childControl on that axis, its layout values
// (LayoutUtility min, preferred and flexible); without, its current size as min and
// preferred and no flexibility. childForceExpand raises the flexible size to at least 1.
// childScale multiplies all three by the child's local scale on that axis (and the
// placement then counts its scaled size).
//
// Measuring (input passes): along the main axis the group needs the sum of the
// children's sizes plus the spacing between them, across it the largest child; padding
// added; the preferred total is never below the min total. Flexible sizes add up along
// the main axis and take the largest across it.
//
// Placing along the main axis, with `size` the group's length:
//   1. every child gets its min size, plus t × (preferred − min), where
//      t = clamp01((size − total min) / (total preferred − total min)) (0 when the totals
//      are equal): between the totals the children grow together towards preferred;
//      below the total min they keep their min sizes and overflow;
//   2. space left beyond the total preferred goes to the children in proportion to their
//      flexible sizes; with no flexible child the block is placed by the child alignment
//      instead;
//   3. children follow each other from the padding's start, `spacing` apart, in sibling
//      order (reversed with reverseArrangement).
// Across the main axis every child gets the group's inner length (size less padding)
// clamped between its min and, when it is flexible, the group's length, else its
// preferred size; it is aligned in the inner length by the child alignment. A child the
// group does not size keeps its size and is aligned within that cell.
//
// Called by the layout rebuilder and by scripts (settings); frame thread only.
#pragma once

#include "engine/ui/LayoutGroup.h"

namespace engine {

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float Spacing() const { return m_spacing; }
    void SetSpacing(float spacing) { SetProperty(m_spacing, spacing); }
    bool ChildForceExpandWidth() const { return m_childForceExpandWidth; }
    void SetChildForceExpandWidth(bool v) { SetProperty(m_childForceExpandWidth, v); }
    bool ChildForceExpandHeight() const { return m_childForceExpandHeight; }
    void SetChildForceExpandHeight(bool v) { SetProperty(m_childForceExpandHeight, v); }
    bool ChildControlWidth() const { return m_childControlWidth; }
    void SetChildControlWidth(bool v) { SetProperty(m_childControlWidth, v); }
    bool ChildControlHeight() const { return m_childControlHeight; }
    void SetChildControlHeight(bool v) { SetProperty(m_childControlHeight, v); }
    bool ChildScaleWidth() const { return m_childScaleWidth; }
    void SetChildScaleWidth(bool v) { SetProperty(m_childScaleWidth, v); }
    bool ChildScaleHeight() const { return m_childScaleHeight; }
    void SetChildScaleHeight(bool v) { SetProperty(m_childScaleHeight, v); }
    // Places the children in reverse sibling order along the main axis.
    bool ReverseArrangement() const { return m_reverseArrangement; }
    void SetReverseArrangement(bool v) { SetProperty(m_reverseArrangement, v); }

protected:
    HorizontalOrVerticalLayoutGroup() = default;

    // Measures along `axis` (0 x, 1 y); `isVertical` says which axis is the main one.
    void CalcAlongAxis(int axis, bool isVertical);
    // Places and sizes the children along `axis`.
    void SetChildrenAlongAxis(int axis, bool isVertical);

private:
    struct ChildSizes {
        float min;
        float preferred;
        float flexible;
    };
    ChildSizes GetChildSizes(const RectTransform& child, int axis) const;
    float ChildScale(const RectTransform& child, int axis) const;

    float m_spacing = 0.0f;
    bool m_childForceExpandWidth = true;
    bool m_childForceExpandHeight = true;
    bool m_childControlWidth = true;
    bool m_childControlHeight = true;
    bool m_childScaleWidth = false;
    bool m_childScaleHeight = false;
    bool m_reverseArrangement = false;
};

}  // namespace engine
