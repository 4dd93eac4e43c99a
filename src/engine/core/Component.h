// Component: a part attached to one scene object.
//
// Components are created by `GameObject::AddComponent<T>()` only, live as long as their
// scene object (or until destroyed on their own) and reach their object, its transform
// and its other components through the accessors here. The type queries walk the
// object's component list in the order the components were added.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    // The owning scene object; null once this component is destroyed.
    GameObject* GetGameObject() const { return m_gameObject; }
    Transform* GetTransform() const;

    const std::string& Name() const override;
    void SetName(std::string name) override;
    const std::string& Tag() const;
    bool CompareTag(const std::string& tag) const;

    template <typename T>
    std::shared_ptr<T> GetComponent() const;
    template <typename T>
    std::vector<std::shared_ptr<T>> GetComponents() const;
    template <typename T>
    std::shared_ptr<T> GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    std::shared_ptr<T> GetComponentInParent(bool includeInactive = false) const;
    template <typename T>
    std::vector<std::shared_ptr<T>> GetComponentsInChildren(bool includeInactive = false) const;

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class World;
    GameObject* m_gameObject = nullptr;
    bool m_beingDestroyed = false;  // its OnDisable/OnDestroy are running or have run
};

}  // namespace engine
