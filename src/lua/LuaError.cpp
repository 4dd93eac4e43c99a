#include "lua/LuaError.h"

#include "engine/core/Log.h"
#include "lua/LuaRegistry.h"

namespace lua {

namespace {

// Passes the error on, once: an error met again on its way up (the same message while a
// call from C++ is still in progress) was reported where it was first met.
void Report(StateToken* token, const std::string& message, const std::string& detail) {
    if (token == nullptr || message == token->lastReported) {
        return;
    }
    token->lastReported = message;
    std::string text = message + detail;
    if (token->errorReporter) {
        token->errorReporter(text);
    } else {
        engine::Log::Error(text);
    }
}

}  // namespace

std::string ErrorMessageOf(lua_State* L, int index) {
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    if (const char* text = lua_tostring(L, index)) {
        return text;
    }
    // The error object's __tostring runs protected: this runs outside any protected call,
    // where an error raised by it would escape into C++.
    if (luaL_getmetafield(L, index, "__tostring")) {
        lua_pushvalue(L, index);
        bool described = lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1);
        std::string text = described ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        if (described) {
            return text;
        }
    }
    return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
}

void ThrowLuaError(StateToken* token, std::string message, std::string traceback) {
    Report(token, message, std::string());
    throw LuaError(std::move(message), std::move(traceback));
}

void ReportCaughtError(StateToken* token, const std::string& message, const std::string& detail) {
    Report(token, message, detail);
    if (token != nullptr) {
        token->lastReported.clear();  // the error ends here; a new one may say the same
    }
}

}  // namespace lua
