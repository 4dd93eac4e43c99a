// Registers the web services' script-facing classes with a Lua state: HttpNetWork and its
// routines, UCWebRequest, the finished requests they hand back (WebRequest), downloaded
// textures (Texture2D), multipart form sections and the AudioType enumeration.
#pragma once

#include "lua/LuaApi.h"

void RegisterHttpBinding(lua_State* L);
