// Registers the update subsystem's script-facing members with a Lua state: the file tools
// of UG_Tools (MD5 of a file, reading, writing, copying and deleting files and
// directories, list comparison), the records UG_FileData and UG_UpdateData, and the
// download manager UG_DownLoadManager as its singleton `Instance` (requests with a Lua
// callback, the per-frame step, background mode, clearing and removing tasks, the limits
// and counts).
//
// A Lua callback of RequestUWRFile receives a copy of the finished request (a table), not
// the request itself: the manager releases the request once its callbacks return.
//
// The Lua host calls it once per state, on the frame thread, before scripts run.
#pragma once

#include "lua/LuaApi.h"

void RegisterUpdateBinding(lua_State* L);
