#include "ui/misc/HitLuaControl.h"

#include "script/LuaManager.h"

void HitLuaControl::OnTriggerEnter(engine::Collider* other) {
    if (TriggerEnterHandler && LuaManager::HostAlive()) {
        TriggerEnterHandler(other);
    }
}

void HitLuaControl::OnTriggerExit(engine::Collider* other) {
    if (TriggerExitHandler && LuaManager::HostAlive()) {
        TriggerExitHandler(other);
    }
}

void HitLuaControl::OnDestroy() {
    TriggerEnterHandler = {};
    TriggerExitHandler = {};
}
