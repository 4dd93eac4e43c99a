// LuaLooper: the component that drives a Lua state every frame.
//
// Its Update calls the state's update entry point with the scaled and unscaled frame
// time (resuming frame-resumed routines, then UpdateBeat), LateUpdate calls
// LateUpdateBeat, FixedUpdate calls FixedUpdateBeat with the fixed step. Errors inside
// the beats are reported by the state and do not stop the frame. Once the state is
// disposed the looper does nothing. Frame thread only.
#pragma once

#include "engine/core/Behaviour.h"
#include "lua/LuaState.h"

namespace lua {

class LuaLooper : public engine::Behaviour {
public:
    void SetState(LuaState* state) { m_state = state; }
    LuaState* State() const { return m_state; }

protected:
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

private:
    void Call(const char* which, const std::vector<Any>& args);
    LuaState* m_state = nullptr;
};

}  // namespace lua
