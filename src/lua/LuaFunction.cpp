#include "lua/LuaFunction.h"

#include "lua/LuaError.h"
#include "lua/LuaStack.h"

namespace lua {

namespace {

// Error handler of protected calls: keeps the traceback in the token and answers the
// message unchanged, so that scripts catching errors see what was thrown.
int TracebackHandler(lua_State* L) {
    auto* token = static_cast<StateToken*>(lua_touserdata(L, lua_upvalueindex(1)));
    luaL_traceback(L, L, nullptr, 1);
    token->lastTraceback = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return 1;
}

[[noreturn]] void RaiseFromStack(lua_State* L, StateToken* token, int base) {
    std::string message = ErrorMessageOf(L, -1);
    std::string traceback = token ? token->lastTraceback : std::string();
    lua_settop(L, base);
    ThrowLuaError(token, std::move(message), std::move(traceback));
}

struct DepthScope {
    StateToken* token;
    explicit DepthScope(StateToken* t) : token(t) {
        if (token) {
            ++token->callDepth;
        }
    }
    ~DepthScope() {
        if (token && --token->callDepth == 0) {
            token->lastReported.clear();
        }
    }
};

}  // namespace

void ProtectedCall(lua_State* L, int nargs, int nresults) {
    ProtectedCall(L, nargs, nresults, RawTokenOf(L));
}

void ProtectedCall(lua_State* L, int nargs, int nresults, StateToken* t) {
    int functionIndex = lua_gettop(L) - nargs;
    int base = functionIndex - 1;
    if (t != nullptr) {
        PushErrorHandler(L, t, TracebackHandler);
    } else {
        lua_pushnil(L);
    }
    lua_insert(L, functionIndex);
    DepthScope depth(t);
    int status = lua_pcall(L, nargs, nresults, t != nullptr ? functionIndex : 0);
    if (status != 0) {
        RaiseFromStack(L, t, base);
    }
    lua_remove(L, functionIndex);
}

lua_CFunction TracebackHandlerFunction() {
    return TracebackHandler;
}

void ProtectedCallWithHandler(lua_State* L, int nargs, int nresults, int handlerIndex,
                              StateToken* t) {
    int base = lua_gettop(L) - nargs - 1;
    DepthScope depth(t);
    if (lua_pcall(L, nargs, nresults, handlerIndex) != 0) {
        RaiseFromStack(L, t, base);
    }
}

void RunChunk(lua_State* L, const std::string& chunk, const std::string& chunkName) {
    StackCheck check(L);
    int base = lua_gettop(L);
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkName.c_str()) != 0) {
        StateToken* token = RawTokenOf(L);
        if (token) {
            token->lastTraceback.clear();
        }
        RaiseFromStack(L, token, base);
    }
    ProtectedCall(L, 0, 0);
}

LuaFunction::LuaFunction(lua_State* L, int index) {
    StackCheck check(L);
    m_token = TokenOf(L);
    m_identity = lua_topointer(L, index);
    lua_State* main = m_token ? m_token->main : L;
    lua_pushvalue(L, index);
    if (main != L) {
        lua_xmove(L, main, 1);
    }
    m_ref = luaL_ref(main, LUA_REGISTRYINDEX);
}

LuaFunction::~LuaFunction() {
    if (Valid() && m_ref != LUA_NOREF) {
        luaL_unref(m_token->main, LUA_REGISTRYINDEX, m_ref);
    }
}

bool LuaFunction::Push() const {
    if (!Valid()) {
        return false;
    }
    lua_rawgeti(m_token->main, LUA_REGISTRYINDEX, m_ref);
    return true;
}

std::vector<Any> LuaFunction::Call(const std::vector<Any>& args) const {
    std::vector<Any> results;
    if (!Valid()) {
        return results;
    }
    lua_State* L = m_token->main;
    StackRestore restore(L);  // also when a result cannot be converted (a cyclic table)
    Push();
    for (const Any& a : args) {
        a.Push(L);
    }
    ProtectedCall(L, static_cast<int>(args.size()), LUA_MULTRET, m_token.get());
    int top = lua_gettop(L);
    results.reserve(static_cast<std::size_t>(top - restore.Top()));
    for (int i = restore.Top() + 1; i <= top; ++i) {
        results.push_back(Any::FromStack(L, i));
    }
    return results;
}

}  // namespace lua
