// The opening functions of the message codec modules that the Lua manager opens for the
// game's scripts: `pb` (lua-protobuf's interface), `sproto.core` (sproto's) and
// `protobuf.c` (the module under pbc's Lua wrapper). docs/codec_modules.md lists what
// each function takes, returns and raises. Each module keeps its own state per Lua
// state; all run on the thread that runs the Lua state.
#pragma once

#include "lua/LuaApi.h"

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
}
