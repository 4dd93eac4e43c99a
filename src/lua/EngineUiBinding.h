// Registers the engine's UI classes with a Lua state: RectTransform, Canvas, CanvasScaler,
// Camera, Graphic, RectTransformUtility and the enumerations they use. Rectangles travel as
// tables {x, y, width, height}, corners as arrays of four Vector3 tables.
#pragma once

#include "lua/LuaApi.h"

namespace lua {

void RegisterEngineUiBinding(lua_State* L);

}  // namespace lua
