// The two scope guards of the Lua stack. They do different jobs; a scope uses one or the
// other:
//
//   StackRestore  (every build) sets the top back to where it was when the guard was
//                 made, when the scope ends by return or by exception, unless Release()
//                 was called. For code that may throw with values still pushed (value
//                 conversions, calls into Lua), so that the caller finds the stack as it
//                 left it whatever happens.
//   StackCheck    (debug builds; nothing in release builds) changes nothing: it aborts
//                 when a scope that ends normally did not leave the stack as it found it,
//                 plus `expectedDelta` values. For code that balances the stack itself,
//                 where restoring would hide a mistake (Defold's DM_LUA_STACK_CHECK).
//
// Both are for the thread that runs the state.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "lua/LuaApi.h"

namespace lua {

class StackRestore {
public:
    explicit StackRestore(lua_State* L) : m_L(L), m_top(lua_gettop(L)) {}
    // Restores to `top` (at most the current top) instead.
    StackRestore(lua_State* L, int top) : m_L(L), m_top(top) {}
    ~StackRestore() {
        if (m_L != nullptr) {
            lua_settop(m_L, m_top);
        }
    }
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;

    // The top the guard restores to.
    int Top() const { return m_top; }
    // Keeps what the scope pushed: the guard no longer restores.
    void Release() { m_L = nullptr; }

private:
    lua_State* m_L;
    int m_top;
};

class StackCheck {
public:
#ifndef NDEBUG
    explicit StackCheck(lua_State* L, int expectedDelta = 0)
        : m_L(L), m_top(lua_gettop(L)), m_delta(expectedDelta) {}
    ~StackCheck() {
        if (lua_gettop(m_L) != m_top + m_delta && std::uncaught_exceptions() == 0) {
            std::fprintf(stderr, "Lua stack changed by %d instead of %d\n", lua_gettop(m_L) - m_top,
                         m_delta);
            std::abort();
        }
    }
#else
    explicit StackCheck(lua_State*, int = 0) {}
#endif
    StackCheck(const StackCheck&) = delete;
    StackCheck& operator=(const StackCheck&) = delete;

#ifndef NDEBUG
private:
    lua_State* m_L;
    int m_top;
    int m_delta;
#endif
};

}  // namespace lua
