// Registers the record pool's script-facing view with a Lua state: UG_ComponentPool's
// counters (Count, GetAllReferencePoolInfos, EnableStrictCheck, ClearAll) and the
// UG_ComponentPoolInfo snapshots, for debug panels written in Lua.
#pragma once

#include "lua/LuaApi.h"

void RegisterPoolsBinding(lua_State* L);
