#include "lua/EngineUiBinding.h"

#include <optional>
#include <tuple>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextUtil.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTypes.h"
#include "lua/LuaClass.h"

namespace lua {

namespace {

using engine::Camera;
using engine::Canvas;
using engine::CanvasScaler;
using engine::Graphic;
using engine::RectTransform;
using engine::RectTransformUtility;
using engine::Vector2;
using engine::Vector3;

std::vector<Vector3> WorldCorners(const RectTransform& r) {
    const auto corners = r.GetWorldCorners();
    return {corners.begin(), corners.end()};
}

std::vector<Vector3> LocalCorners(const RectTransform& r) {
    const auto corners = r.GetLocalCorners();
    return {corners.begin(), corners.end()};
}

// RectTransformUtility.ScreenPointToLocalPointInRectangle(rect, point, camera) -> ok, local
std::tuple<bool, Vector2> ScreenToLocal(RectTransform& rect, Vector2 point, Camera* camera) {
    Vector2 local;
    const bool ok =
        RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, point, camera, local);
    return {ok, local};
}

std::tuple<bool, Vector3> ScreenToWorld(RectTransform& rect, Vector2 point, Camera* camera) {
    Vector3 world;
    const bool ok =
        RectTransformUtility::ScreenPointToWorldPointInRectangle(rect, point, camera, world);
    return {ok, world};
}

bool ContainsScreenPoint(RectTransform& rect, Vector2 point, Camera* camera) {
    return RectTransformUtility::RectangleContainsScreenPoint(rect, point, camera);
}

Vector2 WorldToScreen(Camera* camera, Vector3 world) {
    return RectTransformUtility::WorldToScreenPoint(camera, world);
}

void MarkLayout(RectTransform& rect) {
    engine::LayoutRebuilder::MarkLayoutForRebuild(rect);
}

void RebuildLayout(RectTransform& rect) {
    engine::LayoutRebuilder::ForceRebuildLayoutImmediate(rect);
}

bool GraphicRaycast(const Graphic& g, Vector2 point, Camera* camera) {
    return g.Raycast(point, camera);
}

std::shared_ptr<engine::Font> OSFont(const std::string& familyName, int size) {
    return engine::Font::CreateDynamicFontFromOSFont(familyName, size);
}

std::shared_ptr<engine::Font> LoadFont(const std::string& name) {
    return engine::Font::Load(name);
}

bool HasCharacter(engine::Font& font, const std::string& character) {
    // The first character of the text.
    if (character.empty() || !engine::IsValidUtf8(character)) {
        throw engine::ArgumentError("HasCharacter: a character of UTF-8 text expected");
    }
    const std::u16string units = engine::Utf8ToUtf16(character);
    char32_t ch = units[0];
    if (ch >= 0xD800 && ch < 0xDC00 && units.size() > 1) {
        ch = 0x10000 + ((ch - 0xD800) << 10) + (units[1] - 0xDC00);
    }
    return font.HasCharacter(ch);
}

bool PressButton(engine::Button& button) {
    return button.Press();
}

}  // namespace

