// Registers the configuration's script-facing classes with a Lua state: the live game
// configuration UG_Config (every static property under its own name, read and write where
// it can be set, and its static operations), the table of names and paths UG_GameConfig
// (every field, read and write, as static members of the class table), the INI store
// UG_ConfigUtlis, the records UG_LuaData, UG_HttpsData and UG_RequestHttpData with their
// JSON forms, the enumerations UG_PlatformPathType and UG_DownloadType, and
// UG_Tools.GetPlatformPath.
//
// The Lua host calls it once per state, on the frame thread, before scripts run.
#pragma once

#include "lua/LuaApi.h"

void RegisterConfigBinding(lua_State* L);
