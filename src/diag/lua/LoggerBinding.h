// The Lua class `Logger`: Logger.Log(msg), Logger.LogWarning(msg), Logger.LogError(msg),
// Logger.LineCount(), Logger.GetLine(index), Logger.TimeString() and the static
// properties Logger.lines, Logger.lineLimit and Logger.limitFlag, as in diag/Logger.h.
//
// A nil message logs the empty message. `Logger.lines` reads as a new list (table) of
// the kept lines, oldest first; assigning a list replaces the kept lines, so a script
// changes them with `local l = Logger.lines; l[#l + 1] = "x"; Logger.lines = l`.
// Errors (a negative index, a negative limit, a file that cannot be written) become Lua
// errors with their message. Registered once per state, on the frame thread.
#pragma once

#include "lua/LuaApi.h"

void RegisterLoggerBinding(lua_State* L);
