#include "ui/misc/ExtendTools.h"

#include <cctype>
#include <cmath>

#include "boot/platform/AndroidPlatform.h"
#include "engine/core/Application.h"
#include "engine/core/Clipboard.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/GarbageCollector.h"
#include "engine/core/Instantiate.h"
#include "engine/physics/Physics.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "lua/LuaFileSource.h"
#include "ui/misc/ColliderEx.h"

using engine::Component;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;

namespace {

GameObject* ObjectOf(Component* target) {
    if (!engine::Object::IsValid(target) || target->GetGameObject() == nullptr) {
        throw engine::ArgumentNullError("target");
    }
    return target->GetGameObject();
}

GameObject* ObjectOf(GameObject* target) {
    if (!engine::Object::IsValid(target)) {
        throw engine::ArgumentNullError("target");
    }
    return target;
}

// `v` with each NaN coordinate taken from `current`.
Vector3 Keep(Vector3 current, float x, float y, float z) {
    return {std::isnan(x) ? current.x : x, std::isnan(y) ? current.y : y,
            std::isnan(z) ? current.z : z};
}

lua::LuaFileSource& Loader() {
    lua::LuaFileSource* source = lua::LuaFileSource::Instance();
    if (source == nullptr) {
        throw engine::InvalidOperationError("there is no Lua loader to change the search path of");
    }
    return *source;
}

std::shared_ptr<engine::ParticleSystemRenderer> ParticleRendererOf(GameObject* go) {
    return go->GetComponent<engine::ParticleSystemRenderer>();
}

}  // namespace

std::shared_ptr<GameObject> ExtendTools::InstantiateGameObject(
    const std::shared_ptr<engine::Object>& obj, GameObject* parent) {
    auto original = std::dynamic_pointer_cast<engine::GameObjectTemplate>(obj);
    if (!original) {
        if (!obj) {
            throw engine::ArgumentNullError("obj");
        }
        return nullptr;  // nothing of this kind becomes a scene object
    }
    Transform* under = engine::Object::IsValid(parent) ? parent->GetTransform() : nullptr;
    return engine::Instantiate(original, under, false);
}

ColliderEx* ExtendTools::GetColliderEx(Component* com) {
    return GetColliderEx(ObjectOf(com));
}

ColliderEx* ExtendTools::GetColliderEx(GameObject* go) {
    GameObject* target = ObjectOf(go);
    if (auto existing = target->GetComponent<ColliderEx>()) {
        return existing.get();
    }
    return target->AddComponent<ColliderEx>().get();
}

void ExtendTools::SetPosition(Component* target, Vector3 pos) {
    SetPosition(ObjectOf(target), pos);
}
void ExtendTools::SetPosition(GameObject* target, Vector3 pos) {
    ObjectOf(target)->GetTransform()->SetPosition(pos);
}
void ExtendTools::SetPosition(Component* target, float x, float y, float z) {
    SetPosition(ObjectOf(target), x, y, z);
}
void ExtendTools::SetPosition(GameObject* target, float x, float y, float z) {
    Transform* t = ObjectOf(target)->GetTransform();
    t->SetPosition(Keep(t->Position(), x, y, z));
}

void ExtendTools::SetLocalPosition(Component* target, Vector3 pos) {
    SetLocalPosition(ObjectOf(target), pos);
}
void ExtendTools::SetLocalPosition(GameObject* target, Vector3 pos) {
    ObjectOf(target)->GetTransform()->SetLocalPosition(pos);
}
void ExtendTools::SetLocalPosition(Component* target, float x, float y, float z) {
    SetLocalPosition(ObjectOf(target), x, y, z);
}
void ExtendTools::SetLocalPosition(GameObject* target, float x, float y, float z) {
    Transform* t = ObjectOf(target)->GetTransform();
    t->SetLocalPosition(Keep(t->LocalPosition(), x, y, z));
}

void ExtendTools::SetForward(Component* target, Vector3 dir) {
    SetForward(ObjectOf(target), dir);
}
void ExtendTools::SetForward(GameObject* target, Vector3 dir) {
    ObjectOf(target)->GetTransform()->SetForward(dir);
}
void ExtendTools::SetForward(Component* target, float x, float y, float z) {
    SetForward(ObjectOf(target), x, y, z);
}
void ExtendTools::SetForward(GameObject* target, float x, float y, float z) {
    Transform* t = ObjectOf(target)->GetTransform();
    t->SetForward(Keep(t->Forward(), x, y, z));
}

void ExtendTools::SetEulerAngles(Transform* tran, float x, float y, float z) {
    if (!engine::Object::IsValid(tran)) {
        throw engine::ArgumentNullError("tran");
    }
    tran->SetEulerAngles({x, y, z});
}

