// Registers the engine's game-world classes with a Lua state: animation (AnimationEvent,
// AnimationClip, RuntimeAnimatorController, Animator), physics (the colliders and bodies,
// the collision records, Physics.OverlapPoint2D), renderers and particle systems, and
// Clipboard. The Lua host runs it as a binding registrar, after the engine binding.
#pragma once

#include "lua/LuaApi.h"

namespace lua {

void RegisterEngineWorldBinding(lua_State* L);

}  // namespace lua
