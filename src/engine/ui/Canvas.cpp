#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/ui/Camera.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

struct CanvasState {
    std::vector<Canvas*> enabled;
    std::vector<std::pair<int, std::function<void()>>> willRender;
    int lastId = 0;
    bool hooked = false;
};

CanvasState& S() {
    static CanvasState state;
    return state;
}

void FitAll() {
    CanvasState& s = S();
    const std::size_t count = s.willRender.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto listener = s.willRender[i].second;
        if (listener) {
            GuardedCall("will-render-canvases listener", listener);
        }
    }
    // By index, without a copy (an idle frame allocates nothing): a canvas that fitting
    // enables or disables is taken as the list then stands.
    for (std::size_t i = 0; i < s.enabled.size(); ++i) {
        Canvas* c = s.enabled[i];
        if (c->IsAlive() && c->IsRootCanvas()) {
            const std::shared_ptr<Object> keep = c->shared_from_this();
            c->FitToScreen();
        }
    }
}

// Sets the placement, touching only what changed (an idle frame changes nothing).
void Place(RectTransform& rect, Vector3 position, Quaternion rotation, float scale) {
    const Quaternion r = rotation.Normalized();
    const Quaternion current = rect.Rotation();
    if (current.x != r.x || current.y != r.y || current.z != r.z || current.w != r.w) {
        rect.SetRotation(r);
    }
    if (!(rect.LocalScale() == Vector3{scale, scale, scale})) {
        rect.SetLocalScale({scale, scale, scale});
    }
    if (!(rect.Position() == position)) {
        rect.SetPosition(position);
    }
}

void Hook() {
    CanvasState& s = S();
    if (!s.hooked) {
        s.hooked = true;
        CanvasUpdateRegistry::SetCanvasHook(FitAll);
    }
    CanvasUpdateRegistry::EnsureInstalled();
}

}  // namespace

void Canvas::SetRenderMode(RenderMode mode) {
    if (mode != m_renderMode) {
        m_renderMode = mode;
        NotifyHierarchyChanged();
    }
}

Camera* Canvas::WorldCamera() const {
    auto camera = m_camera.lock();
    return camera && camera->IsAlive() ? static_cast<Camera*>(camera.get()) : nullptr;
}

void Canvas::SetWorldCamera(Camera* camera) {
    m_camera = camera != nullptr ? camera->weak_from_this() : std::weak_ptr<Object>();
}

void Canvas::SetScaleFactor(float s) {
    if (!(s > 0.0f) || !std::isfinite(s)) {
        return;  // a scale of 0, a negative one or NaN would make the canvas unusable
    }
    if (s == m_scaleFactor) {
        return;
    }
    m_scaleFactor = s;
    // Meshes made at the old scale (text drawn at so many pixels per unit) are made again.
    NotifyHierarchyChanged();
}

Canvas* Canvas::ParentCanvas() const {
    const Transform* t = GetTransform();
    return t != nullptr ? NearestCanvas(t->GetParent()) : nullptr;
}

Canvas* Canvas::NearestCanvas(const Transform* from) {
    for (const Transform* t = from; t != nullptr; t = t->GetParent()) {
        GameObject* go = t->GetGameObject();
        if (go == nullptr) {
            continue;
        }
        for (const auto& c : go->Components()) {
            auto* canvas = dynamic_cast<Canvas*>(c.get());
            if (canvas != nullptr && canvas->IsAlive() && canvas->Enabled()) {
                return canvas;
            }
        }
    }
    return nullptr;
}

Canvas* Canvas::RootCanvas() {
    Canvas* c = this;
    while (Canvas* parent = c->ParentCanvas()) {
        c = parent;
    }
    return c;
}

int Canvas::EffectiveSortingOrder() const {
    if (m_overrideSorting) {
        return m_sortingOrder;
    }
    const Canvas* parent = ParentCanvas();
    return parent != nullptr ? parent->EffectiveSortingOrder() : m_sortingOrder;
}

RenderMode Canvas::EffectiveRenderMode() const {
    const Canvas* root = this;
    while (const Canvas* parent = root->ParentCanvas()) {
        root = parent;
    }
    if (root->m_renderMode == RenderMode::ScreenSpaceCamera && root->WorldCamera() == nullptr) {
        return RenderMode::ScreenSpaceOverlay;
    }
    return root->m_renderMode;
}

