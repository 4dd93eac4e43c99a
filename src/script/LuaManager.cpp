#include "script/LuaManager.h"

#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "codec/CodecModules.h"
#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "events/UG_EventManager.h"
#include "lua/EngineBinding.h"
#include "lua/EngineUiBinding.h"
#include "script/LuaConst.h"
#include "script/Sharper.h"
#include "script/Util.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

using VexelCore::Logger;

namespace {
std::vector<LuaManager::BindingRegistrar>& Registrars() {
    static std::vector<LuaManager::BindingRegistrar> registrars;
    return registrars;
}

// States closed by a script that was still running in them (LuaManager:Close() called
// from Lua). Each is disposed once every call into it from C++ has returned: at the
// latest on the next frame of a Lua manager.
std::vector<std::unique_ptr<lua::LuaState>>& Closing() {
    static std::vector<std::unique_ptr<lua::LuaState>> closing;
    return closing;
}

void DisposeFinished() {
    std::vector<std::unique_ptr<lua::LuaState>> finished;
    auto& closing = Closing();
    for (auto it = closing.begin(); it != closing.end();) {
        if ((*it)->Running()) {
            ++it;
        } else {
            finished.push_back(std::move(*it));
            it = closing.erase(it);
        }
    }
    // Disposed outside the list: finalizers run here and may reach a Lua manager.
    for (auto& state : finished) {
        state->Dispose();
    }
}

int OpenBit(lua_State* L) {
    // `bit` is built into LuaJIT and opened with the standard libraries.
    lua_getglobal(L, "bit");
    return 1;
}
}  // namespace

LuaManager* LuaManager::Find() {
    static LuaManager* cached = nullptr;
    static std::uint64_t cachedGeneration = 0;
    AppFacade& facade = AppFacade::Instance();
    if (cachedGeneration != facade.Generation() || cached == nullptr || !cached->IsAlive()) {
        cached = facade.FindManager<LuaManager>("LuaManager");
        cachedGeneration = facade.Generation();
    }
    return cached;
}

bool LuaManager::HostAlive() {
    LuaManager* manager = Find();
    return manager != nullptr && !manager->IsClose();
}

void LuaManager::AddBindingRegistrar(BindingRegistrar registrar) {
    Registrars().push_back(std::move(registrar));
}

void LuaManager::ClearBindingRegistrars() {
    Registrars().clear();
}

lua::LuaState& LuaManager::State() {
    if (!lua) {
        throw engine::InvalidOperationError("the Lua state is closed");
    }
    return *lua;
}

void LuaManager::Awake() {
    DisposeFinished();
    Logger::Log("LuaManager.Awake() -> loader = new LuaLoader()");
    loader = std::make_unique<LuaLoader>();
    Logger::Log("LuaManager.Awake() -> loader = new LuaLoader() -> " +
                (loader ? loader->ToString() : std::string("NULL")));
    Logger::Log("LuaManager.Awake() -> lua = new LuaState()");
    lua = std::make_unique<lua::LuaState>();
    Logger::Log("LuaManager.Awake() -> lua = new LuaState() -> " +
                (lua ? lua->ToString() : std::string("NULL")));
    lua->SetErrorReporter([](const std::string& message) { Logger::LogError(message); });

    Logger::Log("LuaManager.OpenLibs() -> 1");
    lua->OpenModule("pb", luaopen_pb);
    Logger::Log("LuaManager.OpenLibs() -> 2");
    lua->OpenModule("sproto.core", luaopen_sproto_core);
    Logger::Log("LuaManager.OpenLibs() -> 3");
    lua->OpenModule("protobuf.c", luaopen_protobuf_c);
    Logger::Log("LuaManager.OpenLibs() -> 4");
    lua->OpenModule("lpeg", luaopen_lpeg);
    Logger::Log("LuaManager.OpenLibs() -> 5");
    lua->OpenModule("bit", OpenBit);
    Logger::Log("LuaManager.OpenLibs() -> 6");
    lua->OpenModule("socket.core", luaopen_socket_core);
    lua->OpenModule("cjson", luaopen_cjson);
    lua->OpenModule("cjson.safe", luaopen_cjson_safe);
    lua_settop(lua->L(), 0);

    lua::RegisterEngineBinding(lua->L());
    lua::RegisterEngineUiBinding(lua->L());
    for (const auto& registrar : Registrars()) {
        registrar(lua->L());
    }

    UG_EventManager::Instance().AddListener(this, &LuaManager::OnMainLuaEvent, -1);
    m_listening = true;
}

