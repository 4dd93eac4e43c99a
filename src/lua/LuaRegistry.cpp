#include "lua/LuaRegistry.h"

#include <new>

#include "lua/LuaTypes.h"

namespace lua {

namespace {

char OBJECT_CACHE_KEY;
char METATABLES_KEY;
char CLASS_TABLES_KEY;
char PLAIN_METATABLE_KEY;
char BOX_METATABLES_KEY;
char TOKEN_KEY;

void* KeyOf(RegistryTable which) {
    switch (which) {
        case RegistryTable::ObjectCache:
            return &OBJECT_CACHE_KEY;
        case RegistryTable::Metatables:
            return &METATABLES_KEY;
        case RegistryTable::ClassTables:
            return &CLASS_TABLES_KEY;
        case RegistryTable::PlainMetatable:
            return &PLAIN_METATABLE_KEY;
        case RegistryTable::BoxMetatables:
            return &BOX_METATABLES_KEY;
    }
    return nullptr;
}

int PlainToString(lua_State* L) {
    Box* box = ToBox(L, 1);
    lua_pushfstring(L, "%s: %p", box ? box->cls->DisplayName().c_str() : "userdata",
                    lua_touserdata(L, 1));
    return 1;
}

int GcToken(lua_State* L) {
    auto* token = static_cast<std::shared_ptr<StateToken>*>(lua_touserdata(L, 1));
    if (*token) {
        (*token)->alive = false;
    }
    token->~shared_ptr();
    return 0;
}

}  // namespace

void PushRegistryTable(lua_State* L, RegistryTable which) {
    void* key = KeyOf(which);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) {
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    if (which == RegistryTable::ObjectCache) {
        lua_newtable(L);
        lua_pushliteral(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
    } else if (which == RegistryTable::PlainMetatable) {
        lua_pushcfunction(L, CollectBox);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, PlainToString);
        lua_setfield(L, -2, "__tostring");
        AddBoxMetatable(L);
    }
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int CollectBox(lua_State* L) {
    if (Box* box = ToBox(L, 1)) {
        box->keep.reset();  // the userdata's memory goes with Lua; only the owner is released
        detail::t_knownBoxes.Remove(box);
        lua_pushnil(L);
        lua_setmetatable(L, 1);
    }
    return 0;
}

void AddBoxMetatable(lua_State* L) {
    PushRegistryTable(L, RegistryTable::BoxMetatables);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool PushClassMetatable(lua_State* L, const ClassInfo* cls) {
    return PushClassEntry(L, RegistryTable::Metatables, cls);
}

bool PushClassEntry(lua_State* L, RegistryTable which, const ClassInfo* cls) {
    PushRegistryTable(L, which);
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(cls));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

std::shared_ptr<StateToken> TokenOf(lua_State* L) {
    lua_pushlightuserdata(L, &TOKEN_KEY);
    lua_rawget(L, LUA_REGISTRYINDEX);
    std::shared_ptr<StateToken> token;
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        token = *static_cast<std::shared_ptr<StateToken>*>(lua_touserdata(L, -1));
    }
    lua_pop(L, 1);
    return token;
}

StateToken* RawTokenOf(lua_State* L) {
    lua_pushlightuserdata(L, &TOKEN_KEY);
    lua_rawget(L, LUA_REGISTRYINDEX);
    StateToken* token = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        token = static_cast<std::shared_ptr<StateToken>*>(lua_touserdata(L, -1))->get();
    }
    lua_pop(L, 1);
    return token;
}

void PushErrorHandler(lua_State* L, StateToken* token, lua_CFunction handler) {
    if (token->errorHandlerRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, token->errorHandlerRef);
        return;
    }
    lua_pushlightuserdata(L, token);
    lua_pushcclosure(L, handler, 1);
    lua_pushvalue(L, -1);
    token->errorHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void SetToken(lua_State* L, std::shared_ptr<StateToken> token) {
    lua_pushlightuserdata(L, &TOKEN_KEY);
    void* memory = lua_newuserdata(L, sizeof(std::shared_ptr<StateToken>));
    new (memory) std::shared_ptr<StateToken>(std::move(token));
    lua_newtable(L);
    lua_pushcfunction(L, GcToken);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace lua
