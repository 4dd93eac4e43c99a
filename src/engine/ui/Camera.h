// Camera: a view of the scene onto the screen, orthographic or perspective.
//
// The camera looks along its transform's forward direction (+z), up is its +y. Its
// viewport (`Rect`, fractions of the screen) gives its pixel rectangle on the screen.
// Points convert between world, viewport (0..1 across the camera's pixel rectangle, z the
// distance in front of the camera along its forward axis) and screen coordinates
// (pixels from the screen's lower-left corner, z as for the viewport).
//
// `Main()` is the first enabled camera tagged "MainCamera"; `AllCameras()` lists the
// enabled cameras by depth. Frame thread only.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Matrix4x4.h"
#include "engine/core/Ray.h"
#include "engine/core/Rect.h"
#include "engine/core/Vector.h"

namespace engine {

class Camera : public Behaviour {
public:
    enum class ClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

    bool Orthographic() const { return m_orthographic; }
    void SetOrthographic(bool o) { m_orthographic = o; }
    // Half the view's height in world units (orthographic).
    float OrthographicSize() const { return m_orthographicSize; }
    void SetOrthographicSize(float size) { m_orthographicSize = size; }
    // The vertical field of view in degrees (perspective).
    float FieldOfView() const { return m_fieldOfView; }
    void SetFieldOfView(float degrees) { m_fieldOfView = degrees; }
    float NearClipPlane() const { return m_near; }
    void SetNearClipPlane(float d) { m_near = d; }
    float FarClipPlane() const { return m_far; }
    void SetFarClipPlane(float d) { m_far = d; }
    float Depth() const { return m_depth; }
    void SetDepth(float depth) { m_depth = depth; }
    // The viewport, as fractions of the screen.
    const engine::Rect& GetRect() const { return m_rect; }
    void SetRect(const engine::Rect& r) { m_rect = r; }
    ClearFlags GetClearFlags() const { return m_clearFlags; }
    void SetClearFlags(ClearFlags flags) { m_clearFlags = flags; }
    const Color& BackgroundColor() const { return m_background; }
    void SetBackgroundColor(const Color& c) { m_background = c; }
    int CullingMask() const { return m_cullingMask; }
    void SetCullingMask(int mask) { m_cullingMask = mask; }

    // The camera's rectangle on the screen, in pixels.
    engine::Rect PixelRect() const;
    int PixelWidth() const;
    int PixelHeight() const;
    // Width over height of the pixel rectangle (1 when it has no height).
    float Aspect() const;

    // World to camera space (right-handed, looking along -z), and camera to clip space.
    Matrix4x4 WorldToCameraMatrix() const;
    Matrix4x4 ProjectionMatrix() const;

    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;
    // The ray from the camera through a screen point (from the near plane).
    Ray ScreenPointToRay(Vector3 screen) const;
    Ray ViewportPointToRay(Vector3 viewport) const;

    static Camera* Main();
    static std::vector<Camera*> AllCameras();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool m_orthographic = false;
    float m_orthographicSize = 5.0f;
    float m_fieldOfView = 60.0f;
    float m_near = 0.3f;
    float m_far = 1000.0f;
    float m_depth = 0.0f;
    engine::Rect m_rect{0.0f, 0.0f, 1.0f, 1.0f};
    ClearFlags m_clearFlags = ClearFlags::SolidColor;
    Color m_background{0.19f, 0.30f, 0.47f, 0.0f};
    int m_cullingMask = -1;
};

}  // namespace engine