void RegisterEngineUiBinding(lua_State* L) {
    LuaClass<RectTransform>(L, "RectTransform")
        .Base<engine::Transform>()
        .Property<&RectTransform::AnchorMin, &RectTransform::SetAnchorMin>("anchorMin")
        .Property<&RectTransform::AnchorMax, &RectTransform::SetAnchorMax>("anchorMax")
        .Property<&RectTransform::Pivot, &RectTransform::SetPivot>("pivot")
        .Property<&RectTransform::SizeDelta, &RectTransform::SetSizeDelta>("sizeDelta")
        .Property<&RectTransform::AnchoredPosition, &RectTransform::SetAnchoredPosition>(
            "anchoredPosition")
        .Property<&RectTransform::AnchoredPosition3D, &RectTransform::SetAnchoredPosition3D>(
            "anchoredPosition3D")
        .Property<&RectTransform::OffsetMin, &RectTransform::SetOffsetMin>("offsetMin")
        .Property<&RectTransform::OffsetMax, &RectTransform::SetOffsetMax>("offsetMax")
        .ReadOnly<&RectTransform::GetRect>("rect")
        .Method<&WorldCorners>("GetWorldCorners")
        .Method<&LocalCorners>("GetLocalCorners")
        .Method<&RectTransform::SetSizeWithCurrentAnchors>("SetSizeWithCurrentAnchors")
        .Method<&RectTransform::SetInsetAndSizeFromParentEdge>("SetInsetAndSizeFromParentEdge")
        .Method<&RectTransform::ForceUpdateRectTransforms>("ForceUpdateRectTransforms");
    RegisterEnum<RectTransform::Edge>(L, "RectTransform.Edge",
                                      {{"Left", RectTransform::Edge::Left},
                                       {"Right", RectTransform::Edge::Right},
                                       {"Top", RectTransform::Edge::Top},
                                       {"Bottom", RectTransform::Edge::Bottom}});
    RegisterEnum<RectTransform::Axis>(L, "RectTransform.Axis",
                                      {{"Horizontal", RectTransform::Axis::Horizontal},
                                       {"Vertical", RectTransform::Axis::Vertical}});

    struct UtilityTag {};
    LuaClass<UtilityTag>(L, "RectTransformUtility")
        .StaticFunction<&ScreenToLocal>("ScreenPointToLocalPointInRectangle")
        .StaticFunction<&ScreenToWorld>("ScreenPointToWorldPointInRectangle")
        .StaticFunction<&ContainsScreenPoint>("RectangleContainsScreenPoint")
        .StaticFunction<&WorldToScreen>("WorldToScreenPoint");

    struct LayoutRebuilderTag {};
    LuaClass<LayoutRebuilderTag>(L, "LayoutRebuilder")
        .StaticFunction<&MarkLayout>("MarkLayoutForRebuild")
        .StaticFunction<&RebuildLayout>("ForceRebuildLayoutImmediate");

    RegisterEnum<engine::RenderMode>(
        L, "RenderMode",
        {{"ScreenSpaceOverlay", engine::RenderMode::ScreenSpaceOverlay},
         {"ScreenSpaceCamera", engine::RenderMode::ScreenSpaceCamera},
         {"WorldSpace", engine::RenderMode::WorldSpace}});
    using Channels = engine::AdditionalCanvasShaderChannels;
    RegisterEnum<Channels>(L, "AdditionalCanvasShaderChannels",
                           {{"None", Channels::None},
                            {"TexCoord1", Channels::TexCoord1},
                            {"TexCoord2", Channels::TexCoord2},
                            {"TexCoord3", Channels::TexCoord3},
                            {"Normal", Channels::Normal},
                            {"Tangent", Channels::Tangent}});
    LuaClass<engine::UIBehaviour>(L, "UIBehaviour")
        .Base<engine::Behaviour>()
        .Method<&engine::UIBehaviour::IsActive>("IsActive");
    LuaClass<Canvas>(L, "Canvas")
        .Base<engine::UIBehaviour>()
        .Property<&Canvas::GetRenderMode, &Canvas::SetRenderMode>("renderMode")
        .Property<&Canvas::WorldCamera, &Canvas::SetWorldCamera>("worldCamera")
        .Property<&Canvas::PlaneDistance, &Canvas::SetPlaneDistance>("planeDistance")
        .Property<&Canvas::SortingOrder, &Canvas::SetSortingOrder>("sortingOrder")
        .Property<&Canvas::OverrideSorting, &Canvas::SetOverrideSorting>("overrideSorting")
        .Property<&Canvas::SortingLayerName, &Canvas::SetSortingLayerName>("sortingLayerName")
        .Property<&Canvas::ScaleFactor, &Canvas::SetScaleFactor>("scaleFactor")
        .Property<&Canvas::PixelPerfect, &Canvas::SetPixelPerfect>("pixelPerfect")
        .Property<&Canvas::AdditionalShaderChannels, &Canvas::SetAdditionalShaderChannels>(
            "additionalShaderChannels")
        .ReadOnly<&Canvas::IsRootCanvas>("isRootCanvas")
        .ReadOnly<&Canvas::RootCanvas>("rootCanvas")
        .ReadOnly<&Canvas::PixelRect>("pixelRect")
        .StaticFunction<&Canvas::ForceUpdateCanvases>("ForceUpdateCanvases");

    using ScaleMode = CanvasScaler::ScaleMode;
    using MatchMode = CanvasScaler::ScreenMatchMode;
    LuaClass<CanvasScaler>(L, "CanvasScaler")
        .Base<engine::UIBehaviour>()
        .Property<&CanvasScaler::UiScaleMode, &CanvasScaler::SetUiScaleMode>("uiScaleMode")
        .Property<&CanvasScaler::ScaleFactor, &CanvasScaler::SetScaleFactor>("scaleFactor")
        .Property<&CanvasScaler::ReferenceResolution, &CanvasScaler::SetReferenceResolution>(
            "referenceResolution")
        .Property<&CanvasScaler::GetScreenMatchMode, &CanvasScaler::SetScreenMatchMode>(
            "screenMatchMode")
        .Property<&CanvasScaler::MatchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight>(
            "matchWidthOrHeight")
        .Property<&CanvasScaler::ReferencePixelsPerUnit, &CanvasScaler::SetReferencePixelsPerUnit>(
            "referencePixelsPerUnit");
    RegisterEnum<ScaleMode>(L, "CanvasScaler.ScaleMode",
                            {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                             {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
                             {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}});
    RegisterEnum<MatchMode>(L, "CanvasScaler.ScreenMatchMode",
                            {{"MatchWidthOrHeight", MatchMode::MatchWidthOrHeight},
                             {"Expand", MatchMode::Expand},
                             {"Shrink", MatchMode::Shrink}});

    LuaClass<Camera>(L, "Camera")
        .Base<engine::Behaviour>()
        .Property<&Camera::Orthographic, &Camera::SetOrthographic>("orthographic")
        .Property<&Camera::OrthographicSize, &Camera::SetOrthographicSize>("orthographicSize")
        .Property<&Camera::FieldOfView, &Camera::SetFieldOfView>("fieldOfView")
        .Property<&Camera::NearClipPlane, &Camera::SetNearClipPlane>("nearClipPlane")
        .Property<&Camera::FarClipPlane, &Camera::SetFarClipPlane>("farClipPlane")
        .Property<&Camera::Depth, &Camera::SetDepth>("depth")
        .Property<&Camera::BackgroundColor, &Camera::SetBackgroundColor>("backgroundColor")
        .ReadOnly<&Camera::PixelRect>("pixelRect")
        .ReadOnly<&Camera::PixelWidth>("pixelWidth")
        .ReadOnly<&Camera::PixelHeight>("pixelHeight")
        .ReadOnly<&Camera::Aspect>("aspect")
        .Method<&Camera::WorldToScreenPoint>("WorldToScreenPoint")
        .Method<&Camera::ScreenToWorldPoint>("ScreenToWorldPoint")
        .Method<&Camera::WorldToViewportPoint>("WorldToViewportPoint")
        .Method<&Camera::ViewportToWorldPoint>("ViewportToWorldPoint")
        .Method<&Camera::ScreenToViewportPoint>("ScreenToViewportPoint")
        .Method<&Camera::ViewportToScreenPoint>("ViewportToScreenPoint")
        .StaticReadOnly<&Camera::Main>("main");

    LuaClass<Graphic>(L, "Graphic")
        .Base<engine::UIBehaviour>()
        .Property<&Graphic::GetColor, &Graphic::SetColor>("color")
        .Property<&Graphic::RaycastTarget, &Graphic::SetRaycastTarget>("raycastTarget")
        .ReadOnly<&Graphic::GetCanvas>("canvas")
        .Method<&Graphic::SetAllDirty>("SetAllDirty")
        .Method<&Graphic::SetLayoutDirty>("SetLayoutDirty")
        .Method<&Graphic::SetVerticesDirty>("SetVerticesDirty")
        .Method<&Graphic::SetMaterialDirty>("SetMaterialDirty")
        .Method<&GraphicRaycast>("Raycast");
    LuaClass<engine::MaskableGraphic>(L, "MaskableGraphic")
        .Base<Graphic>()
        .Property<&engine::MaskableGraphic::Maskable, &engine::MaskableGraphic::SetMaskable>(
            "maskable");

    using engine::TextAnchor;
    RegisterEnum<TextAnchor>(L, "TextAnchor",
                             {{"UpperLeft", TextAnchor::UpperLeft},
                              {"UpperCenter", TextAnchor::UpperCenter},
                              {"UpperRight", TextAnchor::UpperRight},
                              {"MiddleLeft", TextAnchor::MiddleLeft},
                              {"MiddleCenter", TextAnchor::MiddleCenter},
                              {"MiddleRight", TextAnchor::MiddleRight},
                              {"LowerLeft", TextAnchor::LowerLeft},
                              {"LowerCenter", TextAnchor::LowerCenter},
                              {"LowerRight", TextAnchor::LowerRight}});

    using engine::Font;
    using engine::Text;
    LuaClass<engine::Texture2D>(L, "Texture2D")
        .Base<engine::Asset>()
        .ReadOnly<&engine::Texture2D::Width>("width")
        .ReadOnly<&engine::Texture2D::Height>("height");
    LuaClass<Font>(L, "Font")
        .Base<engine::Asset>()
        .Property<&Font::FontSize, &Font::SetFontSize>("fontSize")
        .ReadOnly<&Font::FontNames>("fontNames")
        .ReadOnly<&Font::Dynamic>("dynamic")
        .Method<&HasCharacter>("HasCharacter")
        .StaticFunction<&OSFont>("CreateDynamicFontFromOSFont")
        .StaticFunction<&LoadFont>("Load")
        .StaticFunction<&Font::GetOSInstalledFontNames>("GetOSInstalledFontNames");
    RegisterEnum<engine::FontStyle>(L, "FontStyle",
                                    {{"Normal", engine::FontStyle::Normal},
                                     {"Bold", engine::FontStyle::Bold},
                                     {"Italic", engine::FontStyle::Italic},
                                     {"BoldAndItalic", engine::FontStyle::BoldAndItalic}});
    RegisterEnum<engine::HorizontalWrapMode>(L, "HorizontalWrapMode",
                                             {{"Wrap", engine::HorizontalWrapMode::Wrap},
                                              {"Overflow", engine::HorizontalWrapMode::Overflow}});
    RegisterEnum<engine::VerticalWrapMode>(L, "VerticalWrapMode",
                                           {{"Truncate", engine::VerticalWrapMode::Truncate},
                                            {"Overflow", engine::VerticalWrapMode::Overflow}});
    LuaClass<Text>(L, "Text")
        .Base<engine::MaskableGraphic>()
        .Property<&Text::GetText, &Text::SetText>("text")
        .Property<&Text::GetFont, &Text::SetFont>("font")
        .Property<&Text::FontSize, &Text::SetFontSize>("fontSize")
        .Property<&Text::GetFontStyle, &Text::SetFontStyle>("fontStyle")
        .Property<&Text::LineSpacing, &Text::SetLineSpacing>("lineSpacing")
        .Property<&Text::SupportRichText, &Text::SetSupportRichText>("supportRichText")
        .Property<&Text::Alignment, &Text::SetAlignment>("alignment")
        .Property<&Text::AlignByGeometry, &Text::SetAlignByGeometry>("alignByGeometry")
        .Property<&Text::ResizeTextForBestFit, &Text::SetResizeTextForBestFit>(
            "resizeTextForBestFit")
        .Property<&Text::ResizeTextMinSize, &Text::SetResizeTextMinSize>("resizeTextMinSize")
        .Property<&Text::ResizeTextMaxSize, &Text::SetResizeTextMaxSize>("resizeTextMaxSize")
        .Property<&Text::HorizontalOverflow, &Text::SetHorizontalOverflow>("horizontalOverflow")
        .Property<&Text::VerticalOverflow, &Text::SetVerticalOverflow>("verticalOverflow")
        .ReadOnly<&Text::PixelsPerUnit>("pixelsPerUnit")
        .ReadOnly<&Text::PreferredWidth>("preferredWidth")
        .ReadOnly<&Text::PreferredHeight>("preferredHeight");

    using engine::Image;
    LuaClass<Image>(L, "Image")
        .Base<engine::MaskableGraphic>()
        .Property<&Image::GetSprite, &Image::SetSprite>("sprite")
        .Property<&Image::OverrideSprite, &Image::SetOverrideSprite>("overrideSprite")
        .Property<&Image::GetType, &Image::SetType>("type")
        .Property<&Image::PreserveAspect, &Image::SetPreserveAspect>("preserveAspect")
        .Property<&Image::FillCenter, &Image::SetFillCenter>("fillCenter")
        .Property<&Image::GetFillMethod, &Image::SetFillMethod>("fillMethod")
        .Property<&Image::FillAmount, &Image::SetFillAmount>("fillAmount")
        .Property<&Image::FillClockwise, &Image::SetFillClockwise>("fillClockwise")
        .Property<&Image::FillOrigin, &Image::SetFillOrigin>("fillOrigin")
        .Property<&Image::PixelsPerUnitMultiplier, &Image::SetPixelsPerUnitMultiplier>(
            "pixelsPerUnitMultiplier")
        .ReadOnly<&Image::HasBorder>("hasBorder")
        .ReadOnly<&Image::PreferredWidth>("preferredWidth")
        .ReadOnly<&Image::PreferredHeight>("preferredHeight")
        .Method<&Image::SetNativeSize>("SetNativeSize");
    RegisterEnum<Image::Type>(L, "Image.Type",
                              {{"Simple", Image::Type::Simple},
                               {"Sliced", Image::Type::Sliced},
                               {"Tiled", Image::Type::Tiled},
                               {"Filled", Image::Type::Filled}});
    RegisterEnum<Image::FillMethod>(L, "Image.FillMethod",
                                    {{"Horizontal", Image::FillMethod::Horizontal},
                                     {"Vertical", Image::FillMethod::Vertical},
                                     {"Radial90", Image::FillMethod::Radial90},
                                     {"Radial180", Image::FillMethod::Radial180},
                                     {"Radial360", Image::FillMethod::Radial360}});
    using engine::RawImage;
    LuaClass<RawImage>(L, "RawImage")
        .Base<engine::MaskableGraphic>()
        .Property<&RawImage::Texture, &RawImage::SetTexture>("texture")
        .Property<&RawImage::UvRect, &RawImage::SetUvRect>("uvRect")
        .Method<&RawImage::SetNativeSize>("SetNativeSize");

    using engine::Button;
    LuaClass<Button>(L, "Button")
        .Base<engine::Behaviour>()
        .Property<&Button::Interactable, &Button::SetInteractable>("interactable")
        .Method<&PressButton>("Press");
}

}  // namespace lua
