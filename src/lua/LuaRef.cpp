#include "lua/LuaRef.h"

#include "engine/core/Errors.h"
#include "lua/LuaStack.h"

namespace lua {

LuaRef::LuaRef(lua_State* L, int index) : m_token(TokenOf(L)) {
    if (!m_token || !m_token->alive) {
        throw engine::InvalidOperationError("a Lua value can be held only from an open state");
    }
    StackCheck check(L);
    lua_State* main = m_token->main;
    lua_pushvalue(L, index);
    if (main != L) {
        lua_xmove(L, main, 1);
    }
    m_ref = luaL_ref(main, LUA_REGISTRYINDEX);
}

LuaRef::~LuaRef() {
    if (Valid()) {
        luaL_unref(m_token->main, LUA_REGISTRYINDEX, m_ref);
    }
}

void LuaRef::Push(lua_State* L) const {
    if (Valid()) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
    } else {
        lua_pushnil(L);
    }
}

}  // namespace lua
