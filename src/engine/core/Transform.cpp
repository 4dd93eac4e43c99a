#include "engine/core/Transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"

namespace engine {

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    World::Get().SetParent(this, parent, worldPositionStays);
}

Transform* Transform::Root() {
    Transform* t = this;
    while (t->m_parent != nullptr) {
        t = t->m_parent;
    }
    return t;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= ChildCount()) {
        throw ArgumentError("child index " + std::to_string(index) + " is out of range");
    }
    return m_children[static_cast<std::size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty() && current != nullptr) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        const Transform* next = nullptr;
        for (Transform* child : current->m_children) {
            if (child->IsAlive() && child->Name() == part) {
                next = child;
                break;
            }
        }
        current = next;
    }
    return const_cast<Transform*>(current);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t != nullptr; t = t->m_parent) {
        if (t == ancestor) {
            return true;
        }
    }
    return false;
}

int Transform::GetSiblingIndex() const {
    if (m_parent != nullptr) {
        auto& siblings = m_parent->m_children;
        return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) -
                                siblings.begin());
    }
    GameObject* go = GetGameObject();
    if (go == nullptr || go->GetScene() == nullptr) {
        return 0;
    }
    auto roots = go->GetScene()->GetRootGameObjects();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (roots[i].get() == go) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void Transform::SetSiblingIndex(int index) {
    if (!IsAlive()) {
        return;  // a destroyed transform has no object and no siblings any more
    }
    if (m_parent == nullptr) {
        World::Get().SetRootIndex(GetGameObject(), index);
        return;
    }
    auto& siblings = m_parent->m_children;
    const auto was = std::find(siblings.begin(), siblings.end(), this);
    const auto from = static_cast<std::size_t>(was - siblings.begin());
    siblings.erase(was);
    std::size_t at =
        static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(siblings.size())));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), this);
    if (at == from) {
        return;  // the order did not change
    }
    m_parent->Touch();
    m_parent->OnChildrenChanged();
    World::Get().ChildrenReordered(m_parent);
}

void Transform::SetAsLastSibling() {
    SetSiblingIndex(1 << 30);
}

void Transform::DetachChildren() {
    auto children = m_children;
    for (Transform* child : children) {
        child->SetParent(nullptr, true);
    }
}

void Transform::SetLocalPosition(Vector3 p) {
    m_localPosition = p;
    Touch();
    OnLocalPositionChanged();
}

void Transform::SetLocalRotation(Quaternion q) {
    m_localRotation = q.Normalized();
    Touch();
}

void Transform::SetLocalScale(Vector3 s) {
    m_localScale = s;
    Touch();
}

Vector3 Transform::Position() const {
    return m_parent ? m_parent->LocalToWorldMatrix().MultiplyPoint3x4(m_localPosition)
                    : m_localPosition;
}

void Transform::SetPosition(Vector3 p) {
    m_localPosition = m_parent ? m_parent->InverseTransformPoint(p) : p;
    Touch();
    OnLocalPositionChanged();
}

Quaternion Transform::Rotation() const {
    return m_parent ? (m_parent->Rotation() * m_localRotation).Normalized() : m_localRotation;
}

void Transform::SetRotation(Quaternion q) {
    m_localRotation = m_parent ? (m_parent->Rotation().Inverse() * q).Normalized() : q.Normalized();
    Touch();
}

void Transform::SetForward(Vector3 direction) {
    const bool finite =
        std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z);
    if (!finite || direction.Normalized().SqrMagnitude() == 0.0f) {
        return;  // no direction to turn to
    }
    SetRotation(Quaternion::LookRotation(direction));
}

Vector3 Transform::LossyScale() const {
    return m_parent ? Vector3::Scale(m_parent->LossyScale(), m_localScale) : m_localScale;
}

Matrix4x4 Transform::LocalMatrix() const {
    return Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale);
}

Matrix4x4 Transform::LocalToWorldMatrix() const {
    return m_parent ? m_parent->LocalToWorldMatrix() * LocalMatrix() : LocalMatrix();
}

Matrix4x4 Transform::WorldToLocalMatrix() const {
    return LocalToWorldMatrix().Inverse();
}

void Transform::RemoveChild(Transform* child) {
    m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
}

void Transform::CopyFrom(const Transform& other) {
    m_parent = other.m_parent;
    m_children = other.m_children;
    m_localPosition = other.m_localPosition;
    m_localRotation = other.m_localRotation;
    m_localScale = other.m_localScale;
    m_version = other.m_version + 1;
}

}  // namespace engine
