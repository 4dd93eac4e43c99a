// GameObject: a scene object, with a name, an active flag, a layer, a tag, a transform
// and components.
//
// `Create` makes an object at the root of the active scene; the engine owns it until it
// is destroyed (callers may keep `std::shared_ptr`s, which stay safe to hold: a
// destroyed object reads as absent). An object is active in the hierarchy when it and
// all its parents are active; inactive objects get no callbacks, and their components'
// Awake waits until they first become active.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Component.h"
#include "engine/core/Errors.h"
#include "engine/core/Transform.h"

namespace engine {

class Scene;

class GameObject : public Object {
public:
    // Use Create.
    explicit GameObject(std::string name);
    ~GameObject() override;

    static std::shared_ptr<GameObject> Create(std::string name = "New Game Object");
    // Creates the object as a child of `parent` (local values zero/identity/one).
    // InvalidOperationError while the parent's destruction callbacks run.
    static std::shared_ptr<GameObject> Create(std::string name, Transform* parent);

    // The first object active in the hierarchy with this name, in any loaded scene. A
    // name with "/" is a path: its first part names a root object, the rest its
    // descendants.
    static std::shared_ptr<GameObject> Find(std::string_view name);
    static std::shared_ptr<GameObject> FindWithTag(std::string_view tag);

    const std::string& Name() const override { return m_name; }
    void SetName(std::string name) override { m_name = std::move(name); }

    bool ActiveSelf() const { return m_activeSelf; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    int Layer() const { return m_layer; }
    // 0..31; others raise ArgumentError.
    void SetLayer(int layer);
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_tag == tag; }

    Transform* GetTransform() const { return m_transform.get(); }
    std::shared_ptr<Transform> GetTransformPtr() const { return m_transform; }
    Scene* GetScene() const { return m_scene; }

    // Adds a component of type T (constructed with `args`) and runs its Awake and
    // OnEnable when this object is active. A T derived from Transform replaces the
    // transform, keeping parent, children and local values.
    template <typename T, typename... Args>
    std::shared_ptr<T> AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>, "T must be a component");
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        if constexpr (std::is_base_of_v<Transform, T>) {
            ReplaceTransform(component);
        } else {
            Attach(component);
        }
        return component;
    }

    template <typename T>
    std::shared_ptr<T> GetComponent() const {
        for (const auto& c : m_components) {
            if (c->IsAlive()) {
                if (auto t = std::dynamic_pointer_cast<T>(c)) {
                    return t;
                }
            }
        }
        return nullptr;
    }

    template <typename T>
    std::vector<std::shared_ptr<T>> GetComponents() const {
        std::vector<std::shared_ptr<T>> out;
        AppendComponents(out);
        return out;
    }

    // This object first, then its descendants depth-first; inactive objects are skipped
    // unless `includeInactive`.
    template <typename T>
    std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return nullptr;
        }
        if (auto t = GetComponent<T>()) {
            return t;
        }
        for (Transform* child : m_transform->Children()) {
            if (auto t = child->GetGameObject()->GetComponentInChildren<T>(includeInactive)) {
                return t;
            }
        }
        return nullptr;
    }

    template <typename T>
    std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<std::shared_ptr<T>> out;
        CollectInChildren(out, includeInactive);
        return out;
    }

    // This object first, then its parents.
    template <typename T>
    std::shared_ptr<T> GetComponentInParent(bool includeInactive = false) const {
        for (const Transform* t = m_transform.get(); t != nullptr; t = t->GetParent()) {
            const GameObject* go = t->GetGameObject();
            if (!includeInactive && !go->ActiveInHierarchy()) {
                continue;
            }
            if (auto c = go->GetComponent<T>()) {
                return c;
            }
        }
        return nullptr;
    }

    // Every component, in the order added (the transform first); destroyed ones are
    // skipped by the typed queries but listed here until removed at the end of the frame.
    const std::vector<std::shared_ptr<Component>>& Components() const { return m_components; }

    // Calls the handler registered under `method` on each behaviour of this object.
    // Answers whether any behaviour had one.
    bool SendMessage(const std::string& method, const std::string& message);

private:
    friend class World;
    friend class Transform;

    void Attach(const std::shared_ptr<Component>& component);
    void ReplaceTransform(const std::shared_ptr<Transform>& transform);

    template <typename T>
    void AppendComponents(std::vector<std::shared_ptr<T>>& out) const {
        for (const auto& c : m_components) {
            if (c->IsAlive()) {
                if (auto t = std::dynamic_pointer_cast<T>(c)) {
                    out.push_back(std::move(t));
                }
            }
        }
    }
    template <typename T>
    void CollectInChildren(std::vector<std::shared_ptr<T>>& out, bool includeInactive) const {
        if (!includeInactive && !ActiveInHierarchy()) {
            return;
        }
        AppendComponents(out);
        for (Transform* child : m_transform->Children()) {
            child->GetGameObject()->CollectInChildren(out, includeInactive);
        }
    }

    std::string m_name;
    bool m_activeSelf = true;
    int m_layer = 0;
    std::string m_tag = "Untagged";
    std::shared_ptr<Transform> m_transform;
    std::vector<std::shared_ptr<Component>> m_components;
    Scene* m_scene = nullptr;
    bool m_beingDestroyed = false;  // its destruction callbacks are running
};

// Component's typed queries forward to the owning object; a destroyed component finds
// nothing.
template <typename T>
std::shared_ptr<T> Component::GetComponent() const {
    return m_gameObject ? m_gameObject->GetComponent<T>() : nullptr;
}
template <typename T>
std::vector<std::shared_ptr<T>> Component::GetComponents() const {
    return m_gameObject ? m_gameObject->GetComponents<T>() : std::vector<std::shared_ptr<T>>{};
}
template <typename T>
std::shared_ptr<T> Component::GetComponentInChildren(bool includeInactive) const {
    return m_gameObject ? m_gameObject->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <typename T>
std::shared_ptr<T> Component::GetComponentInParent(bool includeInactive) const {
    return m_gameObject ? m_gameObject->GetComponentInParent<T>(includeInactive) : nullptr;
}
template <typename T>
std::vector<std::shared_ptr<T>> Component::GetComponentsInChildren(bool includeInactive) const {
    return m_gameObject ? m_gameObject->GetComponentsInChildren<T>(includeInactive)
                        : std::vector<std::shared_ptr<T>>{};
}

}  // namespace engine
