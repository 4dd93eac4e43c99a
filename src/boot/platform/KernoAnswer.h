// The two entry points through which the platform's native code answers the shell, shared
// by AndroidPlatform and IosPlatform: an answer is the text of a JSON object, which either
// names a Lua function ("LuaName" and "MethodName": CallKernoFunc) or an event of the
// broadcast messenger ("EventName": CallPureKernoFunc); the whole text is passed on.
//
// An answer that is not a JSON object, or lacks the member, or whose member is not a
// text, raises FormatError before anything is called; the bridge objects' message
// handlers let it reach the engine's message dispatch, which logs it. Frame thread only.
#pragma once

#include <string>

namespace platform {

// The text of the member `name` of the JSON object `data`; `entry` names the entry point
// in errors. Raises FormatError as above.
std::string AnswerMember(const std::string& data, const char* name, const char* entry);

// Calls the Lua function `LuaName`.`MethodName` (as Util.CallMethod does) with `data`.
// A Lua error is raised to the caller; without a Lua host nothing is called.
void CallKernoFunc(const std::string& data);

// Broadcasts `data` on the messenger under `EventName`.
void CallPureKernoFunc(const std::string& data);

}  // namespace platform
