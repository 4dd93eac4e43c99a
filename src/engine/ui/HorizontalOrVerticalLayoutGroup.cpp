#include "engine/ui/HorizontalOrVerticalLayoutGroup.h"

#include <algorithm>

#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

// `value` held to lo … hi, lo winning when the two cross (a child's min size beats a
// smaller room).
float ClampLowFirst(float value, float lo, float hi) {
    if (value < lo) {
        return lo;
    }
    return value > hi ? hi : value;
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

HorizontalOrVerticalLayoutGroup::ChildSizes HorizontalOrVerticalLayoutGroup::GetChildSizes(
    const RectTransform& child, int axis) const {
    const bool control = axis == 0 ? m_childControlWidth : m_childControlHeight;
    const bool forceExpand = axis == 0 ? m_childForceExpandWidth : m_childForceExpandHeight;
    ChildSizes sizes{};
    if (control) {
        const LayoutUtility::Sizes s = LayoutUtility::GetSizes(child, axis);
        sizes.min = s.min;
        sizes.preferred = s.preferred;
        sizes.flexible = s.flexible;
    } else {
        sizes.min = child.SizeDelta()[axis];
        sizes.preferred = sizes.min;
        sizes.flexible = 0.0f;
    }
    if (forceExpand) {
        sizes.flexible = std::max(sizes.flexible, 1.0f);
    }
    return sizes;
}

float HorizontalOrVerticalLayoutGroup::ChildScale(const RectTransform& child, int axis) const {
    const bool useScale = axis == 0 ? m_childScaleWidth : m_childScaleHeight;
    if (!useScale) {
        return 1.0f;
    }
    const Vector3 scale = child.LocalScale();
    return axis == 0 ? scale.x : scale.y;
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
    const float padding =
        static_cast<float>(axis == 0 ? Padding().Horizontal() : Padding().Vertical());
    float totalMin = padding;
    float totalPreferred = padding;
    float totalFlexible = 0.0f;
    const bool across = isVertical != (axis == 1);
    const std::vector<RectTransform*>& children = RectChildren();
    for (const RectTransform* child : children) {
        ChildSizes s = GetChildSizes(*child, axis);
        const float scale = ChildScale(*child, axis);
        s.min *= scale;
        s.preferred *= scale;
        s.flexible *= scale;
        if (across) {
            totalMin = std::max(s.min + padding, totalMin);
            totalPreferred = std::max(s.preferred + padding, totalPreferred);
            totalFlexible = std::max(s.flexible, totalFlexible);
        } else {
            totalMin += s.min + m_spacing;
            totalPreferred += s.preferred + m_spacing;
            totalFlexible += s.flexible;
        }
    }
    if (!across && !children.empty()) {
        totalMin -= m_spacing;
        totalPreferred -= m_spacing;
    }
    totalPreferred = std::max(totalMin, totalPreferred);
    SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
    const RectTransform* self = GetRectTransform();
    if (self == nullptr) {
        return;
    }
    const float size = self->GetRect().Size()[axis];
    const bool control = axis == 0 ? ChildControlWidth() : ChildControlHeight();
    const float alignment = GetAlignmentOnAxis(axis);
    const bool across = isVertical != (axis == 1);
    const float padding =
        static_cast<float>(axis == 0 ? Padding().Horizontal() : Padding().Vertical());
    // Placing a child runs its dimension callbacks; the list is re-read by index.
    const std::vector<RectTransform*>& children = RectChildren();
    const std::size_t count = children.size();
    auto childAt = [&](std::size_t i) {
        return children[m_reverseArrangement ? count - 1 - i : i];
    };

    if (across) {
        const float inner = size - padding;
        for (std::size_t i = 0; i < count && i < children.size(); ++i) {
            RectTransform* child = childAt(i);
            const ChildSizes s = GetChildSizes(*child, axis);
            const float scale = ChildScale(*child, axis);
            const float required =
                ClampLowFirst(inner, s.min, s.flexible > 0.0f ? size : s.preferred);
            const float start = GetStartOffset(axis, required * scale);
            if (control) {
                SetChildAlongAxisWithScale(child, axis, start, required, scale);
            } else {
                const float offsetInCell = (required - child->SizeDelta()[axis]) * alignment;
                SetChildAlongAxisWithScale(child, axis, start + offsetInCell, scale);
            }
        }
        return;
    }

    const float totalMin = GetTotalMinSize(axis);
    const float totalPreferred = GetTotalPreferredSize(axis);
    const float totalFlexible = GetTotalFlexibleSize(axis);
    float pos = static_cast<float>(axis == 0 ? Padding().left : Padding().top);
    float flexibleMultiplier = 0.0f;
    const float surplus = size - totalPreferred;
    if (surplus > 0.0f) {
        if (totalFlexible == 0.0f) {
            pos = GetStartOffset(axis, totalPreferred - padding);
        } else if (totalFlexible > 0.0f) {
            flexibleMultiplier = surplus / totalFlexible;
        }
    }
    float towardsPreferred = 0.0f;
    if (totalMin != totalPreferred) {
        towardsPreferred = Clamp01((size - totalMin) / (totalPreferred - totalMin));
    }
    for (std::size_t i = 0; i < count && i < children.size(); ++i) {
        RectTransform* child = childAt(i);
        const ChildSizes s = GetChildSizes(*child, axis);
        const float scale = ChildScale(*child, axis);
        float childSize = s.min + (s.preferred - s.min) * towardsPreferred;
        childSize += s.flexible * flexibleMultiplier;
        if (control) {
            SetChildAlongAxisWithScale(child, axis, pos, childSize, scale);
        } else {
            const float offsetInCell = (childSize - child->SizeDelta()[axis]) * alignment;
            SetChildAlongAxisWithScale(child, axis, pos + offsetInCell, scale);
        }
        pos += childSize * scale + m_spacing;
    }
}

}  // namespace engine
