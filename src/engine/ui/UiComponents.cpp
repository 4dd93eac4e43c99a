#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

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

void RegisterText() {
    Font::RegisterAssetDecoder();
    ComponentRegistry::Register<Text>("Text")
        .Field("text", &Text::SetText)
        .Field("font", &Text::SetFont)
        .Field("fontName", &Text::SetFontName)
        .Field("fontSize", &Text::SetFontSize)
        .Field("fontStyle", &Text::SetFontStyle)
        .Field("lineSpacing", &Text::SetLineSpacing)
        .Field("richText", &Text::SetSupportRichText)
        .Field("alignment", &Text::SetAlignment)
        .Field("alignByGeometry", &Text::SetAlignByGeometry)
        .Field("resizeTextForBestFit", &Text::SetResizeTextForBestFit)
        .Field("resizeTextMinSize", &Text::SetResizeTextMinSize)
        .Field("resizeTextMaxSize", &Text::SetResizeTextMaxSize)
        .Field("horizontalOverflow", &Text::SetHorizontalOverflow)
        .Field("verticalOverflow", &Text::SetVerticalOverflow)
        .Field("color", &Text::SetColor)
        .Field("raycastTarget", &Text::SetRaycastTarget)
        .Field("maskable", &Text::SetMaskable);
}

}  // namespace

void RegisterUiComponentTypes() {
    RegisterCore();
    RegisterText();
}

}  // namespace engine
