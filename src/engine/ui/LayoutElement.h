// LayoutElement: layout values set by hand for its object, overriding what the object's
// other layout elements (a graphic, a layout group) report, and the switch that takes
// the object out of its parent group's layout (ignoreLayout).
//
// Every size is -1 by default, which means "no answer": the other elements of the object
// answer (see LayoutUtility). The layout priority is 1, above a graphic's or a group's 0,
// so a size set here wins over theirs. The element marks the layout for a rebuild when
// enabled, disabled or moved to another parent, and when a value changes to a different
// one.
//
// Called by the layout groups (values) and by scripts (settings); frame thread only.
#pragma once

#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class LayoutElement : public UIBehaviour, public ILayoutElement, public ILayoutIgnorer {
public:
    bool IgnoreLayout() const override { return m_ignoreLayout; }
    void SetIgnoreLayout(bool ignore) { SetProperty(m_ignoreLayout, ignore); }

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return m_minWidth; }
    void SetMinWidth(float v) { SetProperty(m_minWidth, v); }
    float MinHeight() const override { return m_minHeight; }
    void SetMinHeight(float v) { SetProperty(m_minHeight, v); }
    float PreferredWidth() const override { return m_preferredWidth; }
    void SetPreferredWidth(float v) { SetProperty(m_preferredWidth, v); }
    float PreferredHeight() const override { return m_preferredHeight; }
    void SetPreferredHeight(float v) { SetProperty(m_preferredHeight, v); }
    float FlexibleWidth() const override { return m_flexibleWidth; }
    void SetFlexibleWidth(float v) { SetProperty(m_flexibleWidth, v); }
    float FlexibleHeight() const override { return m_flexibleHeight; }
    void SetFlexibleHeight(float v) { SetProperty(m_flexibleHeight, v); }
    int LayoutPriority() const override { return m_layoutPriority; }
    void SetLayoutPriority(int v) { SetProperty(m_layoutPriority, v); }

protected:
    void OnEnable() override { SetDirty(); }
    void OnDisable() override;
    void OnTransformParentChanged() override { SetDirty(); }

private:
    template <typename T>
    void SetProperty(T& field, T value) {
        if (field == value) {
            return;
        }
        field = value;
        SetDirty();
    }
    void SetDirty();

    bool m_ignoreLayout = false;
    float m_minWidth = -1.0f;
    float m_minHeight = -1.0f;
    float m_preferredWidth = -1.0f;
    float m_preferredHeight = -1.0f;
    float m_flexibleWidth = -1.0f;
    float m_flexibleHeight = -1.0f;
    int m_layoutPriority = 1;
};

}  // namespace engine
