#include "engine/ui/LayoutUtility.h"

#include <algorithm>
#include <climits>

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) {
    return axis == 0 ? GetMinWidth(rect) : GetMinHeight(rect);
}

float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
    return axis == 0 ? GetPreferredWidth(rect) : GetPreferredHeight(rect);
}

float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) {
    return axis == 0 ? GetFlexibleWidth(rect) : GetFlexibleHeight(rect);
}

float LayoutUtility::GetMinWidth(const RectTransform& rect) {
    return GetLayoutProperty(rect, &ILayoutElement::MinWidth, 0.0f);
}

float LayoutUtility::GetPreferredWidth(const RectTransform& rect) {
    return std::max(GetLayoutProperty(rect, &ILayoutElement::MinWidth, 0.0f),
                    GetLayoutProperty(rect, &ILayoutElement::PreferredWidth, 0.0f));
}

float LayoutUtility::GetFlexibleWidth(const RectTransform& rect) {
    return GetLayoutProperty(rect, &ILayoutElement::FlexibleWidth, 0.0f);
}

float LayoutUtility::GetMinHeight(const RectTransform& rect) {
    return GetLayoutProperty(rect, &ILayoutElement::MinHeight, 0.0f);
}

float LayoutUtility::GetPreferredHeight(const RectTransform& rect) {
    return std::max(GetLayoutProperty(rect, &ILayoutElement::MinHeight, 0.0f),
                    GetLayoutProperty(rect, &ILayoutElement::PreferredHeight, 0.0f));
}

float LayoutUtility::GetFlexibleHeight(const RectTransform& rect) {
    return GetLayoutProperty(rect, &ILayoutElement::FlexibleHeight, 0.0f);
}

float LayoutUtility::GetLayoutProperty(const RectTransform& rect, Property property,
                                       float defaultValue, ILayoutElement** source) {
    if (source != nullptr) {
        *source = nullptr;
    }
    const GameObject* go = rect.GetGameObject();
    if (go == nullptr || !rect.IsAlive()) {
        return defaultValue;
    }
    float value = defaultValue;
    int bestPriority = INT_MIN;
    bool answered = false;
    for (const auto& c : go->Components()) {
        ILayoutElement* element = LayoutRebuilder::AsLayoutElement(*c);
        if (element == nullptr || !LayoutRebuilder::IsEnabled(*c)) {
            continue;
        }
        const int priority = element->LayoutPriority();
        if (answered && priority < bestPriority) {
            continue;
        }
        const float v = (element->*property)();
        if (!(v >= 0.0f)) {
            continue;  // below 0 (or not a number): no answer
        }
        if (!answered || priority > bestPriority) {
            value = v;
            bestPriority = priority;
            answered = true;
            if (source != nullptr) {
                *source = element;
            }
        } else if (v > value) {
            value = v;
            if (source != nullptr) {
                *source = element;
            }
        }
    }
    return value;
}

}  // namespace engine
