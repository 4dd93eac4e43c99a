#include "lua/LuaCall.h"

namespace lua {

int RaiseCppError(lua_State* L, const char* message) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    if (name != nullptr) {
        lua_pushfstring(L, "%s: %s", name, message);
    } else {
        lua_pushstring(L, message);
    }
    return 1;  // the caller raises
}

void RaiseArgError(lua_State* L, const LuaArgError& error, int firstArgument) {
    if (error.Index() >= firstArgument) {
        std::string message =
            "argument #" + std::to_string(error.Index() - firstArgument + 1) + ": " + error.what();
        RaiseCppError(L, message.c_str());
    } else {
        RaiseCppError(L, error.what());
    }
}

void ThrowNoOverload(lua_State* L, bool member) {
    std::string types;
    for (int i = member ? 2 : 1; i <= lua_gettop(L); ++i) {
        if (!types.empty()) {
            types += ", ";
        }
        types += DescribeValue(L, i);
    }
    throw LuaArgError("no overload takes (" + types + ")");
}

}  // namespace lua
