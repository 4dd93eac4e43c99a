#include "engine/ui/UiComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Sprite.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EmptyGraphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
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

void RegisterGraphics() {
    ComponentRegistry::Register<Image>("Image")
        .Field("sprite", &Image::SetSprite)
        .Field("color", &Graphic::SetColor)
        .Field("raycastTarget", &Graphic::SetRaycastTarget)
        .Field("maskable", &MaskableGraphic::SetMaskable)
        .Field("type", &Image::SetType)
        .Field("preserveAspect", &Image::SetPreserveAspect)
        .Field("fillCenter", &Image::SetFillCenter)
        .Field("fillMethod", &Image::SetFillMethod)
        .Field("fillAmount", &Image::SetFillAmount)
        .Field("fillClockwise", &Image::SetFillClockwise)
        .Field("fillOrigin", &Image::SetFillOrigin)
        .Field("pixelsPerUnitMultiplier", &Image::SetPixelsPerUnitMultiplier);
    ComponentRegistry::Register<RawImage>("RawImage")
        // A sprite's path; the raw image shows the sprite's whole texture.
        .Field("texture",
               [](RawImage& image, const FieldValue& v) {
                   auto sprite = v.Get<std::shared_ptr<Sprite>>();
                   image.SetTexture(sprite ? sprite->Texture() : nullptr);
               })
        .Field("uvRect",
               [](RawImage& image, const FieldValue& v) {
                   const auto n = v.Get<std::vector<float>>();
                   if (n.size() != 4) {
                       throw FormatError("uvRect must be [x, y, width, height]");
                   }
                   image.SetUvRect({n[0], n[1], n[2], n[3]});
               })
        .Field("color", &Graphic::SetColor)
        .Field("raycastTarget", &Graphic::SetRaycastTarget)
        .Field("maskable", &MaskableGraphic::SetMaskable);
    ComponentRegistry::Register<EmptyGraphic>("EmptyGraphic")
        .Field("raycastTarget", &Graphic::SetRaycastTarget);
}

}  // namespace

void RegisterUiComponentTypes() {
    RegisterCore();
    RegisterGraphics();
}

}  // namespace engine
