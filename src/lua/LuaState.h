// LuaState: one LuaJIT virtual machine with the binding installed.
//
// Creating a state opens the standard libraries (with `bit`, `jit` and `ffi`), routes
// `require` through the process-wide LuaFileSource (package.path and package.cpath are
// emptied: no script or native module is loaded from anywhere else), and installs the
// binding's own globals (`IsNull`). `Start` runs the binding's start-up script: the per-frame beats
// `UpdateBeat`, `LateUpdateBeat` and `FixedUpdateBeat` (scripts subscribe with
// `UpdateBeat:Add(fn, self)` and leave with `UpdateBeat:Remove(fn, self)`; a LuaLooper
// component calls them every frame with the frame time) and the frame-resumed routines
// `coroutine.start(fn, ...)`, `coroutine.wait(seconds)`, `coroutine.step(frames)` and
// `coroutine.stop(co)`.
//
// Every error that a script raises into C++ becomes a LuaError and is passed once to the
// error reporter. Dispose closes the VM; delegates and functions made from it then do
// nothing. Frame thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lua/LuaAny.h"
#include "lua/LuaApi.h"
#include "lua/LuaFunction.h"
#include "lua/LuaRegistry.h"

namespace lua {

class LuaState {
public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return m_L; }
    bool IsOpen() const { return m_L != nullptr; }

    using Reporter = std::function<void(const std::string&)>;
    // Receives the message of every Lua error that reaches C++ (and of errors inside
    // beats and frame-resumed routines, which are reported and then skipped).
    void SetErrorReporter(Reporter reporter);

    // Opens a native module with its opening function and stores it in package.loaded
    // under `name`; with `global`, also as a global of that name.
    void OpenModule(const std::string& name, lua_CFunction open, bool global = false);

    // Adds "dir/?.lua" to the process-wide file source's search paths.
    void AddSearchPath(const std::string& directory);

    // Runs the binding's start-up script (beats and routines). Idempotent.
    void Start();
    bool Started() const { return m_started; }

    // Runs the script `fileName` (resolved by the file source). A missing file, a syntax
    // error or a run-time error raises LuaError.
    void DoFile(const std::string& fileName);
    // Runs `chunk` under `chunkName`.
    void DoString(const std::string& chunk, const std::string& chunkName = "LuaState");

    // The function at a dotted global name ("Mod.Func"), or null (logged when `logMiss`).
    // Lookups that reach an __index metamethod run it protected: one that raises (a
    // strict global table) is reported and counts as a miss.
    std::shared_ptr<LuaFunction> GetFunction(const std::string& name, bool logMiss = true);
    // Calls the function at a dotted name; nothing when it does not exist (logged).
    std::optional<std::vector<Any>> CallFunction(std::string_view name,
                                                 const std::vector<Any>& args);
    // Calls the function at `module` + "." + `func` (each may be dotted), without
    // building the joined name.
    std::optional<std::vector<Any>> CallFunction(std::string_view module, std::string_view func,
                                                 const std::vector<Any>& args);

    // Pushes the value at a dotted global name (nil when any part is missing).
    void PushGlobal(std::string_view name);

    // Runs a full garbage-collection cycle (engine::GarbageCollector::Collect runs it for
    // every open state).
    void Collect();
    // Kilobytes in use by the VM.
    int MemoryKilobytes() const;

    // The per-frame entry points of the start-up script (null before Start).
    std::shared_ptr<LuaFunction> BeatFunction(const std::string& which) const;

    // True while Lua code of this state runs: a call from C++ into it has not returned
    // yet. Such a state must not be disposed until it returns.
    bool Running() const { return m_token && m_token->callDepth > 0; }
    // Makes the functions and delegates made from this state do nothing from now on, as
    // Dispose does, but leaves the VM open for the script that is still running in it.
    void Retire();

    void Dispose();
    std::string ToString() const;

private:
    // Pushes the Lua string `name`, reusing the interned copy of a recently seen name so
    // that hot lookups (the same module and function names every frame) skip interning.
    void PushName(std::string_view name);
    // The walker of dotted names ("a.b.c"), which every lookup by name goes through: looks
    // up each part, starting in the globals when `fromGlobals`, else in the table on top
    // of the stack. Intermediate tables stay on the stack (callers restore the top); the
    // value found, or nil, ends up on top.
    void WalkDotted(std::string_view name, bool fromGlobals);

    struct NameKey {
        std::string text;
        int ref = LUA_NOREF;
    };
    std::vector<NameKey> m_names;  // a few recent names
    std::size_t m_nextName = 0;    // the entry replaced next once the cache is full

    lua_State* m_L = nullptr;
    std::shared_ptr<StateToken> m_token;
    int m_collector = 0;  // its entry with engine::GarbageCollector
    bool m_started = false;
    std::shared_ptr<LuaFunction> m_update;
    std::shared_ptr<LuaFunction> m_lateUpdate;
    std::shared_ptr<LuaFunction> m_fixedUpdate;
};

}  // namespace lua
