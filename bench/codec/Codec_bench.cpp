// The codec modules on one game message (nested, repeated, strings; about 200 bytes as
// protobuf): pb.encode / pb.decode from Lua against libprotobuf's generated C++ classes
// serializing and parsing the same message, and pb and sproto.core against cjson on the
// same Lua table. pb encodes in the table's own key order (its default) and, as
// BM_PbEncodeOrderedLua, in field-number order (the option encode_order), which gives
// the generated code's bytes. Each Lua case runs one Lua loop of 1000 calls per
// iteration; ns_per_op is per call. Every case first checks that its round trip gives the message
// back, and reports an error instead of a time when it does not.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codec/CodecModules.h"
#include "game.pb.h"

extern "C" {
int luaopen_cjson(lua_State* L);
}

namespace {

constexpr int CALLS = 1000;

constexpr const char* SETUP = R"(
pb = require "pb"
core = require "sproto.core"
cjson = require "cjson"
assert(pb.load(DESCRIPTORS))
MSG = {
  id = 1234567, name = "PlayerOne", level = 37, online = true, gold = 98765.5,
  position = { x = 10.5, y = -3.25, z = 100 },
  items = {
    { id = 1001, name = "Iron Sword", kind = "SWORD", stats = { 12, 5, 3 }, count = 1 },
    { id = 1002, name = "Oak Shield", kind = "SHIELD", stats = { 0, 15, 2 }, count = 1 },
    { id = 2001, name = "Health Potion", kind = "POTION", stats = { 50 }, count = 12 },
    { id = 3001, name = "Map of the North", kind = "KIND_NONE", stats = {}, count = 1 },
  },
  tags = { "guild:north-wind", "vip" },
}
SP = core.newproto(SprotoBundle.bundle {
  types = {
    { name = "Vec3", fields = { { name = "x", tag = 0, type = "double" },
      { name = "y", tag = 1, type = "double" }, { name = "z", tag = 2, type = "double" } } },
    { name = "Item", fields = { { name = "id", tag = 0, type = "integer" },
      { name = "name", tag = 1, type = "string" }, { name = "kind", tag = 2, type = "string" },
      { name = "stats", tag = 3, type = "integer", array = true },
      { name = "count", tag = 4, type = "integer" } } },
    { name = "Player", fields = { { name = "id", tag = 0, type = "integer" },
      { name = "name", tag = 1, type = "string" }, { name = "level", tag = 2, type = "integer" },
      { name = "online", tag = 3, type = "boolean" }, { name = "gold", tag = 4, type = "double" },
      { name = "position", tag = 5, type = "Vec3" },
      { name = "items", tag = 6, type = "Item", array = true },
      { name = "tags", tag = 7, type = "string", array = true } } },
  },
})
PLAYER = core.querytype(SP, "Player")
pb.option "encode_order"
PB_BYTES = pb.encode("game.Player", MSG)
pb.option "no_encode_order"
SPROTO_BYTES = core.encode(PLAYER, MSG)
JSON = cjson.encode(MSG)

local function same(t, what)
  assert(t.name == MSG.name and t.items[3].name == MSG.items[3].name and
         t.items[2].stats[2] == 15 and t.position.y == -3.25 and t.tags[1] == MSG.tags[1],
         what .. ": the round trip lost the message")
end
same(pb.decode("game.Player", PB_BYTES), "pb")
same(core.decode(PLAYER, SPROTO_BYTES), "sproto")
same(cjson.decode(JSON), "cjson")

local encode, decode, sencode, sdecode = pb.encode, pb.decode, core.encode, core.decode
local jencode, jdecode = cjson.encode, cjson.decode
CASES = {
  pb_encode = function(n) for i = 1, n do encode("game.Player", MSG) end end,
  pb_encode_ordered = function(n)
    pb.option "encode_order"
    for i = 1, n do encode("game.Player", MSG) end
    pb.option "no_encode_order"
  end,
  pb_decode = function(n) for i = 1, n do decode("game.Player", PB_BYTES) end end,
  sproto_encode = function(n) for i = 1, n do sencode(PLAYER, MSG) end end,
  sproto_decode = function(n) for i = 1, n do sdecode(PLAYER, SPROTO_BYTES) end end,
  cjson_encode = function(n) for i = 1, n do jencode(MSG) end end,
  cjson_decode = function(n) for i = 1, n do jdecode(JSON) end end,
}
)";

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

