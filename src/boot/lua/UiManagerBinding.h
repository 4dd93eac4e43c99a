// The Lua classes of the shell's own screens: UG_UiManager (UG_UiManager.Instance with
// Init, CreateUI, Destory and the field `type`), AdaptationType, the screen bases UIBase
// and UIProgressClass (bAutoClose, OnProgress with the counts optional, OnGetCanvasName),
// the extraction screen ReefstormExtractLoading (its state fields, read-only) and the
// product registry UIReg (GetClassName, GetPrefabName). Registered once per state, on the
// frame thread.
#pragma once

#include "lua/LuaApi.h"

void RegisterUiManagerBinding(lua_State* L);
