#include "engine/ui/RectTransformUtility.h"

#include <cfloat>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

Ray RectTransformUtility::ScreenPointToRay(const Camera* camera, Vector2 screenPoint) {
    if (camera != nullptr) {
        return camera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0.0f});
    }
    Ray ray;
    ray.origin = {screenPoint.x, screenPoint.y, -100.0f};
    ray.direction = {0.0f, 0.0f, 1.0f};
    return ray;
}

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform& rect,
                                                              Vector2 screenPoint,
                                                              const Camera* camera,
                                                              Vector3& world) {
    const Ray ray = ScreenPointToRay(camera, screenPoint);
    const Vector3 normal = rect.TransformDirection({0.0f, 0.0f, -1.0f});
    const Vector3 onPlane = rect.Position();
    const float denominator = Vector3::Dot(ray.direction, normal);
    if (std::fabs(denominator) < 1e-6f) {
        return false;
    }
    const float distance = Vector3::Dot(onPlane - ray.origin, normal) / denominator;
    world = ray.GetPoint(distance);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform& rect,
                                                              Vector2 screenPoint,
                                                              const Camera* camera,
                                                              Vector2& local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world)) {
        return false;
    }
    const Vector3 p = rect.InverseTransformPoint(world);
    local = {p.x, p.y};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect,
                                                        Vector2 screenPoint, const Camera* camera) {
    return RectangleContainsScreenPoint(rect, screenPoint, camera, Vector4{});
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform& rect,
                                                        Vector2 screenPoint, const Camera* camera,
                                                        Vector4 padding) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) {
        return false;
    }
    const engine::Rect& r = rect.GetRect();
    return local.x >= r.XMin() + padding.x && local.x <= r.XMax() - padding.z &&
           local.y >= r.YMin() + padding.y && local.y <= r.YMax() - padding.w;
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* camera, Vector3 world) {
    if (camera == nullptr) {
        return {world.x, world.y};
    }
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

Vector2 RectTransformUtility::PixelAdjustPoint(Vector2 point, const RectTransform& element,
                                               const Canvas& canvas) {
    const Camera* camera = canvas.EffectiveRenderMode() == RenderMode::ScreenSpaceCamera
                               ? canvas.WorldCamera()
                               : nullptr;
    const Vector2 screen =
        WorldToScreenPoint(camera, element.TransformPoint({point.x, point.y, 0.0f}));
    const Vector2 snapped{std::round(screen.x), std::round(screen.y)};
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(element, snapped, camera, local)) {
        return point;
    }
    return local;
}

engine::Rect RectTransformUtility::PixelAdjustRect(const RectTransform& rect,
                                                   const Canvas& canvas) {
    const engine::Rect& r = rect.GetRect();
    const Vector2 min = PixelAdjustPoint(r.Min(), rect, canvas);
    const Vector2 max = PixelAdjustPoint(r.Max(), rect, canvas);
    return engine::Rect::MinMaxRect(min.x, min.y, max.x, max.y);
}

namespace {

// Grows [lo, hi] by the corners of every active rectangle at and below `t` (`t` active).
void GrowByRectangles(const Transform& t, const Matrix4x4& toRoot, Vector3& lo, Vector3& hi,
                      bool& any) {
    if (const auto* rect = dynamic_cast<const RectTransform*>(&t)) {
        for (const Vector3& corner : rect->GetWorldCorners()) {
            const Vector3 p = toRoot.MultiplyPoint3x4(corner);
            lo = Vector3::Min(lo, p);
            hi = Vector3::Max(hi, p);
        }
        any = true;
    }
    for (const Transform* child : t.Children()) {
        const GameObject* go = child->GetGameObject();
        if (child->IsAlive() && go != nullptr && go->ActiveSelf()) {
            GrowByRectangles(*child, toRoot, lo, hi, any);
        }
    }
}

}  // namespace

Bounds RectTransformUtility::CalculateRelativeRectTransformBounds(const Transform& root,
                                                                  const Transform& child) {
    Bounds out;
    const GameObject* go = child.GetGameObject();
    if (!child.IsAlive() || go == nullptr || !go->ActiveInHierarchy()) {
        return out;
    }
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool any = false;
    GrowByRectangles(child, root.WorldToLocalMatrix(), lo, hi, any);
    if (any) {
        out.SetMinMax(lo, hi);
    }
    return out;
}

}  // namespace engine