lua_State* State() {
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        lua_getfield(s, LUA_REGISTRYINDEX, "_LOADED");
        const std::pair<const char*, lua_CFunction> modules[] = {
            {"pb", luaopen_pb}, {"sproto.core", luaopen_sproto_core}, {"cjson", luaopen_cjson}};
        for (const auto& [name, open] : modules) {
            lua_pushcfunction(s, open);
            lua_call(s, 0, 1);
            lua_setfield(s, -2, name);
        }
        lua_pop(s, 1);
        std::string descriptors = ReadFile(BENCH_DESCRIPTOR_SET);
        lua_pushlstring(s, descriptors.data(), descriptors.size());
        lua_setglobal(s, "DESCRIPTORS");
        if (luaL_dofile(s, SPROTO_BUNDLE_WRITER) == 0) {
            lua_setglobal(s, "SprotoBundle");
        }
        if (luaL_dostring(s, SETUP) != 0) {
            std::fprintf(stderr, "set-up failed: %s\n", lua_tostring(s, -1));
            std::abort();
        }
        return s;
    }();
    return L;
}

std::string LuaString(const char* name) {
    lua_State* L = State();
    lua_getglobal(L, name);
    std::size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    std::string out(bytes, length);
    lua_pop(L, 1);
    return out;
}

void LuaCase(benchmark::State& state, const char* name) {
    lua_State* L = State();
    lua_getglobal(L, "CASES");
    lua_getfield(L, -1, name);
    int function = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, function);
        lua_pushinteger(L, CALLS);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    lua_settop(L, 0);
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CALLS,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

game::Player Message() {
    game::Player p;
    if (!p.ParseFromString(LuaString("PB_BYTES"))) {
        std::abort();
    }
    return p;
}

void BM_PbEncodeLua(benchmark::State& state) {
    state.counters["bytes"] = static_cast<double>(LuaString("PB_BYTES").size());
    LuaCase(state, "pb_encode");
}
void BM_PbEncodeOrderedLua(benchmark::State& state) {
    LuaCase(state, "pb_encode_ordered");
}
void BM_PbDecodeLua(benchmark::State& state) {
    LuaCase(state, "pb_decode");
}
void BM_SprotoEncodeLua(benchmark::State& state) {
    state.counters["bytes"] = static_cast<double>(LuaString("SPROTO_BYTES").size());
    LuaCase(state, "sproto_encode");
}
void BM_SprotoDecodeLua(benchmark::State& state) {
    LuaCase(state, "sproto_decode");
}
void BM_CjsonEncodeLua(benchmark::State& state) {
    state.counters["bytes"] = static_cast<double>(LuaString("JSON").size());
    LuaCase(state, "cjson_encode");
}
void BM_CjsonDecodeLua(benchmark::State& state) {
    LuaCase(state, "cjson_decode");
}

// libprotobuf's generated code: serializing into a kept string, parsing into a fresh
// message (as a decode into new tables does) and into a kept one (its fastest way).
void BM_GeneratedSerialize(benchmark::State& state) {
    game::Player message = Message();
    std::string out;
    for (auto _ : state) {
        out.clear();
        message.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != LuaString("PB_BYTES")) {
        state.SkipWithError("the generated code wrote other bytes than pb");
    }
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GeneratedParseFresh(benchmark::State& state) {
    std::string bytes = LuaString("PB_BYTES");
    for (auto _ : state) {
        game::Player message;
        if (!message.ParseFromString(bytes)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(&message);
    }
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GeneratedParseReused(benchmark::State& state) {
    std::string bytes = LuaString("PB_BYTES");
    game::Player message;
    for (auto _ : state) {
        if (!message.ParseFromString(bytes)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(&message);
    }
    state.counters["ns_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_GeneratedSerialize);
BENCHMARK(BM_PbEncodeLua);
BENCHMARK(BM_PbEncodeOrderedLua);
BENCHMARK(BM_GeneratedParseFresh);
BENCHMARK(BM_GeneratedParseReused);
BENCHMARK(BM_PbDecodeLua);
BENCHMARK(BM_SprotoEncodeLua);
BENCHMARK(BM_SprotoDecodeLua);
BENCHMARK(BM_CjsonEncodeLua);
BENCHMARK(BM_CjsonDecodeLua);

}  // namespace

BENCHMARK_MAIN();
