#include "engine/ui/GraphicRaycaster.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace engine {

namespace {

std::vector<GraphicRaycaster*>& EnabledRaycasters() {
    static std::vector<GraphicRaycaster*> raycasters;
    return raycasters;
}

// Graphics of `canvas` below `t` in draw order (depth first, siblings in order).
void Collect(const Transform* t, const Canvas* canvas, std::vector<Graphic*>& out) {
    GameObject* go = t->GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;
    }
    for (const auto& c : go->Components()) {
        if (auto* g = dynamic_cast<Graphic*>(c.get()); g != nullptr && g->IsAlive()) {
            out.push_back(g);
        }
    }
    for (const Transform* child : t->Children()) {
        Collect(child, canvas, out);
    }
}

}  // namespace

Canvas* GraphicRaycaster::GetCanvas() const {
    return GetComponent<Canvas>().get();
}

Camera* GraphicRaycaster::EventCamera() const {
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr || canvas->EffectiveRenderMode() == RenderMode::ScreenSpaceOverlay) {
        return nullptr;
    }
    Canvas* root = canvas->RootCanvas();
    return root->WorldCamera() != nullptr ? root->WorldCamera() : Camera::Main();
}

void GraphicRaycaster::Raycast(Vector2 screenPoint, std::vector<Graphic*>& results) const {
    results.clear();
    Canvas* canvas = GetCanvas();
    if (canvas == nullptr || !IsActive()) {
        return;
    }
    std::vector<Graphic*> drawn;
    Collect(GetTransform(), canvas, drawn);
    Camera* camera = EventCamera();
    const Vector3 viewDirection =
        camera != nullptr ? camera->GetTransform()->TransformDirection({0.0f, 0.0f, 1.0f})
                          : Vector3{0.0f, 0.0f, 1.0f};
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        Graphic* g = *it;
        if (!g->IsActive() || !g->RaycastTarget() || g->Culled() || g->GetCanvas() != canvas) {
            continue;
        }
        if (m_ignoreReversed) {
            const Vector3 facing = g->GetTransform()->TransformDirection({0.0f, 0.0f, 1.0f});
            if (Vector3::Dot(facing, viewDirection) <= 0.0f) {
                continue;
            }
        }
        if (g->Raycast(screenPoint, camera)) {
            results.push_back(g);
        }
    }
}

std::vector<GraphicRaycaster*> GraphicRaycaster::AllRaycasters() {
    std::vector<GraphicRaycaster*> out;
    for (GraphicRaycaster* r : EnabledRaycasters()) {
        if (r->IsAlive()) {
            out.push_back(r);
        }
    }
    return out;
}

void GraphicRaycaster::OnEnable() {
    EnabledRaycasters().push_back(this);
}

void GraphicRaycaster::OnDisable() {
    auto& list = EnabledRaycasters();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

}  // namespace engine
