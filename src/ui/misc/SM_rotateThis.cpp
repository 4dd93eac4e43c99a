#include "ui/misc/SM_rotateThis.h"

#include "engine/core/Time.h"
#include "engine/core/Transform.h"

void SM_rotateThis::Start() {
    cacheTransform = GetTransform();
}

void SM_rotateThis::Update() {
    if (cacheTransform != nullptr) {
        cacheTransform->Rotate(rotationVector * engine::Time::DeltaTime());
    }
}
