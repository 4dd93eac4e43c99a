// Registers the scripts' timers with a Lua state: the class table TimerTool with
//
//   TimerTool.add(delay, handler, param) -> sn          a one-shot timer
//   TimerTool.add(delay, cycle, handler, param) -> sn   repeats every cycle ms while the
//                                                       handler answers true
//   TimerTool.del(sn)                                   cancels; a number naming no live
//                                                       timer does nothing
//
// Delays and cycles are numbers of milliseconds in the 32-bit range (fractions are cut
// off); the handler is a Lua function, called on the frame thread as handler(param) with
// the very value given as param (tables are not copied), and its result counts as Lua
// truth. Bad arguments raise Lua errors that name them. The Lua host calls this once per
// state, before scripts run; the boot controller drives the timers themselves (TimerTool).
#pragma once

#include "lua/LuaApi.h"

void RegisterTimerBinding(lua_State* L);
