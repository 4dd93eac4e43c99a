// LuaManager: hosts the application's one Lua VM.
//
// A framework manager (registered as "LuaManager"). Its creation makes the script
// loader and the state, opens the native modules (lpeg, bit, socket.core, cjson and
// cjson.safe), registers every script-facing class (the engine's, the shell's, and those
// of every binding registrar added with AddBindingRegistrar) and listens for
// UG_MainLuaEvent. InitStart then sets the search paths, registers the script bundles,
// starts the state, runs "Main.lua" and its global function "Main", and attaches the
// per-frame looper to the manager's object.
//
// Every Lua error that reaches C++ is written with Logger.LogError and raised to the
// caller as lua::LuaError. After Close the state is gone: IsClose answers true and the
// other operations raise InvalidOperationError. A script may close its own host: the VM
// then finishes the running script and is disposed once it has returned (on the next
// frame at the latest). Frame thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/framework/Manager.h"
#include "events/UG_Events.h"
#include "lua/LuaAny.h"
#include "lua/LuaLooper.h"
#include "lua/LuaState.h"
#include "script/LuaLoader.h"

class LuaManager : public Manager {
public:
    using BindingRegistrar = std::function<void(lua_State*)>;

    // Adds a function that registers script-facing classes; every LuaManager created
    // afterwards runs it. The host adds the registrars of all subsystems at start.
    static void AddBindingRegistrar(BindingRegistrar registrar);
    static void ClearBindingRegistrars();

    // The application's Lua manager (the framework manager "LuaManager"), or null. The
    // lookup is repeated only after the facade's managers changed.
    static LuaManager* Find();
    // Whether the application's Lua host exists and is not closed: components that call
    // script callbacks from engine notices check it, so that notices sent while the host
    // shuts down (objects destroyed after it closed) reach no script.
    static bool HostAlive();

    std::unique_ptr<lua::LuaState> lua;
    std::unique_ptr<LuaLoader> loader;
    std::shared_ptr<lua::LuaLooper> loop;
    std::shared_ptr<lua::LuaFunction> luaEvent;

    void InitStart();
    void ReloadLuaBundles();
    void DoFile(const std::string& filename);
    void DoString(const std::string& str);
    std::optional<std::vector<lua::Any>> CallFunction(const std::string& funcName,
                                                      const std::vector<lua::Any>& args);
    // CallFunction(module + "." + func, args) without joining the names.
    std::optional<std::vector<lua::Any>> CallMethod(std::string_view module, std::string_view func,
                                                    const std::vector<lua::Any>& args);
    void LuaGC();
    void Close();
    bool IsClose() const { return lua == nullptr; }

    void OnMainLuaEvent(const UG_MainLuaEvent& e);

    // Attaches the per-frame looper to the manager's object (the last step of InitStart;
    // hosts that run their own entry script call it themselves).
    void StartLooper();

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void InitLuaPath();
    void InitLuaBundle();
    void StartMain();
    lua::LuaState& State();
    bool m_listening = false;
};
