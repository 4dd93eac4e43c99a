// LuaError: a Lua error seen from C++, and the one path by which Lua errors are reported.
//
// Raised by the binding when a script, a chunk or a Lua function called from C++ fails.
// `what()` is the error's message followed by a line break and the Lua traceback;
// `Message()` is the message alone (what the scripts passed to `error`).
//
// Every Lua error the binding meets ends in ThrowLuaError (it reaches a C++ caller) or in
// ReportCaughtError (the binding handles it: a failing per-frame beat or routine, a name
// lookup that raised). Both pass it to the state's error reporter (the shell's logger; the
// engine log for a state without one) exactly once: an error that travels up through
// nested calls between C++ and Lua is reported where it was first met. Frame thread only.
#pragma once

#include <string>

#include "engine/core/Errors.h"
#include "lua/LuaApi.h"

namespace lua {

struct StateToken;

class LuaError : public engine::Error {
public:
    LuaError(std::string message, std::string traceback)
        : engine::Error(traceback.empty() ? message : message + "\n" + traceback),
          m_message(std::move(message)),
          m_traceback(std::move(traceback)) {}

    const std::string& Message() const { return m_message; }
    const std::string& Traceback() const { return m_traceback; }

private:
    std::string m_message;
    std::string m_traceback;
};

// The text of the error object at `index`: a string or number as it is, else what its
// __tostring gives (run protected), else a note of its type.
std::string ErrorMessageOf(lua_State* L, int index);

// Reports the error `message` (with `detail`, such as a traceback, appended) unless it is
// the error already reported on its way up, and throws it as a LuaError with `traceback`.
// `token` may be null (a state the binding did not make): nothing is reported then.
[[noreturn]] void ThrowLuaError(StateToken* token, std::string message, std::string traceback);

// Reports an error the binding handles itself (it goes no further), with `detail`
// appended, unless it is the error already reported on its way up.
void ReportCaughtError(StateToken* token, const std::string& message,
                       const std::string& detail = std::string());

}  // namespace lua
