// LuaFunction: a Lua function held from C++, and the calls into Lua.
//
// A LuaFunction keeps a registry reference to the function on the main state of its Lua
// state (never a coroutine's), so it can be called after the coroutine that handed it
// over has ended. Two LuaFunctions made from the same Lua function have the same
// `Identity()`; delegates made from them compare equal. Dropping the last shared_ptr
// releases the reference; once the state is closed, calls do nothing and answer no
// results, and releasing does nothing.
//
// Calls run under lua_pcall with a traceback handler. A Lua error becomes a LuaError
// (message and traceback) for the C++ caller and is reported once to the state's error
// reporter (the shell's logger). Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lua/LuaAny.h"
#include "lua/LuaApi.h"
#include "lua/LuaRegistry.h"

namespace lua {

class LuaFunction {
public:
    // References the function at `index` of `L` (which must be a function).
    LuaFunction(lua_State* L, int index);
    ~LuaFunction();
    LuaFunction(const LuaFunction&) = delete;
    LuaFunction& operator=(const LuaFunction&) = delete;

    // The function's identity (its address inside the VM); stable while referenced.
    const void* Identity() const { return m_identity; }
    // False once the Lua state is closed.
    bool Valid() const { return m_token && m_token->alive; }
    // The main thread of the state, or null once closed.
    lua_State* State() const { return Valid() ? m_token->main : nullptr; }
    const std::shared_ptr<StateToken>& Token() const { return m_token; }

    // Pushes the function onto the main state; false (nothing pushed) once closed.
    bool Push() const;

    // Calls with the given arguments and returns every result. No results once closed.
    std::vector<Any> Call(const std::vector<Any>& args) const;

private:
    std::shared_ptr<StateToken> m_token;
    int m_ref = LUA_NOREF;
    const void* m_identity = nullptr;
};

// Calls the function below `nargs` arguments on top of `L` in protected mode and leaves
// `nresults` results (LUA_MULTRET: all). On error the stack is restored to below the
// function, the error is reported and a LuaError is thrown.
void ProtectedCall(lua_State* L, int nargs, int nresults);
// The same for callers that know the state's token.
void ProtectedCall(lua_State* L, int nargs, int nresults, StateToken* token);
// The same with the error handler already on the stack at `handlerIndex` (pushed with
// PushErrorHandler(L, token, TracebackHandlerFunction())); on error the stack is left as
// it was below the function, and the caller resets it.
void ProtectedCallWithHandler(lua_State* L, int nargs, int nresults, int handlerIndex,
                              StateToken* token);
lua_CFunction TracebackHandlerFunction();

// Runs `chunk` (text or bytecode) under `chunkName` and leaves no results. Syntax and
// run-time errors raise LuaError as above.
void RunChunk(lua_State* L, const std::string& chunk, const std::string& chunkName);

}  // namespace lua
