// UIBehaviour: the base of the UI's components (graphics, layout components, canvases'
// helpers). It adds the callbacks the UI layout tree makes besides a behaviour's own:
// the rectangle's dimensions changed, the canvas hierarchy above changed.
//
// The callbacks come from RectTransform and Canvas, through the engine's guarded
// dispatch, on the frame thread.
#pragma once

#include <optional>
#include <string>

#include "engine/core/Behaviour.h"

namespace engine {

class RectTransform;

class UIBehaviour : public Behaviour {
public:
    // Active in the hierarchy and enabled.
    bool IsActive() const { return IsActiveAndEnabled(); }
    // The object's rectangle, or null when its transform is not one.
    RectTransform* GetRectTransform() const;
    // What this component shows as text, for the UI dump (a label's text, an input
    // field's content); nothing for components that show no text.
    virtual std::optional<std::string> DescribeForDump() const { return std::nullopt; }

protected:
    friend class RectTransform;
    friend class Canvas;

    // The rectangle of this object changed size or position in its parent's rectangle.
    virtual void OnRectTransformDimensionsChange() {}
    // A canvas above this object appeared, went or changed its settings.
    virtual void OnCanvasHierarchyChanged() {}
};

}  // namespace engine
