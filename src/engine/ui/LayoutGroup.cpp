#include "engine/ui/LayoutGroup.h"

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

bool LeftOut(const RectTransform& child) {
    bool anyIgnorer = false;
    for (const auto& c : child.GetGameObject()->Components()) {
        const ILayoutIgnorer* ignorer = LayoutRebuilder::AsLayoutIgnorer(*c);
        if (ignorer == nullptr || !LayoutRebuilder::IsEnabled(*c)) {
            continue;
        }
        if (!ignorer->IgnoreLayout()) {
            return false;
        }
        anyIgnorer = true;
    }
    return anyIgnorer;
}

}  // namespace

void LayoutGroup::CalculateLayoutInputHorizontal() {
    CollectChildren();
    m_tracker.Clear();
}

const std::vector<RectTransform*>& LayoutGroup::RectChildren() {
    const Transform* t = GetTransform();
    if (!m_childrenCollected || t == nullptr || t->Version() != m_childrenVersion) {
        CollectChildren();
    }
    return m_rectChildren;
}

void LayoutGroup::CollectChildren() {
    m_rectChildren.clear();
    m_childrenCollected = true;
    const Transform* t = GetTransform();
    if (t == nullptr) {
        return;
    }
    m_childrenVersion = t->Version();
    for (Transform* child : t->Children()) {
        auto* rect = dynamic_cast<RectTransform*>(child);
        if (rect == nullptr || !rect->IsAlive() || rect->GetGameObject() == nullptr ||
            !rect->GetGameObject()->ActiveInHierarchy() || LeftOut(*rect)) {
            continue;
        }
        m_rectChildren.push_back(rect);
    }
}

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible,
                                        int axis) {
    m_totalMinSize[axis] = totalMin;
    m_totalPreferredSize[axis] = totalPreferred;
    m_totalFlexibleSize[axis] = totalFlexible;
}

float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
    const float padding =
        static_cast<float>(axis == 0 ? m_padding.Horizontal() : m_padding.Vertical());
    const RectTransform* rect = GetRectTransform();
    const float available = rect != nullptr ? rect->GetRect().Size()[axis] : 0.0f;
    const float surplus = available - (requiredSpaceWithoutPadding + padding);
    const float start = static_cast<float>(axis == 0 ? m_padding.left : m_padding.top);
    return start + surplus * GetAlignmentOnAxis(axis);
}

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
    return axis == 0 ? HorizontalFraction(m_childAlignment)
                     : VerticalFractionFromTop(m_childAlignment);
}

void LayoutGroup::SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos,
                                             float scaleFactor) {
    if (rect == nullptr) {
        return;
    }
    m_tracker.Add(this, rect,
                  DrivenTransformProperties::Anchors |
                      (axis == 0 ? DrivenTransformProperties::AnchoredPositionX
                                 : DrivenTransformProperties::AnchoredPositionY));
    rect->SetAnchorMin({0.0f, 1.0f});
    rect->SetAnchorMax({0.0f, 1.0f});
    Vector2 position = rect->AnchoredPosition();
    const float size = rect->SizeDelta()[axis] * scaleFactor;
    position[axis] =
        axis == 0 ? pos + size * rect->Pivot()[axis] : -pos - size * (1.0f - rect->Pivot()[axis]);
    rect->SetAnchoredPosition(position);
}

void LayoutGroup::SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float size,
                                             float scaleFactor) {
    if (rect == nullptr) {
        return;
    }
    m_tracker.Add(this, rect,
                  DrivenTransformProperties::Anchors |
                      (axis == 0 ? DrivenTransformProperties::AnchoredPositionX |
                                       DrivenTransformProperties::SizeDeltaX
                                 : DrivenTransformProperties::AnchoredPositionY |
                                       DrivenTransformProperties::SizeDeltaY));
    rect->SetAnchorMin({0.0f, 1.0f});
    rect->SetAnchorMax({0.0f, 1.0f});
    Vector2 sizeDelta = rect->SizeDelta();
    sizeDelta[axis] = size;
    rect->SetSizeDelta(sizeDelta);
    Vector2 position = rect->AnchoredPosition();
    const float scaled = size * scaleFactor;
    position[axis] = axis == 0 ? pos + scaled * rect->Pivot()[axis]
                               : -pos - scaled * (1.0f - rect->Pivot()[axis]);
    rect->SetAnchoredPosition(position);
}

bool LayoutGroup::IsRootLayoutGroup() const {
    const Transform* t = GetTransform();
    const Transform* parent = t != nullptr ? t->GetParent() : nullptr;
    if (parent == nullptr || parent->GetGameObject() == nullptr) {
        return true;
    }
    for (const auto& c : parent->GetGameObject()->Components()) {
        if (LayoutRebuilder::IsLayoutGroup(*c) && LayoutRebuilder::IsEnabled(*c)) {
            return false;
        }
    }
    return true;
}

void LayoutGroup::SetDirty() {
    if (!IsActive()) {
        return;
    }
    if (RectTransform* rect = GetRectTransform()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void LayoutGroup::OnEnable() {
    SetDirty();
}

void LayoutGroup::OnDisable() {
    m_tracker.Clear();
    if (RectTransform* rect = GetRectTransform(); rect != nullptr && rect->IsAlive()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void LayoutGroup::OnRectTransformDimensionsChange() {
    if (IsRootLayoutGroup()) {
        SetDirty();
    }
}

void LayoutGroup::OnTransformChildrenChanged() {
    SetDirty();
}

}  // namespace engine