std::string ExtendTools::SearchPattern(const std::string& fullPath) {
    std::string pattern = fullPath;
    for (char& c : pattern) {
        if (c == '\\') {
            c = '/';
        }
    }
    const bool rooted = !pattern.empty() && pattern[0] == '/';
    const bool drive = pattern.size() >= 3 &&
                       std::isalpha(static_cast<unsigned char>(pattern[0])) && pattern[1] == ':' &&
                       pattern[2] == '/';
    if (!rooted && !drive) {
        throw engine::ArgumentError(fullPath + " is not a full path");
    }
    if (pattern.back() != '/') {
        pattern += '/';
    }
    return pattern + "?.lua";
}

void ExtendTools::AddSearchPath(const std::string& fullPath, bool front) {
    const std::string pattern = SearchPattern(fullPath);
    Loader().AddSearchPattern(pattern, front);
}

void ExtendTools::RemoveSeachPath(const std::string& fullPath) {
    const std::string pattern = SearchPattern(fullPath);
    Loader().RemoveSearchPattern(pattern);
}

bool ExtendTools::GetBitValue(std::int32_t value, std::int32_t index) {
    const auto bits = static_cast<std::uint32_t>(value);
    const auto shift = static_cast<std::uint32_t>(index) & 31U;
    return ((bits >> shift) & 1U) != 0;
}

bool ExtendTools::SetParticleSystemRendererSorting(Component* target, int value) {
    return SetParticleSystemRendererSorting(ObjectOf(target), value);
}
bool ExtendTools::SetParticleSystemRendererSorting(GameObject* target, int value) {
    auto renderer = ParticleRendererOf(ObjectOf(target));
    if (!renderer) {
        return false;
    }
    renderer->SetSortingOrder(value);
    return true;
}
int ExtendTools::GetParticleSystemRendererSorting(Component* target) {
    return GetParticleSystemRendererSorting(ObjectOf(target));
}
int ExtendTools::GetParticleSystemRendererSorting(GameObject* target) {
    auto renderer = ParticleRendererOf(ObjectOf(target));
    return renderer ? renderer->SortingOrder() : 0;
}
bool ExtendTools::HasParticleSystemRenderer(Component* target) {
    return HasParticleSystemRenderer(ObjectOf(target));
}
bool ExtendTools::HasParticleSystemRenderer(GameObject* target) {
    return ParticleRendererOf(ObjectOf(target)) != nullptr;
}

void ExtendTools::SetAdditionalShaderChannels(engine::Canvas* cc, int value) {
    if (!engine::Object::IsValid(cc)) {
        throw engine::ArgumentNullError("cc");
    }
    cc->SetAdditionalShaderChannels(value);
}

void ExtendTools::ClearAll(engine::Button* btn) {
    if (!engine::Object::IsValid(btn)) {
        throw engine::ArgumentNullError("btn");
    }
    btn->onClick.RemoveAllListeners();
}

void ExtendTools::AddClick(engine::Button* btn, const ClickAction& cb) {
    if (!engine::Object::IsValid(btn)) {
        throw engine::ArgumentNullError("btn");
    }
    static const char CLICK_TAG = 0;
    std::weak_ptr<engine::Object> object = btn->GetGameObject()->weak_from_this();
    btn->onClick.AddListener(
        engine::ButtonClickedEvent::Listener::Make(btn, &CLICK_TAG, [object, cb] {
            const std::shared_ptr<engine::Object> held = object.lock();
            if (cb && engine::Object::IsValid(held)) {
                cb(static_cast<GameObject*>(held.get()));
            }
        }));
}

void ExtendTools::CopyContent(const std::string& content) {
    engine::Clipboard::SetText(content);
}

Transform* ExtendTools::GetMouseRaycast(engine::Camera* camera) {
    if (!engine::Object::IsValid(camera)) {
        throw engine::ArgumentNullError("camera");
    }
    const std::optional<engine::Vector2> pointer = engine::Physics::PointerPosition();
    if (!pointer) {
        return nullptr;
    }
    // A point query from the pointer's place on the near plane, along the camera's ray
    // through it: for an orthographic camera the ray is the view axis, so the collider
    // found is the one at that point of the 2D world.
    const Vector3 origin =
        camera->ScreenToWorldPoint({pointer->x, pointer->y, camera->NearClipPlane()});
    engine::Ray ray = camera->ScreenPointToRay({pointer->x, pointer->y, 0.0f});
    ray.origin = origin;
    const std::optional<engine::RaycastHit2D> hit = engine::Physics::GetRayIntersection2D(ray);
    return hit ? hit->collider->GetTransform() : nullptr;
}

void ExtendTools::Quit() {
    if (engine::Application::IsEditor()) {
        return;
    }
    engine::GarbageCollector::Collect();
    engine::Application::Quit();
    AndroidPlatform::Instance()->CallJavaActivityFunc("exitGame", {});
}
