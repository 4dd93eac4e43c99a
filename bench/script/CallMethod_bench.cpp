// Util.CallMethod(module, func, args) from C++ against the floor: lua_pcall of a cached
// reference to the same Lua function with the same arguments. Both return one number.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "boot/framework/AppFacade.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "lua/LuaFunction.h"
#include "script/LuaManager.h"
#include "script/Util.h"

namespace {

struct Host {
    std::shared_ptr<LuaManager> manager;
    Host() {
        auto dir = std::filesystem::temp_directory_path() / "brannic-bench-script";
        std::filesystem::create_directories(dir);
        engine::Application::SetPersistentDataPath(dir.string());
        engine::Engine::Reset();
        AppFacade::Reset();
        manager = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
        manager->DoString("Network = { OnSocket = function(key, n) return n + 1 end }");
    }
    ~Host() {
        manager->Close();
        engine::Engine::Reset();
        AppFacade::Reset();
    }
};

void BM_PcallCachedReference(benchmark::State& st) {
    Host host;
    lua_State* L = host.manager->lua->L();
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "OnSocket");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    double sum = 0;
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushstring(L, "101_0");
        lua_pushnumber(L, 1);
        if (lua_pcall(L, 2, 1, 0) != 0) {
            st.SkipWithError("pcall failed");
            break;
        }
        sum += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    benchmark::DoNotOptimize(sum);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_UtilCallMethod(benchmark::State& st) {
    Host host;
    double sum = 0;
    const std::vector<lua::Any> args{lua::Any("101_0"), lua::Any(1)};
    for (auto _ : st) {
        auto results = Util::CallMethod("Network", "OnSocket", args);
        if (!results || results->empty()) {
            st.SkipWithError("no result");
            break;
        }
        sum += (*results)[0].AsNumber();
    }
    benchmark::DoNotOptimize(sum);
}

// The hot-path alternative for C++ callers: a LuaFunction handle kept across calls.
void BM_LuaFunctionHandle(benchmark::State& st) {
    Host host;
    auto f = host.manager->lua->GetFunction("Network.OnSocket");
    double sum = 0;
    const std::vector<lua::Any> args{lua::Any("101_0"), lua::Any(1)};
    for (auto _ : st) {
        auto results = f->Call(args);
        sum += results.empty() ? 0 : results[0].AsNumber();
    }
    benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_PcallCachedReference);
BENCHMARK(BM_LuaFunctionHandle);
BENCHMARK(BM_UtilCallMethod);

}  // namespace

BENCHMARK_MAIN();
