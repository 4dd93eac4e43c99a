#include "lua/LuaClass.h"

#include "engine/core/Errors.h"
#include "lua/LuaRegistry.h"

namespace lua::detail {

namespace {

char FACTORIES_KEY;

// Lua source of the closures that serve instance and class-table lookups.
// `members` holds the methods and, as false, the names of the properties: one probe
// finds a method or tells a property (whose getter is then looked up) from a miss.
constexpr const char* INDEX_FACTORY = R"(
local members, getters = ...
return function(self, key)
  local m = members[key]
  if m then return m end
  if m == false then return getters[key](self) end
  return nil
end)";

constexpr const char* NEWINDEX_FACTORY = R"(
local setters, name = ...
return function(self, key, value)
  local s = setters[key]
  if s ~= nil then return s(self, value) end
  error(name .. ": no writable member '" .. tostring(key) .. "'", 2)
end)";

constexpr const char* CLASS_INDEX_FACTORY = R"(
local getters, methods = ...
return function(t, key)
  local g = getters[key]
  if g ~= nil then return g() end
  return methods[key]
end)";

constexpr const char* CLASS_NEWINDEX_FACTORY = R"(
local setters, getters, name = ...
return function(t, key, value)
  local s = setters[key]
  if s ~= nil then return s(value) end
  if getters[key] ~= nil then
    error(name .. "." .. tostring(key) .. " is read-only", 2)
  end
  rawset(t, key, value)
end)";

// Calls the factory `source` with the `nargs` values on top; leaves the made closure.
void MakeClosure(lua_State* L, const char* source, int nargs) {
    lua_pushlightuserdata(L, &FACTORIES_KEY);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &FACTORIES_KEY);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<char*>(source));
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        if (luaL_loadstring(L, source) != 0) {
            lua_error(L);  // only on a broken build
        }
        lua_pushlightuserdata(L, const_cast<char*>(source));
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);  // factories table
    lua_insert(L, -(nargs + 1));
    lua_call(L, nargs, 1);
}

// Pushes the record table of a class (fields: class, mt, methods, getters, setters,
// sgetters, ssetters, hasProps); false when the class was not begun in this state.
bool PushRecord(lua_State* L, const ClassInfo* info) {
    return PushClassEntry(L, RegistryTable::ClassTables, info);
}

int BoxToString(lua_State* L) {
    Box* box = ToBox(L, 1);
    if (box == nullptr) {
        lua_pushstring(L, "userdata");
    } else if (!box->Alive()) {
        lua_pushstring(L, ("destroyed " + box->cls->DisplayName()).c_str());
    } else if (box->object != nullptr) {
        lua_pushstring(L, box->object->ToString().c_str());
    } else {
        lua_pushfstring(L, "%s: %p", box->cls->DisplayName().c_str(), box->ptr);
    }
    return 1;
}

void NewTableField(lua_State* L, const char* field) {
    lua_newtable(L);
    lua_setfield(L, -2, field);
}

}  // namespace

void BeginClass(lua_State* L, ClassInfo* info, const std::string& name) {
    StackCheck check(L);
    if (PushRecord(L, info)) {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);  // record
    NewTableField(L, "methods");
    NewTableField(L, "getters");
    NewTableField(L, "setters");
    NewTableField(L, "sgetters");
    NewTableField(L, "ssetters");

    // Instance metatable.
    lua_newtable(L);
    AddBoxMetatable(L);
    lua_pushcfunction(L, CollectBox);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, BoxToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "__name");
    lua_getfield(L, -2, "methods");
    lua_setfield(L, -2, "__index");
    lua_getfield(L, -2, "setters");
    lua_pushstring(L, name.c_str());
    MakeClosure(L, NEWINDEX_FACTORY, 2);
    lua_setfield(L, -2, "__newindex");
    PushRegistryTable(L, RegistryTable::Metatables);
    lua_pushlightuserdata(L, info);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_setfield(L, -2, "mt");

    // Class table with statics.
    lua_newtable(L);
    lua_newtable(L);  // its metatable
    lua_getfield(L, -3, "sgetters");
    lua_getfield(L, -4, "methods");
    MakeClosure(L, CLASS_INDEX_FACTORY, 2);
    lua_setfield(L, -2, "__index");
    lua_getfield(L, -3, "ssetters");
    lua_getfield(L, -4, "sgetters");
    lua_pushstring(L, name.c_str());
    MakeClosure(L, CLASS_NEWINDEX_FACTORY, 3);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name.c_str());
    lua_setfield(L, -2, "class");

    PushRegistryTable(L, RegistryTable::ClassTables);
    lua_pushlightuserdata(L, info);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void AddBase(lua_State* L, const ClassInfo* info, const ClassInfo* base) {
    StackCheck check(L);
    if (!PushRecord(L, info)) {
        return;
    }
    if (!PushRecord(L, base)) {
        lua_pop(L, 1);
        throw engine::InvalidOperationError("base class " + base->DisplayName() +
                                            " must be registered before " + info->DisplayName());
    }
    // Flattened: the base's entries are copied (own entries win), so a lookup that
    // misses costs one table probe whatever the depth of the hierarchy.
    for (const char* field : {"methods", "getters", "setters"}) {
        lua_getfield(L, -2, field);  // own table
        lua_getfield(L, -2, field);  // base table
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_rawget(L, -5);
            bool present = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (present) {
                lua_pop(L, 1);
                continue;
            }
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -5);
        }
        lua_pop(L, 2);
    }
    lua_getfield(L, -1, "hasProps");
    if (lua_toboolean(L, -1)) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -4, "hasProps");
    }
    lua_pop(L, 3);
}

