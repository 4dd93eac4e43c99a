// Registers the resource manager's script-facing classes with a Lua state: ResourceManager,
// AtlasLoader and SpriteAtlas (which scripts hand back from ResMgr.OnRequestAtlas).
#pragma once

#include "lua/LuaApi.h"

void RegisterResourceBinding(lua_State* L);
