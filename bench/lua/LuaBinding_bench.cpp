// Cost of calling bound C++ from Lua, against the floor: raw lua_CFunctions kept in a
// plain methods table used as the metatable's __index, called the same way.
//
// Every benchmark iteration runs one Lua loop of LOOP calls; `ns_per_call` is the time
// per call. Each case runs with the JIT on (jit:1) and off (jit:0).
//
// BENCH_LUA_ITERATIONS=N fixes the number of iterations of every case (instead of
// timing until the results are stable), so that two runs under callgrind with different
// counts give the exact instruction count per call from their difference
// (bench/lua/callgrind.sh).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "lua/LuaClass.h"
#include "lua/LuaState.h"

namespace {

constexpr int LOOP = 1000;

// A class with methods only (its methods table is the instances' __index).
struct Adder {
    int value = 0;
    int Add(int n) {
        value += n;
        return value;
    }
};

// A class with methods and a property (instances' __index is a small Lua closure).
struct Counter {
    int value = 0;
    int Add(int n) {
        value += n;
        return value;
    }
    int Value() const { return value; }
    void SetValue(int v) { value = v; }
};

// The floor: the same work in hand-written C functions on a userdata holding Counter*.
Counter* RawOf(lua_State* L) {
    return *static_cast<Counter**>(lua_touserdata(L, 1));
}

int RawAdd(lua_State* L) {
    Counter* c = RawOf(L);
    c->value += static_cast<int>(lua_tonumber(L, 2));
    lua_pushnumber(L, c->value);
    return 1;
}
int RawGet(lua_State* L) {
    lua_pushnumber(L, RawOf(L)->value);
    return 1;
}
int RawSet(lua_State* L) {
    RawOf(L)->value = static_cast<int>(lua_tonumber(L, 2));
    return 0;
}

void Run(benchmark::State& st, const std::string& body, bool writes = true) {
    const bool jit = st.range(0) != 0;
    lua::LuaState state;
    lua_State* L = state.L();
    luaJIT_setmode(L, 0, (jit ? LUAJIT_MODE_ON : LUAJIT_MODE_OFF) | LUAJIT_MODE_ENGINE);

    lua::LuaClass<Adder>(L, "Adder").Method<&Adder::Add>("Add");
    auto adder = std::make_shared<Adder>();
    lua::PushResult(L, adder);
    lua_setglobal(L, "adder");

    lua::LuaClass<Counter>(L, "Counter")
        .Method<&Counter::Add>("Add")
        .Property<&Counter::Value, &Counter::SetValue>("value");
    auto counter = std::make_shared<Counter>();
    lua::PushResult(L, counter);
    lua_setglobal(L, "bound");

    Counter raw;
    *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &raw;
    lua_newtable(L);  // metatable
    lua_newtable(L);  // methods
    lua_pushcfunction(L, RawAdd);
    lua_setfield(L, -2, "Add");
    lua_pushcfunction(L, RawGet);
    lua_setfield(L, -2, "Get");
    lua_pushcfunction(L, RawSet);
    lua_setfield(L, -2, "Set");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "rawobj");

    state.DoString("function __bench() for i = 1, " + std::to_string(LOOP) + " do " + body +
                   " end end");
    auto loop = state.GetFunction("__bench");
    for (auto _ : st) {
        loop->Call({});
    }
    if (writes && counter->value == 0 && raw.value == 0 && adder->value == 0) {
        st.SkipWithError("the loop did not call anything");
    }
    st.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(st.iterations() * LOOP),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RawMethod(benchmark::State& st) {
    Run(st, "rawobj:Add(1)");
}
void BM_BoundMethod(benchmark::State& st) {
    Run(st, "adder:Add(1)");
}
void BM_BoundMethodOnClassWithProperties(benchmark::State& st) {
    Run(st, "bound:Add(1)");
}
void BM_RawGet(benchmark::State& st) {
    Run(st, "local v = rawobj:Get()", false);
}
void BM_BoundPropertyGet(benchmark::State& st) {
    Run(st, "local v = bound.value", false);
}
void BM_RawSet(benchmark::State& st) {
    Run(st, "rawobj:Set(i)");
}
void BM_BoundPropertySet(benchmark::State& st) {
    Run(st, "bound.value = i");
}

void JitOnAndOff(benchmark::internal::Benchmark* b) {
    b->ArgName("jit")->Arg(1)->Arg(0);
    if (const char* fixed = std::getenv("BENCH_LUA_ITERATIONS")) {
        b->Iterations(std::strtoll(fixed, nullptr, 10));
    }
}

BENCHMARK(BM_RawMethod)->Apply(JitOnAndOff);
BENCHMARK(BM_BoundMethod)->Apply(JitOnAndOff);
BENCHMARK(BM_BoundMethodOnClassWithProperties)->Apply(JitOnAndOff);
BENCHMARK(BM_RawGet)->Apply(JitOnAndOff);
BENCHMARK(BM_BoundPropertyGet)->Apply(JitOnAndOff);
BENCHMARK(BM_RawSet)->Apply(JitOnAndOff);
BENCHMARK(BM_BoundPropertySet)->Apply(JitOnAndOff);

}  // namespace

BENCHMARK_MAIN();
