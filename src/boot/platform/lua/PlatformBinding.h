// The Lua classes of the platform bridge: AndroidPlatform (AndroidPlatform.Instance, Init,
// CallJavaFunc, CallJavaStaticFunc, CallJavaActivityFunc, CallJavaActivityStaticFunc,
// CallJavaFuncTest, CallKernoFunc, CallPureKernoFunc, JAVA_CLASS_Name), IosPlatform
// (IosPlatform.Instance, CallOCFunc, CallKernoFunc) and SwitchToBackground
// (AddSTBLuaDelegate, RemoveSTBLuaDelegate), as in the headers of boot/platform.
//
// A native call's `args` is a list (a table with the values at 1..n) of texts, numbers and
// booleans, or nil for none; whole numbers travel as integers, others as doubles. Any
// other value raises a Lua error naming its position, and nothing is called. Registered
// once per state, on the frame thread.
#pragma once

#include <optional>
#include <vector>

#include "engine/native/NativeSide.h"
#include "lua/LuaAny.h"
#include "lua/LuaApi.h"

void RegisterPlatformBinding(lua_State* L);

namespace platform {

// The native arguments of a script's list; `operation` names the call in errors.
std::vector<engine::NativeArg> NativeArgsFromLua(const std::optional<std::vector<lua::Any>>& args,
                                                 const char* operation);

}  // namespace platform