void AddFunction(lua_State* L, const ClassInfo* info, Slot slot, const std::string& name,
                 lua_CFunction f) {
    StackCheck check(L);
    if (!PushRecord(L, info)) {
        return;
    }
    std::string key = name.substr(name.rfind('.') + 1);
    const char* table = "methods";
    switch (slot) {
        case Slot::Method:
            table = "methods";
            break;
        case Slot::Getter:
            table = "getters";
            lua_pushboolean(L, 1);
            lua_setfield(L, -2, "hasProps");
            break;
        case Slot::Setter:
            table = "setters";
            break;
        case Slot::Static:
            table = nullptr;
            break;
        case Slot::StaticGetter:
            table = "sgetters";
            break;
        case Slot::StaticSetter:
            table = "ssetters";
            break;
    }
    if (table != nullptr) {
        lua_getfield(L, -1, table);
    } else {
        lua_getfield(L, -1, "class");
    }
    lua_pushstring(L, key.c_str());
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, f, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void SetConstructor(lua_State* L, const ClassInfo* info, lua_CFunction f) {
    StackCheck check(L);
    if (!PushRecord(L, info)) {
        return;
    }
    lua_getfield(L, -1, "class");
    lua_pushstring(L, (info->DisplayName() + ".New").c_str());
    lua_pushcclosure(L, f, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "New");
    // __call receives the class table first; drop it before constructing.
    lua_pushcclosure(
        L,
        [](lua_State* S) -> int {
            lua_remove(S, 1);
            lua_pushvalue(S, lua_upvalueindex(1));
            lua_insert(S, 1);
            lua_call(S, lua_gettop(S) - 1, 1);
            return 1;
        },
        1);
    lua_getmetatable(L, -2);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 3);
}

void FinishClass(lua_State* L, const ClassInfo* info) {
    StackCheck check(L);
    if (!PushRecord(L, info)) {
        return;
    }
    lua_getfield(L, -1, "mt");
    lua_getfield(L, -2, "hasProps");
    bool hasProps = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (hasProps) {
        // members: the methods, and false under each property name that is not also a
        // method's (a method wins, as it always has).
        lua_newtable(L);
        lua_getfield(L, -3, "getters");
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushboolean(L, 0);
            lua_rawset(L, -5);
        }
        lua_getfield(L, -4, "methods");
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -6);
        }
        lua_pop(L, 1);  // methods; members and getters stay for the closure
        MakeClosure(L, INDEX_FACTORY, 2);
    } else {
        lua_getfield(L, -2, "methods");
    }
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
}

void SetEnumTable(lua_State* L, const std::string& name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        lua_setglobal(L, name.c_str());
        return;
    }
    const std::string owner = name.substr(0, dot);
    lua_getglobal(L, owner.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        throw engine::InvalidOperationError("cannot register the enumeration " + name + ": " +
                                            owner + " is not a registered class");
    }
    lua_pushstring(L, name.c_str() + dot + 1);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);  // class tables refuse ordinary writes
    lua_pop(L, 2);
}

}  // namespace lua::detail
