#include "engine/ui/ContentSizeFitter.h"

#include "engine/ui/LayoutUtility.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void ContentSizeFitter::SetHorizontalFit(FitMode fit) {
    if (fit != m_horizontalFit) {
        m_horizontalFit = fit;
        SetDirty();
    }
}

void ContentSizeFitter::SetVerticalFit(FitMode fit) {
    if (fit != m_verticalFit) {
        m_verticalFit = fit;
        SetDirty();
    }
}

void ContentSizeFitter::SetLayoutHorizontal() {
    m_tracker.Clear();
    HandleSelfFittingAlongAxis(0);
}

void ContentSizeFitter::SetLayoutVertical() {
    HandleSelfFittingAlongAxis(1);
}

void ContentSizeFitter::HandleSelfFittingAlongAxis(int axis) {
    RectTransform* rect = GetRectTransform();
    if (rect == nullptr) {
        return;
    }
    const FitMode fit = axis == 0 ? m_horizontalFit : m_verticalFit;
    if (fit == FitMode::Unconstrained) {
        m_tracker.Add(this, rect, DrivenTransformProperties::None);
        return;
    }
    m_tracker.Add(
        this, rect,
        axis == 0 ? DrivenTransformProperties::SizeDeltaX : DrivenTransformProperties::SizeDeltaY);
    const float size = fit == FitMode::MinSize ? LayoutUtility::GetMinSize(*rect, axis)
                                               : LayoutUtility::GetPreferredSize(*rect, axis);
    rect->SetSizeWithCurrentAnchors(
        axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

void ContentSizeFitter::OnDisable() {
    m_tracker.Clear();
    if (RectTransform* rect = GetRectTransform(); rect != nullptr && rect->IsAlive()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

void ContentSizeFitter::SetDirty() {
    if (!IsActive()) {
        return;
    }
    if (RectTransform* rect = GetRectTransform()) {
        LayoutRebuilder::MarkLayoutForRebuild(*rect);
    }
}

}  // namespace engine
