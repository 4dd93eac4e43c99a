// The Lua side of the socket sessions: the class `UG_NetManager` (its singleton as
// UG_NetManager.Instance, the operations and the script fields) and the enumerations
// `UG_SocketType`, `UG_SocketStatus`, `NetFlagType` and `SOCKET_STATE` by name and value.
//
// Channels are the numbers 0 (ST_Load) and 1 (ST_Attack); any other value, a port that is
// not an integer from 1 to 65535, a nil host or a nil message raise a Lua error that says
// which argument is wrong, and change nothing. Byte arrays travel as Lua strings.
// `m_NetThread` reads as a table {IsAlive, IsBackground, Name} and cannot be written.
// `WaitForDelivery(timeoutMs)` blocks until something waits for Update (hosts, script
// tests that step frames).
// The host registers the binding once per state, on the frame thread, before scripts run.
#pragma once

#include "lua/LuaApi.h"

void RegisterNetBinding(lua_State* L);
