#include "ui/misc/UGUIParticleSortOrder.h"

#include "engine/core/GameObject.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"

namespace {
template <typename T>
std::shared_ptr<T> GetOrAdd(engine::GameObject& go) {
    if (auto existing = go.GetComponent<T>()) {
        return existing;
    }
    return go.AddComponent<T>();
}
}  // namespace

void UGUIParticleSortOrder::Awake() {
    Init(UiOrParticle);
}

void UGUIParticleSortOrder::Init(bool uiOrParticle) {
    isinit = true;
    UiOrParticle = uiOrParticle;
    engine::GameObject* go = GetGameObject();
    if (go == nullptr) {
        return;
    }
    if (!UiOrParticle) {
        renders = go->GetComponentsInChildren<engine::Renderer>(true);
        return;
    }
    canvas = GetOrAdd<engine::Canvas>(*go);
    if (clickEvent) {
        graphicRaycaster = GetOrAdd<engine::GraphicRaycaster>(*go);
    }
}

void UGUIParticleSortOrder::SetSortingOrder(int order) {
    sortingOrder = order;
    if (!isinit) {
        Init(UiOrParticle);
    }
    if (!UiOrParticle) {
        for (const auto& renderer : renders) {
            if (engine::Object::IsValid(renderer)) {
                renderer->SetSortingOrder(order);
            }
        }
    } else if (engine::Object::IsValid(canvas)) {
        canvas->SetOverrideSorting(true);
        canvas->SetSortingOrder(order);
    }
}