void LuaManager::OnDestroy() {
    if (m_listening) {
        UG_EventManager::Instance().RemoveListener(this, &LuaManager::OnMainLuaEvent, -1);
        m_listening = false;
    }
    Close();
}

void LuaManager::InitStart() {
    Logger::Log("LuaManager.InitStart");
    Logger::Log("InitLuaPath");
    InitLuaPath();
    Logger::Log("InitLuaBundle");
    InitLuaBundle();
    Logger::Log("lua.Start()");
    State().Start();
    StartMain();
    StartLooper();
}

void LuaManager::InitLuaPath() {
    if (!lua) {
        Logger::Log("LuaManager.InitLuaPath() -> the lua is null");
    }
    Logger::Log("LuaManager.InitLuaPath() -> the lua is " +
                (lua ? lua->ToString() : std::string()));
    lua::LuaState& state = State();
    const std::string& dataPath = engine::Application::DataPath();
    if (AppConst::DebugMode) {
        state.AddSearchPath(AppConst::FrameworkRoot() + "/Lua");
        state.AddSearchPath(LuaConst::bindingDir());
        state.AddSearchPath(dataPath);
        return;
    }
    state.AddSearchPath(dataPath);
    if (AppConst::LuaBundleMode || engine::Application::IsEditor()) {
        return;
    }
    using engine::RuntimePlatform;
    RuntimePlatform platform = engine::Application::Platform();
    if (platform == RuntimePlatform::WindowsPlayer || platform == RuntimePlatform::OSXPlayer) {
        state.AddSearchPath(dataPath + "/StreamingAssets/dbglua");
    } else {
        state.AddSearchPath(Util::DataPath() + "dbglua");
    }
}

void LuaManager::InitLuaBundle() {
    if (loader && loader->beZip) {
        Sharper::AddLuaBundles(*loader);
    }
}

void LuaManager::StartMain() {
    lua::LuaState& state = State();
    state.DoFile("Main.lua");
    auto main = state.GetFunction("Main");
    luaEvent = state.GetFunction("OnEvent");
    if (main) {
        main->Call({});
    }
}

void LuaManager::StartLooper() {
    if (!loop || !engine::Object::IsValid(loop)) {
        loop = GetGameObject()->AddComponent<lua::LuaLooper>();
    }
    loop->SetState(lua.get());
}

void LuaManager::ReloadLuaBundles() {
    if (loader) {
        Sharper::AddLuaBundles(*loader);
    }
}

void LuaManager::DoFile(const std::string& filename) {
    State().DoFile(filename);
}

void LuaManager::DoString(const std::string& str) {
    State().DoString(str, "LuaState");
}

std::optional<std::vector<lua::Any>> LuaManager::CallFunction(const std::string& funcName,
                                                              const std::vector<lua::Any>& args) {
    return State().CallFunction(funcName, args);
}

std::optional<std::vector<lua::Any>> LuaManager::CallMethod(std::string_view module,
                                                            std::string_view func,
                                                            const std::vector<lua::Any>& args) {
    return State().CallFunction(module, func, args);
}

void LuaManager::LuaGC() {
    State().Collect();
}

void LuaManager::Close() {
    DisposeFinished();
    if (loop) {
        loop->SetState(nullptr);
        engine::Object::Destroy(loop);
        loop.reset();
    }
    luaEvent.reset();
    if (lua) {
        if (lua->Running()) {
            // A script closes its own host: the VM is still running it, so it goes once
            // the script has returned. Its callables do nothing from now on.
            lua->Retire();
            Closing().push_back(std::move(lua));
        } else {
            lua->Dispose();
            lua.reset();
        }
    }
    loader.reset();
}

void LuaManager::Update() {
    if (!Closing().empty()) {
        DisposeFinished();
    }
}

void LuaManager::OnMainLuaEvent(const UG_MainLuaEvent& e) {
    (void)e;
}
