#include "engine/render/UiDump.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/File.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

namespace {

// The nearest enabled canvas on the object or above it.
Canvas* CanvasAbove(const Transform& t) {
    for (const Transform* p = &t; p != nullptr; p = p->GetParent()) {
        if (GameObject* go = p->GetGameObject()) {
            for (const auto& c : go->Components()) {
                auto* canvas = dynamic_cast<Canvas*>(c.get());
                if (canvas != nullptr && canvas->IsAlive() && canvas->Enabled()) {
                    return canvas;
                }
            }
        }
    }
    return nullptr;
}

bool IsUiRoot(const GameObject& go) {
    if (dynamic_cast<RectTransform*>(go.GetTransform()) != nullptr) {
        return true;
    }
    return !go.GetComponentsInChildren<Canvas>(true).empty();
}

nlohmann::json ScreenRect(const RectTransform& rect) {
    Canvas* canvas = CanvasAbove(rect);
    if (canvas == nullptr) {
        return nullptr;
    }
    const Camera* camera = nullptr;
    const RenderMode mode = canvas->EffectiveRenderMode();
    if (mode != RenderMode::ScreenSpaceOverlay) {
        camera = canvas->RootCanvas()->WorldCamera();
        if (camera == nullptr) {
            camera = Camera::Main();
        }
        if (camera == nullptr) {
            return nullptr;
        }
    }
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (Vector3 corner : rect.GetWorldCorners()) {
        const Vector3 p = camera != nullptr ? camera->WorldToScreenPoint(corner) : corner;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    // Whole thousandths of a pixel keep the file stable against float noise.
    auto round = [](float v) { return std::round(static_cast<double>(v) * 1000.0) / 1000.0; };
    return {round(minX), round(minY), round(maxX - minX), round(maxY - minY)};
}

nlohmann::json Node(const GameObject& go) {
    nlohmann::json node;
    node["name"] = go.Name();
    node["activeSelf"] = go.ActiveSelf();
    node["activeInHierarchy"] = go.ActiveInHierarchy();
    if (const auto* rect = dynamic_cast<const RectTransform*>(go.GetTransform())) {
        if (auto r = ScreenRect(*rect); !r.is_null()) {
            node["rect"] = std::move(r);
        }
    }
    nlohmann::json components = nlohmann::json::array();
    bool haveText = false;
    for (const auto& c : go.Components()) {
        if (!c->IsAlive()) {
            continue;
        }
        nlohmann::json entry;
        entry["type"] = c->TypeName();
        if (const auto* behaviour = dynamic_cast<const Behaviour*>(c.get())) {
            entry["enabled"] = behaviour->Enabled();
        }
        components.push_back(std::move(entry));
        if (const auto* ui = dynamic_cast<const UIBehaviour*>(c.get());
            ui != nullptr && !haveText) {
            if (auto text = ui->DescribeForDump()) {
                node["text"] = *text;
                haveText = true;
            }
        }
    }
    node["components"] = std::move(components);
    nlohmann::json children = nlohmann::json::array();
    if (const Transform* t = go.GetTransform()) {
        for (const Transform* child : t->Children()) {
            if (GameObject* cgo = child->GetGameObject(); cgo != nullptr && cgo->IsAlive()) {
                children.push_back(Node(*cgo));
            }
        }
    }
    node["children"] = std::move(children);
    return node;
}

}  // namespace

nlohmann::json UiDump::ToJson() {
    nlohmann::json doc;
    doc["screen"] = {Screen::Width(), Screen::Height()};
    doc["frame"] = Time::FrameCount();
    nlohmann::json roots = nlohmann::json::array();
    for (Scene* scene :
         {&SceneManager::GetActiveScene(), &SceneManager::DontDestroyOnLoadScene()}) {
        for (const auto& go : scene->GetRootGameObjects()) {
            if (go && go->IsAlive() && IsUiRoot(*go)) {
                roots.push_back(Node(*go));
            }
        }
    }
    doc["roots"] = std::move(roots);
    return doc;
}

void UiDump::Write(const std::string& path) {
    WriteFileAtomically(path, ToJson().dump(2) + "\n");
}

}  // namespace engine
