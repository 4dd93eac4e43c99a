// Transform: position, rotation and scale of a scene object, and the object tree.
//
// Every scene object has exactly one transform, created with it (a subclass such as a
// UI rectangle may replace it through AddComponent). Local values are relative to the
// parent; world values are derived from the chain of parents on every read. Children
// keep their order (the sibling index). `Find` walks "/"-separated child names and
// sees inactive children too.
//
// Frame thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Matrix4x4.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector.h"

namespace engine {

class Transform : public Component {
public:
    Transform() = default;

    // Hierarchy
    Transform* GetParent() const { return m_parent; }
    // Re-parents this transform (null makes it a root of its scene). With
    // `worldPositionStays` the world position, rotation and scale are kept; otherwise the
    // local values are. Parenting under oneself or a descendant raises ArgumentError;
    // moving an object while its destruction callbacks run, or under such an object,
    // raises InvalidOperationError.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* Root();
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    // Raises ArgumentError for an index outside [0, ChildCount()).
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& Children() const { return m_children; }
    // The descendant at a "/"-separated path of child names, or null.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform* ancestor) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    void DetachChildren();

    // Local values
    Vector3 LocalPosition() const { return m_localPosition; }
    void SetLocalPosition(Vector3 p);
    Quaternion LocalRotation() const { return m_localRotation; }
    void SetLocalRotation(Quaternion q);
    Vector3 LocalEulerAngles() const { return m_localRotation.EulerAngles(); }
    void SetLocalEulerAngles(Vector3 degrees) { SetLocalRotation(Quaternion::Euler(degrees)); }
    Vector3 LocalScale() const { return m_localScale; }
    void SetLocalScale(Vector3 s);

    // World values
    Vector3 Position() const;
    void SetPosition(Vector3 p);
    Quaternion Rotation() const;
    void SetRotation(Quaternion q);
    Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
    void SetEulerAngles(Vector3 degrees) { SetRotation(Quaternion::Euler(degrees)); }
    // The world direction of the object's local +z axis (unit length).
    Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
    // Turns the object so that its +z axis points along `direction` (world space), its +y
    // leaning toward the world's up; a zero or non-finite direction keeps the rotation.
    void SetForward(Vector3 direction);
    // World scale, exact when no rotated parent scales unevenly.
    Vector3 LossyScale() const;

    Matrix4x4 LocalMatrix() const;
    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const;

    Vector3 TransformPoint(Vector3 p) const { return LocalToWorldMatrix().MultiplyPoint3x4(p); }
    Vector3 InverseTransformPoint(Vector3 p) const {
        return WorldToLocalMatrix().MultiplyPoint3x4(p);
    }
    // Rotation only.
    Vector3 TransformDirection(Vector3 d) const { return Rotation() * d; }
    Vector3 InverseTransformDirection(Vector3 d) const { return Rotation().Inverse() * d; }
    // Rotation and scale.
    Vector3 TransformVector(Vector3 v) const { return LocalToWorldMatrix().MultiplyVector(v); }
    Vector3 InverseTransformVector(Vector3 v) const {
        return WorldToLocalMatrix().MultiplyVector(v);
    }

    void Translate(Vector3 delta) { SetPosition(Position() + delta); }
    void Rotate(Vector3 eulerDegrees) {
        SetLocalRotation(m_localRotation * Quaternion::Euler(eulerDegrees));
    }

    // Bumped on every change of this transform's local values or parent; lets caches
    // (layout, raycasts) notice changes cheaply.
    unsigned Version() const { return m_version; }

protected:
    // Called after this transform's parent changed (`worldPositionStays` as passed to
    // SetParent: the local values were recomputed to keep the world placement, or kept
    // as they were), and after its children changed.
    virtual void OnParentChanged(bool worldPositionStays) { (void)worldPositionStays; }
    virtual void OnChildrenChanged() {}
    // Called after the local position was set (directly or through the world position).
    virtual void OnLocalPositionChanged() {}
    // Called on a transform that has just replaced the object's former one (it took over
    // parent, children and local values).
    virtual void OnReplacedTransform() {}
    void Touch() { ++m_version; }
    // Sets the local position without OnLocalPositionChanged (for subclasses that derive
    // it from values of their own).
    void AssignLocalPosition(Vector3 p) {
        m_localPosition = p;
        Touch();
    }

private:
    friend class GameObject;
    friend class World;
    void RemoveChild(Transform* child);
    void CopyFrom(const Transform& other);

    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale{1.0f, 1.0f, 1.0f};
    unsigned m_version = 0;
};

}  // namespace engine
