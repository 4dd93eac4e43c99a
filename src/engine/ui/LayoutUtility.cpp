#include "engine/ui/LayoutUtility.h"

#include <algorithm>
#include <climits>

#include "engine/core/Behaviour.h"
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

namespace {

// One property's answer so far, by the priority rule.
struct Answer {
    float value;
    int priority = INT_MIN;
    bool answered = false;
    ILayoutElement* source = nullptr;

    explicit Answer(float defaultValue) : value(defaultValue) {}

    void Offer(ILayoutElement* element, int elementPriority, float v) {
        if (answered && elementPriority < priority) {
            return;
        }
        if (!(v >= 0.0f)) {
            return;  // below 0 (or not a number): no answer
        }
        if (!answered || elementPriority > priority) {
            value = v;
            priority = elementPriority;
            answered = true;
            source = element;
        } else if (v > value) {
            value = v;
            source = element;
        }
    }
};

// Calls `f(element, priority)` for every enabled layout element of `rect`'s object.
template <typename F>
void ForEachElement(const RectTransform& rect, F&& f) {
    const GameObject* go = rect.GetGameObject();
    if (go == nullptr || !rect.IsAlive()) {
        return;
    }
    // A behaviour counts when enabled and its object active, which is asked once.
    int active = -1;
    for (const auto& c : go->Components()) {
        ILayoutElement* element = LayoutRebuilder::AsLayoutElement(*c);
        if (element == nullptr || !c->IsAlive()) {
            continue;
        }
        if (const Behaviour* b = LayoutRebuilder::AsBehaviour(*c)) {
            if (active < 0) {
                active = go->ActiveInHierarchy() ? 1 : 0;
            }
            if (active == 0 || !b->Enabled()) {
                continue;
            }
        }
        f(element, element->LayoutPriority());
    }
}

}  // namespace

float LayoutUtility::GetLayoutProperty(const RectTransform& rect, Property property,
                                       float defaultValue, ILayoutElement** source) {
    Answer answer(defaultValue);
    ForEachElement(rect, [&](ILayoutElement* e, int priority) {
        if (!answer.answered || priority >= answer.priority) {
            answer.Offer(e, priority, (e->*property)());
        }
    });
    if (source != nullptr) {
        *source = answer.source;
    }
    return answer.value;
}

LayoutUtility::Sizes LayoutUtility::GetSizes(const RectTransform& rect, int axis) {
    const bool x = axis == 0;
    Answer min(0.0f);
    Answer preferred(0.0f);
    Answer flexible(0.0f);
    ForEachElement(rect, [&](ILayoutElement* e, int priority) {
        min.Offer(e, priority, x ? e->MinWidth() : e->MinHeight());
        preferred.Offer(e, priority, x ? e->PreferredWidth() : e->PreferredHeight());
        flexible.Offer(e, priority, x ? e->FlexibleWidth() : e->FlexibleHeight());
    });
    return {min.value, std::max(min.value, preferred.value), flexible.value};
}

}  // namespace engine
