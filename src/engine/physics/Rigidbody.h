// Rigidbody and Rigidbody2D: mark an object (and the colliders on it and below it) as a
// body that takes part in contacts. The physics step moves nothing by itself: scripts and
// routines move objects, and the step reports the contacts that result (Physics.h).
// Contacts need a body on at least one side: triggers any body, collisions one that is
// not kinematic. Frame thread only.
#pragma once

#include "engine/core/Component.h"

namespace engine {

class Rigidbody : public Component {
public:
    bool IsKinematic() const { return m_kinematic; }
    void SetIsKinematic(bool kinematic) { m_kinematic = kinematic; }

private:
    bool m_kinematic = false;
};

class Rigidbody2D : public Component {
public:
    bool IsKinematic() const { return m_kinematic; }
    void SetIsKinematic(bool kinematic) { m_kinematic = kinematic; }

private:
    bool m_kinematic = false;
};

}  // namespace engine