engine::Rect Canvas::PixelRect() const {
    if (EffectiveRenderMode() == RenderMode::ScreenSpaceCamera) {
        const Canvas* root = this;
        while (const Canvas* parent = root->ParentCanvas()) {
            root = parent;
        }
        return root->WorldCamera()->PixelRect();
    }
    return {0.0f, 0.0f, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
}

void Canvas::FitToScreen() {
    auto* rect = GetRectTransform();
    if (rect == nullptr || !IsRootCanvas() || m_renderMode == RenderMode::WorldSpace) {
        return;
    }
    const engine::Rect pixels = PixelRect();
    const float s = m_scaleFactor;
    rect->SetAnchorMin({0.0f, 0.0f});
    rect->SetAnchorMax({0.0f, 0.0f});
    rect->SetPivot({0.5f, 0.5f});
    rect->SetSizeDelta({pixels.width / s, pixels.height / s});
    Camera* camera = WorldCamera();
    if (m_renderMode == RenderMode::ScreenSpaceCamera && camera != nullptr) {
        // On a plane in front of the camera, one canvas unit covering 1/s pixels.
        const float distance = m_planeDistance;
        const float visibleHeight =
            camera->Orthographic()
                ? 2.0f * camera->OrthographicSize()
                : 2.0f * distance *
                      std::tan(camera->FieldOfView() * 0.5f * 3.14159265358979f / 180.0f);
        const float unit = pixels.height > 0.0f ? visibleHeight / pixels.height * s : 1.0f;
        Transform* cam = camera->GetTransform();
        Place(*rect, cam->Position() + cam->TransformDirection({0.0f, 0.0f, 1.0f}) * distance,
              cam->Rotation(), unit);
        return;
    }
    Place(*rect, {pixels.x + pixels.width * 0.5f, pixels.y + pixels.height * 0.5f, 0.0f},
          Quaternion(), s);
}

void Canvas::ForceUpdateCanvases() {
    CanvasUpdateRegistry::PerformUpdate();
}

std::vector<Canvas*> Canvas::AllCanvases() {
    std::vector<Canvas*> out;
    for (Canvas* c : S().enabled) {
        if (c->IsAlive()) {
            out.push_back(c);
        }
    }
    return out;
}

int Canvas::AddWillRenderCanvases(std::function<void()> listener) {
    Hook();
    S().willRender.emplace_back(++S().lastId, std::move(listener));
    return S().lastId;
}

void Canvas::RemoveWillRenderCanvases(int id) {
    auto& list = S().willRender;
    list.erase(
        std::remove_if(list.begin(), list.end(), [id](const auto& l) { return l.first == id; }),
        list.end());
}

void Canvas::OnEnable() {
    Hook();
    S().enabled.push_back(this);
    NotifyHierarchyChanged();
}

void Canvas::OnDisable() {
    auto& list = S().enabled;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    NotifyHierarchyChanged();
}

void Canvas::OnTransformParentChanged() {
    NotifyHierarchyChanged();
}

void Canvas::NotifyHierarchyChanged() {
    GameObject* go = GetGameObject();
    if (go == nullptr) {
        return;
    }
    for (const auto& ui : go->GetComponentsInChildren<UIBehaviour>(true)) {
        if (ui.get() != this) {
            GuardedCall("OnCanvasHierarchyChanged", [&] { ui->OnCanvasHierarchyChanged(); });
        }
    }
}

float CanvasScaler::ComputeScale(float screenWidth, float screenHeight) const {
    switch (m_mode) {
        case ScaleMode::ConstantPixelSize:
            return m_scaleFactor;
        case ScaleMode::ConstantPhysicalSize: {
            const float dpi = Screen::Dpi() > 0.0f ? Screen::Dpi() : m_fallbackDpi;
            return m_spriteDpi > 0.0f ? dpi / m_spriteDpi : 1.0f;
        }
        case ScaleMode::ScaleWithScreenSize:
            break;
    }
    const bool haveWidth = screenWidth > 0.0f && m_referenceResolution.x > 0.0f;
    const bool haveHeight = screenHeight > 0.0f && m_referenceResolution.y > 0.0f;
    const float wr = haveWidth ? screenWidth / m_referenceResolution.x : 1.0f;
    const float hr = haveHeight ? screenHeight / m_referenceResolution.y : 1.0f;
    if (!haveWidth && !haveHeight) {
        return 1.0f;
    }
    if (!haveWidth) {
        return hr;
    }
    if (!haveHeight) {
        return wr;
    }
    switch (m_matchMode) {
        case ScreenMatchMode::Expand:
            return std::min(wr, hr);
        case ScreenMatchMode::Shrink:
            return std::max(wr, hr);
        case ScreenMatchMode::MatchWidthOrHeight:
            break;
    }
    const float match = std::clamp(m_match, 0.0f, 1.0f);
    return std::exp2((1.0f - match) * std::log2(wr) + match * std::log2(hr));
}

void CanvasScaler::Handle() {
    auto canvas = GetComponent<Canvas>();
    if (!canvas || !canvas->IsRootCanvas()) {
        return;
    }
    if (canvas->GetRenderMode() == RenderMode::WorldSpace) {
        return;
    }
    const engine::Rect pixels = canvas->PixelRect();
    canvas->SetScaleFactor(ComputeScale(pixels.width, pixels.height));
    canvas->SetReferencePixelsPerUnit(m_referencePixelsPerUnit);
}

}  // namespace engine
