// Registers the package tools that scripts (tools and tests written in Lua) may use:
// UG_UPKFolder's synchronous pack and unpack, and LZMABridge.lzmaExtract.
#pragma once

#include "lua/LuaApi.h"

void RegisterPackageBinding(lua_State* L);
