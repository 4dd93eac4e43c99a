#include "engine/anim/AnimComponents.h"

#include "engine/anim/Animator.h"
#include "engine/core/ComponentRegistry.h"

namespace engine {

void RegisterAnimComponentTypes() {
    ComponentRegistry::Register<Animator>("Animator").Field("speed", &Animator::SetSpeed);
}

}  // namespace engine
