// HitLuaControl: hands the 3D trigger notices of its object to two script callbacks: the
// other collider entering this object's trigger, and leaving it. The callbacks are
// dropped when the component is destroyed, and, like ColliderEx's, are called only while
// the application's Lua host exists and is not closed. Frame thread only.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "engine/physics/PhysicsMessageReceiver.h"

class HitLuaControl : public engine::Behaviour, public engine::PhysicsMessageReceiver {
public:
    using ColliderAction = engine::Delegate<void(engine::Collider*)>;

    ColliderAction TriggerEnterHandler;
    ColliderAction TriggerExitHandler;

    void initTriggerEnterHandler(ColliderAction handler) {
        TriggerEnterHandler = std::move(handler);
    }
    void initTriggerTriggerExitHandler(ColliderAction handler) {
        TriggerExitHandler = std::move(handler);
    }

    void OnTriggerEnter(engine::Collider* other) override;
    void OnTriggerExit(engine::Collider* other) override;

protected:
    void OnDestroy() override;
};
