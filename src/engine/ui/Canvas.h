// Canvas: the root of a UI tree, and where it is drawn.
//
// A canvas on an object whose parents have no enabled canvas is a root canvas. Root
// canvases in a screen-space mode fit their rectangle to the screen at every canvas
// update: size = screen size / scale factor, drawn in pixels (overlay) or on a plane
// `PlaneDistance` in front of `WorldCamera` scaled to fill its view (camera mode; without
// a camera, as overlay). World-space canvases keep the rectangle their transform gives
// them. A nested canvas draws as part of its root canvas, unless it overrides the sorting:
// then it is drawn as a canvas of its own, at its own sorting order.
//
// Draw order: overlay canvases above everything, by sorting order; the others by
// camera, then sorting order. `AllCanvases()` lists the enabled canvases.
//
// Frame thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Rect.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class Camera;
class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// Vertex data beyond position, colour and uv0 that a canvas's meshes carry for shaders, as
// bits of a mask. The software renderer draws with none of them; the mask is kept for
// the components and scripts that set it.
enum class AdditionalCanvasShaderChannels {
    None = 0,
    TexCoord1 = 1,
    TexCoord2 = 2,
    TexCoord3 = 4,
    Normal = 8,
    Tangent = 16,
};

class Canvas : public UIBehaviour {
public:
    RenderMode GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(RenderMode mode);
    Camera* WorldCamera() const;
    void SetWorldCamera(Camera* camera);
    float PlaneDistance() const { return m_planeDistance; }
    void SetPlaneDistance(float d) { m_planeDistance = d; }
    int SortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }
    bool OverrideSorting() const { return m_overrideSorting; }
    void SetOverrideSorting(bool o) { m_overrideSorting = o; }
    const std::string& SortingLayerName() const { return m_sortingLayerName; }
    void SetSortingLayerName(std::string name) { m_sortingLayerName = std::move(name); }
    // Canvas units per screen pixel are 1 / ScaleFactor (set by a canvas scaler). A new
    // value reaches the UI components below (OnCanvasHierarchyChanged), so graphics whose
    // mesh depends on it are rebuilt.
    float ScaleFactor() const { return m_scaleFactor; }
    void SetScaleFactor(float s);
    float ReferencePixelsPerUnit() const { return m_referencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) { m_referencePixelsPerUnit = v; }
    bool PixelPerfect() const { return m_pixelPerfect; }
    void SetPixelPerfect(bool p) { m_pixelPerfect = p; }
    // The mask of AdditionalCanvasShaderChannels bits.
    int AdditionalShaderChannels() const { return m_additionalShaderChannels; }
    void SetAdditionalShaderChannels(int mask) { m_additionalShaderChannels = mask; }

    bool IsRootCanvas() const { return ParentCanvas() == nullptr; }
    // The nearest enabled canvas above this one, or null.
    Canvas* ParentCanvas() const;
    // The nearest enabled canvas on `from`'s object or above it, or null.
    static Canvas* NearestCanvas(const Transform* from);
    // The root of this canvas's tree (this one when it is a root).
    Canvas* RootCanvas();
    // The sorting order this canvas draws at (its own when it is a root or overrides the
    // sorting, else its parent's).
    int EffectiveSortingOrder() const;
    // The mode this canvas draws in: its root's (camera mode without a camera is overlay).
    RenderMode EffectiveRenderMode() const;
    // The screen rectangle of a screen-space canvas in pixels.
    engine::Rect PixelRect() const;

    // Runs the canvas update (layout and mesh rebuilds) now.
    static void ForceUpdateCanvases();
    static std::vector<Canvas*> AllCanvases();
    // Listeners called at the start of every canvas update; answers an id.
    static int AddWillRenderCanvases(std::function<void()> listener);
    static void RemoveWillRenderCanvases(int id);

    // Fits a root screen-space canvas to the screen now (the canvas update does it).
    void FitToScreen();

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;

private:
    void NotifyHierarchyChanged();

    RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
    std::weak_ptr<Object> m_camera;
    float m_planeDistance = 100.0f;
    int m_sortingOrder = 0;
    bool m_overrideSorting = false;
    std::string m_sortingLayerName = "Default";
    float m_scaleFactor = 1.0f;
    float m_referencePixelsPerUnit = 100.0f;
    bool m_pixelPerfect = false;
    int m_additionalShaderChannels = 0;
};

// CanvasScaler: sets the scale factor of the canvas on its object (a root canvas) from
// the screen size, every frame.
//
// ConstantPixelSize: the scale factor is `ScaleFactor()`. ScaleWithScreenSize: with
// MatchWidthOrHeight, the scale interpolates geometrically between the width ratio
// wr = screenWidth / referenceWidth (match 0) and the height ratio hr = screenHeight /
// referenceHeight (match 1):
//
//   scale = 2 ^ ((1 - match) * log2(wr) + match * log2(hr))  =  wr^(1-match) * hr^match
//
// with `match` clamped to 0..1; Expand takes min(wr, hr), Shrink max(wr, hr). A ratio
// that cannot be formed (a screen or reference side of 0 or less) is left out: the other
// ratio alone decides, and with neither the scale is 1, so no screen gives a scale of 0,
// infinity or NaN. ConstantPhysicalSize: screen DPI (the fallback DPI when unknown) over
// the sprites' DPI.
class CanvasScaler : public UIBehaviour {
public:
    enum class ScaleMode {
        ConstantPixelSize = 0,
        ScaleWithScreenSize = 1,
        ConstantPhysicalSize = 2
    };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode UiScaleMode() const { return m_mode; }
    void SetUiScaleMode(ScaleMode mode) { m_mode = mode; }
    float ScaleFactor() const { return m_scaleFactor; }
    void SetScaleFactor(float s) { m_scaleFactor = s; }
    float ReferencePixelsPerUnit() const { return m_referencePixelsPerUnit; }
    void SetReferencePixelsPerUnit(float v) { m_referencePixelsPerUnit = v; }
    Vector2 ReferenceResolution() const { return m_referenceResolution; }
    void SetReferenceResolution(Vector2 r) { m_referenceResolution = r; }
    ScreenMatchMode GetScreenMatchMode() const { return m_matchMode; }
    void SetScreenMatchMode(ScreenMatchMode m) { m_matchMode = m; }
    float MatchWidthOrHeight() const { return m_match; }
    void SetMatchWidthOrHeight(float m) { m_match = m; }
    float FallbackScreenDPI() const { return m_fallbackDpi; }
    void SetFallbackScreenDPI(float d) { m_fallbackDpi = d; }
    float DefaultSpriteDPI() const { return m_spriteDpi; }
    void SetDefaultSpriteDPI(float d) { m_spriteDpi = d; }

    // The scale factor for a screen of this size with the current settings.
    float ComputeScale(float screenWidth, float screenHeight) const;
    // Applies the scale to the canvas now.
    void Handle();

protected:
    void OnEnable() override { Handle(); }
    void Update() override { Handle(); }

private:
    ScaleMode m_mode = ScaleMode::ConstantPixelSize;
    float m_scaleFactor = 1.0f;
    float m_referencePixelsPerUnit = 100.0f;
    Vector2 m_referenceResolution{800.0f, 600.0f};
    ScreenMatchMode m_matchMode = ScreenMatchMode::MatchWidthOrHeight;
    float m_match = 0.0f;
    float m_fallbackDpi = 96.0f;
    float m_spriteDpi = 96.0f;
};

}  // namespace engine
