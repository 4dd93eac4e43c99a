// Registers the script host's script-facing classes with a Lua state: LuaManager, Util,
// LBC, ThreadFuncObject, SoundManager, and the framework constants AppConst and
// AppOneKeySupport.
#pragma once

#include "lua/LuaApi.h"

void RegisterScriptBinding(lua_State* L);
