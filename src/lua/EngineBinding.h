// Registers the engine's script-facing classes with a Lua state: Object, GameObject,
// Component, Behaviour, Transform, Time, Application, Screen, Prefs and the enumerations
// they use. Vectors, quaternions and colours travel as tables (see LuaValue.h).
#pragma once

#include "lua/LuaApi.h"

namespace lua {

void RegisterEngineBinding(lua_State* L);

}  // namespace lua
