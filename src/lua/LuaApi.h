// The LuaJIT C API, included once with C linkage for the whole binding layer.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}
