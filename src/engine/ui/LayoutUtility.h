// LayoutUtility: the layout values of a rectangle, as the layout groups read them from
// the ILayoutElement components on its object (layout elements, groups, graphics).
//
// Several elements on one object may answer the same value: the enabled ones are asked
// in component order, an answer below 0 counts as none, the highest layout priority
// wins, and among answers of equal priority the largest. With no answer the value is
// the default: 0 for the minimum, preferred and flexible sizes. The preferred size is
// never below the minimum size.
//
// Axis 0 is horizontal, 1 vertical. Called by layout groups and fitters during the
// layout passes, and by anyone who wants to measure; frame thread only.
#pragma once

#include "engine/ui/Layout.h"

namespace engine {

class RectTransform;

class LayoutUtility {
public:
    LayoutUtility() = delete;

    using Property = float (ILayoutElement::*)() const;

    static float GetMinSize(const RectTransform& rect, int axis);
    static float GetPreferredSize(const RectTransform& rect, int axis);
    static float GetFlexibleSize(const RectTransform& rect, int axis);

    static float GetMinWidth(const RectTransform& rect);
    static float GetPreferredWidth(const RectTransform& rect);
    static float GetFlexibleWidth(const RectTransform& rect);
    static float GetMinHeight(const RectTransform& rect);
    static float GetPreferredHeight(const RectTransform& rect);
    static float GetFlexibleHeight(const RectTransform& rect);

    // The value of `property` by the rule above, or `defaultValue` when no enabled element
    // answers; `source`, when given, receives the element that answered (or null).
    static float GetLayoutProperty(const RectTransform& rect, Property property, float defaultValue,
                                   ILayoutElement** source = nullptr);

    // The min, preferred and flexible size along `axis` together: what the three getters
    // answer, in one walk over the object's components (a layout group asks for all three
    // of every child).
    struct Sizes {
        float min = 0.0f;
        float preferred = 0.0f;
        float flexible = 0.0f;
    };
    static Sizes GetSizes(const RectTransform& rect, int axis);
};

}  // namespace engine
