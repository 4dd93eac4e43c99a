#include "engine/ui/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"

namespace engine {

namespace {

std::vector<Camera*>& EnabledCameras() {
    static std::vector<Camera*> cameras;
    return cameras;
}

float HalfHeightAt(const Camera& c, float distance) {
    if (c.Orthographic()) {
        return c.OrthographicSize();
    }
    return distance * std::tan(c.FieldOfView() * 0.5f * std::numbers::pi_v<float> / 180.0f);
}

}  // namespace

engine::Rect Camera::PixelRect() const {
    const auto w = static_cast<float>(Screen::Width());
    const auto h = static_cast<float>(Screen::Height());
    return {m_rect.x * w, m_rect.y * h, m_rect.width * w, m_rect.height * h};
}

int Camera::PixelWidth() const {
    return static_cast<int>(std::lround(PixelRect().width));
}

int Camera::PixelHeight() const {
    return static_cast<int>(std::lround(PixelRect().height));
}

float Camera::Aspect() const {
    const engine::Rect r = PixelRect();
    return r.height > 0.0f ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::WorldToCameraMatrix() const {
    return Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) * GetTransform()->WorldToLocalMatrix();
}

Matrix4x4 Camera::ProjectionMatrix() const {
    Matrix4x4 p;
    const float n = m_near;
    const float f = m_far;
    if (m_orthographic) {
        const float top = m_orthographicSize;
        const float right = top * Aspect();
        p.m[0][0] = 1.0f / right;
        p.m[1][1] = 1.0f / top;
        p.m[2][2] = -2.0f / (f - n);
        p.m[2][3] = -(f + n) / (f - n);
        p.m[3][3] = 1.0f;
    } else {
        const float cot =
            1.0f / std::tan(m_fieldOfView * 0.5f * std::numbers::pi_v<float> / 180.0f);
        p.m[0][0] = cot / Aspect();
        p.m[1][1] = cot;
        p.m[2][2] = -(f + n) / (f - n);
        p.m[2][3] = -2.0f * f * n / (f - n);
        p.m[3][2] = -1.0f;
    }
    return p;
}

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
    const Vector3 view = GetTransform()->InverseTransformPoint(world);  // +z forward
    const float distance = view.z;
    float halfHeight = HalfHeightAt(*this, distance);
    if (!m_orthographic && distance == 0.0f) {
        halfHeight = 0.0f;
    }
    const float halfWidth = halfHeight * Aspect();
    Vector3 out;
    if (halfHeight == 0.0f || halfWidth == 0.0f) {
        out = {0.5f, 0.5f, distance};
    } else {
        out = {0.5f + view.x / (2.0f * halfWidth), 0.5f + view.y / (2.0f * halfHeight), distance};
    }
    return out;
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
    const float distance = viewport.z;
    const float halfHeight = HalfHeightAt(*this, distance);
    const float halfWidth = halfHeight * Aspect();
    const Vector3 view{(viewport.x - 0.5f) * 2.0f * halfWidth,
                       (viewport.y - 0.5f) * 2.0f * halfHeight, distance};
    return GetTransform()->TransformPoint(view);
}

Vector3 Camera::ViewportToScreenPoint(Vector3 viewport) const {
    const engine::Rect r = PixelRect();
    return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 screen) const {
    const engine::Rect r = PixelRect();
    return {r.width != 0.0f ? (screen.x - r.x) / r.width : 0.0f,
            r.height != 0.0f ? (screen.y - r.y) / r.height : 0.0f, screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(Vector3 viewport) const {
    const Vector3 nearPoint = ViewportToWorldPoint({viewport.x, viewport.y, m_near});
    if (m_orthographic) {
        return Ray(nearPoint, GetTransform()->TransformDirection({0.0f, 0.0f, 1.0f}));
    }
    const Vector3 eye = GetTransform()->Position();
    return Ray(nearPoint, nearPoint - eye);
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    return ViewportPointToRay(ScreenToViewportPoint(screen));
}

Camera* Camera::Main() {
    for (Camera* c : EnabledCameras()) {
        if (c->IsAlive() && c->CompareTag("MainCamera")) {
            return c;
        }
    }
    return nullptr;
}

std::vector<Camera*> Camera::AllCameras() {
    std::vector<Camera*> cameras;
    for (Camera* c : EnabledCameras()) {
        if (c->IsAlive()) {
            cameras.push_back(c);
        }
    }
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](const Camera* a, const Camera* b) { return a->Depth() < b->Depth(); });
    return cameras;
}

void Camera::OnEnable() {
    EnabledCameras().push_back(this);
}

void Camera::OnDisable() {
    auto& cameras = EnabledCameras();
    cameras.erase(std::remove(cameras.begin(), cameras.end(), this), cameras.end());
}

}  // namespace engine
