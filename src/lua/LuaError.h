// LuaError: a Lua error seen from C++.
//
// Raised by the binding when a script, a chunk or a Lua function called from C++ fails.
// `what()` is the error's message followed by a line break and the Lua traceback;
// `Message()` is the message alone (what the scripts passed to `error`).
#pragma once

#include <string>

#include "engine/core/Errors.h"

namespace lua {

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

}  // namespace lua
