// ContentSizeFitter: sizes its own rectangle from the layout values of its object (the
// preferred or the min size that LayoutUtility reads from the object's layout elements,
// such as a layout group measuring the children), per axis; an axis left Unconstrained
// is not touched. It sets the size along the axis without moving the anchors
// (SetSizeWithCurrentAnchors), so the pivot stays put, and claims the size delta of that
// axis in its DrivenRectTransformTracker.
//
// As a layout self controller it runs before the object's layout group in each axis's
// pass, so the group then places the children in the fitted rectangle. It marks the
// layout for a rebuild when enabled or disabled, when a fit mode changes and when its
// rectangle changes. Under a layout group the group sizes the rectangle first and the
// fitter overrides it.
//
// Called by the layout rebuilder and by scripts (settings); frame thread only.
#pragma once

#include "engine/ui/DrivenRectTransformTracker.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class ContentSizeFitter : public UIBehaviour, public ILayoutSelfController {
public:
    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

    FitMode HorizontalFit() const { return m_horizontalFit; }
    void SetHorizontalFit(FitMode fit);
    FitMode VerticalFit() const { return m_verticalFit; }
    void SetVerticalFit(FitMode fit);

    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

protected:
    void OnEnable() override { SetDirty(); }
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override { SetDirty(); }

private:
    void HandleSelfFittingAlongAxis(int axis);
    void SetDirty();

    FitMode m_horizontalFit = FitMode::Unconstrained;
    FitMode m_verticalFit = FitMode::Unconstrained;
    DrivenRectTransformTracker m_tracker;
};

}  // namespace engine
