// Instantiate: makes live scene objects from an object template.
//
// The copy of the template's root is named the template's name + "(Clone)"; its
// descendants keep their names. The tree is built inactive, components are created by
// their registered type names (ComponentRegistry) and their fields set (references to
// objects of the copy resolved once the whole tree exists), and only then is the copy's
// root given its own active flag: components see their field values in Awake and
// OnEnable, which run then (when the copy is active in the hierarchy).
//
// Placement: without a parent the copy is a root of the active scene; with a parent,
// the template's root placement is local to the parent, unless `instantiateInWorldSpace`
// (then it is the world placement). The position/rotation form places the copy's root
// at that world position and rotation.
//
// Errors: an unknown component type or field name, a field value that does not fit its
// field, or a setter that refuses a value raises FormatError naming the template's source,
// the object, the component and the field; nothing of the copy is left in the scene. A
// null template raises ArgumentNullError, an unloaded one ArgumentError, a destroyed
// parent ArgumentError.
//
// Frame thread only.
#pragma once

#include <memory>

#include "engine/core/GameObject.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector.h"

namespace engine {

std::shared_ptr<GameObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                        Transform* parent = nullptr,
                                        bool instantiateInWorldSpace = false);
std::shared_ptr<GameObject> Instantiate(const std::shared_ptr<GameObjectTemplate>& original,
                                        Vector3 position, Quaternion rotation,
                                        Transform* parent = nullptr);

}  // namespace engine
