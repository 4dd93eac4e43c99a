// Tables the binding keeps in the Lua registry of each state, and the per-state context.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lua/LuaApi.h"

namespace lua {

struct ClassInfo;

enum class RegistryTable {
    ObjectCache,     // complete-object address -> userdata, weak values
    Metatables,      // ClassInfo* -> metatable of its instances
    ClassTables,     // ClassInfo* -> class table (statics)
    PlainMetatable,  // metatable of boxes of unregistered classes
    BoxMetatables,   // set of every metatable boxes have: metatable -> true
};

// Pushes the registry table (creating it on first use).
void PushRegistryTable(lua_State* L, RegistryTable which);

// The __gc of every box: releases the box's share of its object and takes the box's
// metatable away, so that a finalized box (still reachable from another finalizer) is
// no longer taken for an object.
int CollectBox(lua_State* L);

// Makes the metatable on top of the stack one that boxes have (leaves it there).
void AddBoxMetatable(lua_State* L);

// Pushes the entry of `cls` in the registry table `which`; false (nothing pushed) when it
// has none.
bool PushClassEntry(lua_State* L, RegistryTable which, const ClassInfo* cls);

// Pushes the metatable of instances of `cls`; false (nothing pushed) when `cls` has none
// in this state.
bool PushClassMetatable(lua_State* L, const ClassInfo* cls);

// What one Lua state shares with every C++ value made from it (functions, delegates).
// `alive` turns false when the state is closed, after which those values do nothing.
struct StateToken {
    lua_State* main = nullptr;
    bool alive = true;
    // Receives the message of every Lua error that reaches C++ (once per error).
    std::function<void(const std::string&)> errorReporter;
    std::string lastReported;         // the error last reported, while it travels up
    std::string lastTraceback;        // written by the error handler of a protected call
    int callDepth = 0;                // protected calls from C++ in progress
    int errorHandlerRef = LUA_NOREF;  // the protected calls' error handler, once made
};

// The token of the state `L` belongs to (any thread/coroutine of it); null for a state
// the binding did not create.
std::shared_ptr<StateToken> TokenOf(lua_State* L);
// The same without taking a reference (valid while the state is open).
StateToken* RawTokenOf(lua_State* L);
// Pushes the error handler of protected calls for this state (made once per state and
// kept in the token).
void PushErrorHandler(lua_State* L, StateToken* token, lua_CFunction handler);
void SetToken(lua_State* L, std::shared_ptr<StateToken> token);

}  // namespace lua
