#include "lua/LuaState.h"

#include <cstdio>

#include "engine/core/GarbageCollector.h"
#include "engine/core/Log.h"
#include "lua/LuaError.h"
#include "lua/LuaFileSource.h"
#include "lua/LuaPrelude.h"
#include "lua/LuaStack.h"
#include "lua/LuaTypes.h"

namespace lua {

namespace {

std::string ModuleFileName(std::string name) {
    for (char& c : name) {
        if (c == '.') {
            c = '/';
        }
    }
    return name;
}

// package.loaders entry: asks the file source for the module's bytes.
int SourceLoader(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    LuaFileSource* source = LuaFileSource::Instance();
    std::optional<std::string> bytes;
    std::string failure;
    try {
        bytes = source ? source->ReadFile(ModuleFileName(name)) : std::nullopt;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        lua_pushfstring(L, "\n\terror reading '%s': %s", name.c_str(), failure.c_str());
        return 1;
    }
    if (!bytes) {
        lua_pushfstring(L, "\n\tno script '%s' in the script sources", name.c_str());
        return 1;
    }
    std::string chunkName = "@" + ModuleFileName(name) + ".lua";
    if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunkName.c_str()) != 0) {
        return lua_error(L);
    }
    return 1;
}

int IndexFunction(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Replaces the key on top of the stack with the value the table at `table` (an absolute
// or pseudo index) holds under it. A miss that reaches a metatable runs the lookup in
// protected mode, since its __index may raise (a strict global table refusing an unknown
// name does): such an error is reported and reads as nil instead of escaping into C++.
void GetField(lua_State* L, int table, StateToken* token) {
    lua_pushvalue(L, -1);
    lua_rawget(L, table);
    if (!lua_isnil(L, -1) || lua_getmetatable(L, table) == 0) {
        lua_remove(L, -2);  // the key
        return;
    }
    lua_pop(L, 2);  // the metatable and the raw nil
    lua_pushcfunction(L, IndexFunction);
    lua_pushvalue(L, table);
    lua_pushvalue(L, -3);  // the key
    if (lua_pcall(L, 2, 1, 0) != 0) {
        ReportCaughtError(token, ErrorMessageOf(L, -1));
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_remove(L, -2);  // the key
}

int IsNullFunction(lua_State* L) {
    lua_pushboolean(L, IsNullValue(L, 1) ? 1 : 0);
    return 1;
}

// report(err, traceback): an error of a beat or a routine, which the start-up script
// has caught.
int ReportFunction(lua_State* L) {
    auto* token = static_cast<StateToken*>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string message = ErrorMessageOf(L, 1);
    const char* traceback = lua_tostring(L, 2);
    ReportCaughtError(token, message, traceback ? traceback : "");
    return 0;
}

}  // namespace

LuaState::LuaState() {
    m_L = luaL_newstate();
    if (m_L == nullptr) {
        throw engine::InvalidOperationError("cannot create a Lua state (out of memory)");
    }
    m_token = std::make_shared<StateToken>();
    m_token->main = m_L;
    SetToken(m_L, m_token);
    luaL_openlibs(m_L);

    StackCheck check(m_L);
    lua_pushcfunction(m_L, IsNullFunction);
    lua_setglobal(m_L, "IsNull");

    // Insert our loader right after package.preload's.
    lua_getglobal(m_L, "package");
    lua_getfield(m_L, -1, "loaders");
    int count = static_cast<int>(lua_objlen(m_L, -1));
    for (int i = count; i >= 2; --i) {
        lua_rawgeti(m_L, -1, i);
        lua_rawseti(m_L, -2, i + 1);
    }
    lua_pushcfunction(m_L, SourceLoader);
    lua_rawseti(m_L, -2, 2);
    lua_pop(m_L, 1);
    // Scripts come from the shell's sources only: no plain files from the working
    // directory or the system's Lua paths, and no native modules from disk.
    lua_pushliteral(m_L, "");
    lua_setfield(m_L, -2, "path");
    lua_pushliteral(m_L, "");
    lua_setfield(m_L, -2, "cpath");
    lua_pop(m_L, 1);
    // A forced collection of the process's managed memory collects this VM too.
    m_collector = engine::GarbageCollector::AddCollector([this] { Collect(); });
}

LuaState::~LuaState() {
    Dispose();
}

void LuaState::SetErrorReporter(Reporter reporter) {
    if (m_token) {
        m_token->errorReporter = std::move(reporter);
    }
}

void LuaState::OpenModule(const std::string& name, lua_CFunction open, bool global) {
    StackRestore restore(m_L);
    lua_getfield(m_L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(m_L, open);
    lua_pushstring(m_L, name.c_str());
    ProtectedCall(m_L, 1, 1);
    if (lua_isnil(m_L, -1)) {
        lua_pop(m_L, 1);
        lua_pushboolean(m_L, 1);
    }
    if (global) {
        lua_pushvalue(m_L, -1);
        lua_setglobal(m_L, name.c_str());
    }
    lua_setfield(m_L, -2, name.c_str());
}

void LuaState::AddSearchPath(const std::string& directory) {
    if (LuaFileSource* source = LuaFileSource::Instance()) {
        source->AddSearchPath(directory);
    }
}

void LuaState::Start() {
    if (m_started) {
        return;
    }
    StackCheck check(m_L);
    if (luaL_loadbuffer(m_L, PRELUDE, std::char_traits<char>::length(PRELUDE), "=prelude") != 0) {
        std::string message = ErrorMessageOf(m_L, -1);
        lua_pop(m_L, 1);
        ThrowLuaError(m_token.get(), std::move(message), "");
    }
    lua_pushlightuserdata(m_L, m_token.get());
    lua_pushcclosure(m_L, ReportFunction, 1);
    ProtectedCall(m_L, 1, 1);
    lua_getfield(m_L, -1, "update");
    m_update = std::make_shared<LuaFunction>(m_L, -1);
    lua_getfield(m_L, -2, "lateUpdate");
    m_lateUpdate = std::make_shared<LuaFunction>(m_L, -1);
    lua_getfield(m_L, -3, "fixedUpdate");
    m_fixedUpdate = std::make_shared<LuaFunction>(m_L, -1);
    lua_pop(m_L, 4);
    m_started = true;
}

void LuaState::DoFile(const std::string& fileName) {
    LuaFileSource* source = LuaFileSource::Instance();
    std::optional<std::string> bytes = source ? source->ReadFile(fileName) : std::nullopt;
    if (!bytes) {
        ThrowLuaError(m_token.get(), "cannot open " + fileName, "");
    }
    std::string chunkName = "@" + fileName;
    RunChunk(m_L, *bytes, chunkName);
}

void LuaState::DoString(const std::string& chunk, const std::string& chunkName) {
    RunChunk(m_L, chunk, chunkName);
}

std::shared_ptr<LuaFunction> LuaState::GetFunction(const std::string& name, bool logMiss) {
    StackRestore restore(m_L);
    WalkDotted(name, true);
    if (lua_isfunction(m_L, -1)) {
        return std::make_shared<LuaFunction>(m_L, -1);
    }
    if (logMiss) {
        engine::Log::WarningFormat("Lua function {0} not exists", name);
    }
    return nullptr;
}

namespace {
// Calls the function on top of the stack with `args`; the error handler is at
// `handlerIndex`. Leaves the results on the stack for the caller's StackRestore (which
// also covers a result that cannot be converted, such as a cyclic table).
std::vector<Any> CallPushed(lua_State* L, StateToken* token, int handlerIndex,
                            const std::vector<Any>& args) {
    int function = lua_gettop(L);
    for (const Any& a : args) {
        a.Push(L);
    }
    ProtectedCallWithHandler(L, static_cast<int>(args.size()), LUA_MULTRET, handlerIndex, token);
    int top = lua_gettop(L);
    std::vector<Any> results;
    results.reserve(static_cast<std::size_t>(top - function + 1));
    for (int i = function; i <= top; ++i) {
        results.push_back(Any::FromStack(L, i));
    }
    return results;
}
}  // namespace

void LuaState::PushName(std::string_view name) {
    for (const NameKey& key : m_names) {
        if (key.text == name) {
            lua_rawgeti(m_L, LUA_REGISTRYINDEX, key.ref);
            return;
        }
    }
    lua_pushlstring(m_L, name.data(), name.size());
    constexpr std::size_t KEPT = 16;
    lua_pushvalue(m_L, -1);
    int ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
    NameKey entry{std::string(name), ref};
    if (m_names.size() == KEPT) {
        // The vector is a ring of KEPT names; the oldest goes.
        luaL_unref(m_L, LUA_REGISTRYINDEX, m_names[m_nextName].ref);
        m_names[m_nextName] = std::move(entry);
        m_nextName = (m_nextName + 1) % KEPT;
    } else {
        m_names.push_back(std::move(entry));
    }
}

void LuaState::WalkDotted(std::string_view name, bool fromGlobals) {
    while (true) {
        std::size_t dot = name.find('.');
        std::string_view part = name.substr(0, dot);
        if (fromGlobals) {
            PushName(part);
            GetField(m_L, LUA_GLOBALSINDEX, m_token.get());
            fromGlobals = false;
        } else if (!lua_istable(m_L, -1)) {
            lua_pushnil(m_L);
            return;
        } else {
            int table = lua_gettop(m_L);
            PushName(part);
            GetField(m_L, table, m_token.get());
        }
        if (dot == std::string_view::npos) {
            return;
        }
        name.remove_prefix(dot + 1);
    }
}

void LuaState::PushGlobal(std::string_view name) {
    int base = lua_gettop(m_L);
    WalkDotted(name, true);
    lua_insert(m_L, base + 1);  // the value found, below the tables of the walk
    lua_settop(m_L, base + 1);
}

std::optional<std::vector<Any>> LuaState::CallFunction(std::string_view name,
                                                       const std::vector<Any>& args) {
    StackRestore restore(m_L);
    PushErrorHandler(m_L, m_token.get(), TracebackHandlerFunction());
    WalkDotted(name, true);
    if (!lua_isfunction(m_L, -1)) {
        engine::Log::WarningFormat("Lua function {0} not exists", name);
        return std::nullopt;
    }
    return CallPushed(m_L, m_token.get(), restore.Top() + 1, args);
}

std::optional<std::vector<Any>> LuaState::CallFunction(std::string_view module,
                                                       std::string_view func,
                                                       const std::vector<Any>& args) {
    StackRestore restore(m_L);
    PushErrorHandler(m_L, m_token.get(), TracebackHandlerFunction());
    WalkDotted(module, true);
    WalkDotted(func, false);
    if (!lua_isfunction(m_L, -1)) {
        engine::Log::WarningFormat("Lua function {0}.{1} not exists", module, func);
        return std::nullopt;
    }
    return CallPushed(m_L, m_token.get(), restore.Top() + 1, args);
}

void LuaState::Collect() {
    if (m_L) {
        lua_gc(m_L, LUA_GCCOLLECT, 0);
    }
}

int LuaState::MemoryKilobytes() const {
    return m_L ? lua_gc(m_L, LUA_GCCOUNT, 0) : 0;
}

std::shared_ptr<LuaFunction> LuaState::BeatFunction(const std::string& which) const {
    if (which == "update") {
        return m_update;
    }
    if (which == "lateUpdate") {
        return m_lateUpdate;
    }
    if (which == "fixedUpdate") {
        return m_fixedUpdate;
    }
    return nullptr;
}

void LuaState::Retire() {
    if (m_token) {
        m_token->alive = false;
    }
}

void LuaState::Dispose() {
    if (m_L == nullptr) {
        return;
    }
    m_update.reset();
    m_lateUpdate.reset();
    m_fixedUpdate.reset();
    m_names.clear();
    m_token->alive = false;
    engine::GarbageCollector::RemoveCollector(m_collector);
    m_collector = 0;
    lua_State* L = m_L;
    m_L = nullptr;
    lua_close(L);
}

std::string LuaState::ToString() const {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "LuaState: %p", static_cast<void*>(m_L));
    return buffer;
}

}  // namespace lua
