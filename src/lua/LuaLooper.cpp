#include "lua/LuaLooper.h"

#include "engine/core/Time.h"

namespace lua {

void LuaLooper::Call(const char* which, const std::vector<Any>& args) {
    if (m_state == nullptr || !m_state->IsOpen()) {
        return;
    }
    if (auto f = m_state->BeatFunction(which)) {
        f->Call(args);
    }
}

void LuaLooper::Update() {
    Call("update", {Any(static_cast<double>(engine::Time::DeltaTime())),
                    Any(static_cast<double>(engine::Time::UnscaledDeltaTime()))});
}

void LuaLooper::LateUpdate() {
    Call("lateUpdate", {});
}

void LuaLooper::FixedUpdate() {
    Call("fixedUpdate", {Any(static_cast<double>(engine::Time::FixedDeltaTime()))});
}

}  // namespace lua
