#include "engine/core/GameObject.h"

#include <algorithm>

#include "engine/core/Scene.h"
#include "engine/core/World.h"

namespace engine {

GameObject::GameObject(std::string name) : m_name(std::move(name)) {}

GameObject::~GameObject() = default;

std::shared_ptr<GameObject> GameObject::Create(std::string name) {
    return Create(std::move(name), nullptr);
}

std::shared_ptr<GameObject> GameObject::Create(std::string name, Transform* parent) {
    if (parent != nullptr && !parent->IsAlive()) {
        throw ArgumentError("cannot create an object under a destroyed transform");
    }
    if (parent != nullptr && parent->GetGameObject()->m_beingDestroyed) {
        throw InvalidOperationError("cannot create an object under an object being destroyed");
    }
    World& world = World::Get();
    auto go = std::make_shared<GameObject>(std::move(name));
    auto transform = std::make_shared<Transform>();
    transform->m_gameObject = go.get();
    go->m_transform = transform;
    go->m_components.push_back(transform);
    world.RegisterObject(go, &world.ActiveScene(), parent);
    world.RegisterComponent(transform);
    return go;
}

namespace {
GameObject* FindActiveByName(GameObject* go, std::string_view name) {
    if (!go->ActiveInHierarchy()) {
        return nullptr;
    }
    if (go->Name() == name) {
        return go;
    }
    for (Transform* child : go->GetTransform()->Children()) {
        if (GameObject* found = FindActiveByName(child->GetGameObject(), name)) {
            return found;
        }
    }
    return nullptr;
}

GameObject* FindActiveByTag(GameObject* go, std::string_view tag) {
    if (!go->ActiveInHierarchy()) {
        return nullptr;
    }
    if (go->CompareTag(tag)) {
        return go;
    }
    for (Transform* child : go->GetTransform()->Children()) {
        if (GameObject* found = FindActiveByTag(child->GetGameObject(), tag)) {
            return found;
        }
    }
    return nullptr;
}

std::shared_ptr<GameObject> Share(GameObject* go) {
    return go ? std::static_pointer_cast<GameObject>(go->shared_from_this()) : nullptr;
}
}  // namespace

std::shared_ptr<GameObject> GameObject::Find(std::string_view name) {
    auto slash = name.find('/');
    if (slash != std::string_view::npos) {
        std::string_view first = name.substr(0, slash);
        std::string_view rest = name.substr(slash + 1);
        for (Scene* scene : World::Get().LoadedScenes()) {
            for (const auto& root : scene->GetRootGameObjects()) {
                if (root->Name() != first || !root->ActiveInHierarchy()) {
                    continue;
                }
                Transform* t = root->GetTransform()->Find(rest);
                if (t != nullptr && t->GetGameObject()->ActiveInHierarchy()) {
                    return Share(t->GetGameObject());
                }
            }
        }
        return nullptr;
    }
    for (Scene* scene : World::Get().LoadedScenes()) {
        for (const auto& root : scene->GetRootGameObjects()) {
            if (GameObject* found = FindActiveByName(root.get(), name)) {
                return Share(found);
            }
        }
    }
    return nullptr;
}

std::shared_ptr<GameObject> GameObject::FindWithTag(std::string_view tag) {
    for (Scene* scene : World::Get().LoadedScenes()) {
        for (const auto& root : scene->GetRootGameObjects()) {
            if (GameObject* found = FindActiveByTag(root.get(), tag)) {
                return Share(found);
            }
        }
    }
    return nullptr;
}

bool GameObject::ActiveInHierarchy() const {
    if (!IsAlive()) {
        return false;
    }
    for (const Transform* t = m_transform.get(); t != nullptr; t = t->GetParent()) {
        if (!t->GetGameObject()->m_activeSelf) {
            return false;
        }
    }
    return true;
}

void GameObject::SetActive(bool active) {
    World::Get().SetActive(this, active);
}

void GameObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) {
        throw ArgumentError("a layer must be between 0 and 31");
    }
    m_layer = layer;
}

void GameObject::Attach(const std::shared_ptr<Component>& component) {
    if (!IsAlive()) {
        throw InvalidOperationError("cannot add a component to destroyed object '" + m_name + "'");
    }
    component->m_gameObject = this;
    m_components.push_back(component);
    World& world = World::Get();
    world.RegisterComponent(component);
    world.AfterAttach(component.get());
}

void GameObject::ReplaceTransform(const std::shared_ptr<Transform>& replacement) {
    if (!IsAlive()) {
        throw InvalidOperationError("cannot add a component to destroyed object '" + m_name + "'");
    }
    std::shared_ptr<Transform> old = m_transform;
    replacement->m_gameObject = this;
    replacement->CopyFrom(*old);
    if (Transform* parent = old->m_parent) {
        std::replace(parent->m_children.begin(), parent->m_children.end(), old.get(),
                     replacement.get());
    }
    for (Transform* child : replacement->m_children) {
        child->m_parent = replacement.get();
    }
    m_transform = replacement;
    m_components[0] = replacement;
    old->m_children.clear();
    old->m_parent = nullptr;
    old->m_gameObject = nullptr;
    World& world = World::Get();
    world.RegisterComponent(replacement);
    world.RetireComponent(old.get());
    replacement->OnReplacedTransform();
}

bool GameObject::SendMessage(const std::string& method, const std::string& message) {
    bool received = false;
    auto components = m_components;  // handlers may add or remove components
    for (const auto& c : components) {
        if (!c->IsAlive()) {
            continue;
        }
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
            received = b->ReceiveMessage(method, message) || received;
        }
    }
    return received;
}

}  // namespace engine
