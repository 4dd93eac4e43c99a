// SM_rotateThis: spins its object about its own axes by `rotationVector` degrees per
// second (scaled time). Frame thread only.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

class SM_rotateThis : public engine::Behaviour {
public:
    engine::Vector3 rotationVector;
    engine::Transform* cacheTransform = nullptr;

    // For object templates.
    void SetRotationVector(engine::Vector3 degreesPerSecond) { rotationVector = degreesPerSecond; }

protected:
    void Start() override;
    void Update() override;
};
