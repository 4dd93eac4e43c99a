#include "lua/EngineUiBinding.h"

#include <optional>
#include <tuple>
#include <vector>

#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/RectTransformUtility.h"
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
}

}  // namespace lua
