#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

void RegisterCore() {
    ComponentRegistry::Register<RectTransform>("RectTransform")
        .Field("anchorMin", &RectTransform::SetAnchorMin)
        .Field("anchorMax", &RectTransform::SetAnchorMax)
        .Field("pivot", &RectTransform::SetPivot)
        .Field("sizeDelta", &RectTransform::SetSizeDelta)
        .Field("anchoredPosition", &RectTransform::SetAnchoredPosition);
    ComponentRegistry::Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::SetRenderMode)
        .Field("worldCamera", &Canvas::SetWorldCamera)
        .Field("planeDistance", &Canvas::SetPlaneDistance)
        .Field("sortingOrder", &Canvas::SetSortingOrder)
        .Field("overrideSorting", &Canvas::SetOverrideSorting)
        .Field("pixelPerfect", &Canvas::SetPixelPerfect);
    ComponentRegistry::Register<CanvasScaler>("CanvasScaler")
        .Field("uiScaleMode", &CanvasScaler::SetUiScaleMode)
        .Field("scaleFactor", &CanvasScaler::SetScaleFactor)
        .Field("referencePixelsPerUnit", &CanvasScaler::SetReferencePixelsPerUnit)
        .Field("referenceResolution", &CanvasScaler::SetReferenceResolution)
        .Field("screenMatchMode", &CanvasScaler::SetScreenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::SetMatchWidthOrHeight);
    ComponentRegistry::Register<GraphicRaycaster>("GraphicRaycaster")
        .Field("ignoreReversedGraphics", &GraphicRaycaster::SetIgnoreReversedGraphics);
    ComponentRegistry::Register<Camera>("Camera")
        .Field("orthographic", &Camera::SetOrthographic)
        .Field("orthographicSize", &Camera::SetOrthographicSize)
        .Field("fieldOfView", &Camera::SetFieldOfView)
        .Field("nearClipPlane", &Camera::SetNearClipPlane)
        .Field("farClipPlane", &Camera::SetFarClipPlane)
        .Field("depth", &Camera::SetDepth)
        .Field("backgroundColor", &Camera::SetBackgroundColor)
        .Field("clearFlags", &Camera::SetClearFlags);
}

}  // namespace

void RegisterUiComponentTypes() {
    RegisterCore();
}

}  // namespace engine
