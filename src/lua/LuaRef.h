// LuaRef: one Lua value of any type held from C++, by a registry reference on the main
// thread of its state, so that the very value (the same table, function or object, not
// a copy as lua::Any makes) can be pushed again later from any coroutine of that state.
// Once the state is closed, Push pushes nil and releasing does nothing.
//
// Frame thread only.
#pragma once

#include <memory>

#include "lua/LuaApi.h"
#include "lua/LuaRegistry.h"

namespace lua {

class LuaRef {
public:
    // References the value at `index` of `L`, a thread of a state the binding made
    // (InvalidOperationError otherwise).
    LuaRef(lua_State* L, int index);
    ~LuaRef();
    LuaRef(const LuaRef&) = delete;
    LuaRef& operator=(const LuaRef&) = delete;

    // False once the state is closed.
    bool Valid() const { return m_token && m_token->alive; }
    // Pushes the value onto `L`, a thread of the same state; nil once it is closed.
    void Push(lua_State* L) const;

private:
    std::shared_ptr<StateToken> m_token;
    int m_ref = LUA_NOREF;
};

}  // namespace lua
