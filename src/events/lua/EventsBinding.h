// Registers the event system's script-facing classes with a Lua state: the
// notification registry UG_ToLuaDelegateEvents and the names of UG_ToLuaDefine.
// (The typed event bus is not reachable from Lua.)
#pragma once

#include "lua/LuaApi.h"

void RegisterEventsBinding(lua_State* L);
