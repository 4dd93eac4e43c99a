#include "engine/ui/UiComponents.h"

#include <string>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/EmptyGraphic.h"
#include "engine/ui/Font.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/GridLayoutGroup.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/VerticalLayoutGroup.h"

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

// A padding: {"left": l, "right": r, "top": t, "bottom": b} (members left out are 0) or
// [l, r, t, b], whole numbers.
RectOffset ReadRectOffset(const FieldValue& value) {
    const nlohmann::json& json = value.Json();
    auto number = [](const nlohmann::json& item, const char* edge) {
        try {
            return FieldValue(item).Get<int>();
        } catch (const FormatError& e) {
            throw FormatError(std::string("padding ") + edge + ": " + e.what());
        }
    };
    RectOffset out;
    if (json.is_array()) {
        if (json.size() != 4) {
            throw FormatError("expected a padding of 4 numbers [left, right, top, bottom]");
        }
        out.left = number(json[0], "left");
        out.right = number(json[1], "right");
        out.top = number(json[2], "top");
        out.bottom = number(json[3], "bottom");
        return out;
    }
    if (!json.is_object()) {
        throw FormatError("expected a padding: an object of left, right, top, bottom or an array");
    }
    for (const auto& [key, item] : json.items()) {
        if (key == "left") {
            out.left = number(item, "left");
        } else if (key == "right") {
            out.right = number(item, "right");
        } else if (key == "top") {
            out.top = number(item, "top");
        } else if (key == "bottom") {
            out.bottom = number(item, "bottom");
        } else {
            throw FormatError("unknown padding member '" + key + "'");
        }
    }
    return out;
}

// An enum field given by its number, 0 … last.
template <typename E>
E ReadEnum(const FieldValue& value, E last) {
    const int n = value.Get<int>();
    if (n < 0 || n > static_cast<int>(last)) {
        throw FormatError("expected a number from 0 to " + std::to_string(static_cast<int>(last)));
    }
    return static_cast<E>(n);
}

// The field `name` of T, an enum set by `setter`.
template <typename T, typename B, typename E>
void EnumField(ComponentRegistry::Builder<T>& builder, std::string name, void (B::*setter)(E),
               E last) {
    builder.Field(std::move(name),
                  [setter, last](T& c, const FieldValue& v) { (c.*setter)(ReadEnum(v, last)); });
}

template <typename T>
ComponentRegistry::Builder<T>& GroupFields(ComponentRegistry::Builder<T>& builder) {
    builder.Field("padding", [](T& g, const FieldValue& v) { g.SetPadding(ReadRectOffset(v)); });
    EnumField(builder, "childAlignment", &T::SetChildAlignment, TextAnchor::LowerRight);
    return builder;
}

template <typename T>
void RegisterLineGroup(const char* name) {
    auto builder = ComponentRegistry::Register<T>(name);
    GroupFields(builder)
        .Field("spacing", &T::SetSpacing)
        .Field("childForceExpandWidth", &T::SetChildForceExpandWidth)
        .Field("childForceExpandHeight", &T::SetChildForceExpandHeight)
        .Field("childControlWidth", &T::SetChildControlWidth)
        .Field("childControlHeight", &T::SetChildControlHeight)
        .Field("childScaleWidth", &T::SetChildScaleWidth)
        .Field("childScaleHeight", &T::SetChildScaleHeight)
        .Field("reverseArrangement", &T::SetReverseArrangement);
}

void RegisterLayout() {
    RegisterLineGroup<HorizontalLayoutGroup>("HorizontalLayoutGroup");
    RegisterLineGroup<VerticalLayoutGroup>("VerticalLayoutGroup");
    auto grid = ComponentRegistry::Register<GridLayoutGroup>("GridLayoutGroup");
    GroupFields(grid)
        .Field("cellSize", &GridLayoutGroup::SetCellSize)
        .Field("spacing", &GridLayoutGroup::SetSpacing)
        .Field("constraintCount", &GridLayoutGroup::SetConstraintCount);
    EnumField(grid, "startCorner", &GridLayoutGroup::SetStartCorner,
              GridLayoutGroup::Corner::LowerRight);
    EnumField(grid, "startAxis", &GridLayoutGroup::SetStartAxis, GridLayoutGroup::Axis::Vertical);
    EnumField(grid, "constraint", &GridLayoutGroup::SetConstraint,
              GridLayoutGroup::Constraint::FixedRowCount);
    auto fitter = ComponentRegistry::Register<ContentSizeFitter>("ContentSizeFitter");
    EnumField(fitter, "horizontalFit", &ContentSizeFitter::SetHorizontalFit,
              ContentSizeFitter::FitMode::PreferredSize);
    EnumField(fitter, "verticalFit", &ContentSizeFitter::SetVerticalFit,
              ContentSizeFitter::FitMode::PreferredSize);
    ComponentRegistry::Register<LayoutElement>("LayoutElement")
        .Field("ignoreLayout", &LayoutElement::SetIgnoreLayout)
        .Field("minWidth", &LayoutElement::SetMinWidth)
        .Field("minHeight", &LayoutElement::SetMinHeight)
        .Field("preferredWidth", &LayoutElement::SetPreferredWidth)
        .Field("preferredHeight", &LayoutElement::SetPreferredHeight)
        .Field("flexibleWidth", &LayoutElement::SetFlexibleWidth)
        .Field("flexibleHeight", &LayoutElement::SetFlexibleHeight)
        .Field("layoutPriority", &LayoutElement::SetLayoutPriority);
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
    ComponentRegistry::Register<Button>("Button").Field("interactable", &Button::SetInteractable);
}

}  // namespace

void RegisterUiComponentTypes() {
    RegisterCore();
    RegisterText();
    RegisterLayout();
    RegisterGraphics();
}

}  // namespace engine
