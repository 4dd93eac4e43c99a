// LuaStackGuard: checks, in debug builds, that a scope leaves the Lua stack as it found
// it (plus `expectedDelta` values it meant to leave). Every C++ helper that works on the
// stack for a caller uses one; release builds compile it away.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "lua/LuaApi.h"

namespace lua {

class LuaStackGuard {
public:
#ifndef NDEBUG
    explicit LuaStackGuard(lua_State* L, int expectedDelta = 0)
        : m_L(L), m_top(lua_gettop(L)), m_delta(expectedDelta) {}
    ~LuaStackGuard() {
        if (lua_gettop(m_L) != m_top + m_delta && std::uncaught_exceptions() == 0) {
            std::fprintf(stderr, "Lua stack changed by %d instead of %d\n", lua_gettop(m_L) - m_top,
                         m_delta);
            std::abort();
        }
    }

private:
    lua_State* m_L;
    int m_top;
    int m_delta;
#else
    explicit LuaStackGuard(lua_State*, int = 0) {}
#endif
};

}  // namespace lua
