// The Lua class `BuglyTools`, as in diag/crash/BuglyTools.h: BuglyTools.SetUserId(id),
// InitWithAppId(appId), EnableExceptionHandler(), ReportException(e, message) and
// ReportException(name, message, stackTrace), SetScene(sceneId), AddSceneData(key,
// value), ConfigDebugMode(enable), ConfigAutoQuitApplication(autoQuit),
// ConfigDefault(channel, version, user, delay) and DebugLog(tag, format, args).
//
// In ReportException(e, message) `e` is the error value a script caught (pcall's second
// result): a text, or a table whose "message" is one; other values are reported by their
// type name. ConfigDefault takes nil for an absent channel, version or user, and an
// absent delay as 0. DebugLog's `args` is a list of texts, numbers and booleans, or nil.
// Bad arguments raise Lua errors and reach no agent. Registered once per state, on the
// frame thread.
#pragma once

#include "lua/LuaApi.h"

void RegisterCrashBinding(lua_State* L);
