// The Lua state the codec fuzz targets share: the standard libraries, the three codec
// modules as globals pb, core and c, the test descriptor set as DESCRIPTORS and the sproto
// bundle writer as SprotoBundle. Call() runs a global Lua function with the input bytes;
// the function raises an error ("BROKEN: ...") only for a property the module must keep,
// and the target aborts on those: any other error is the clean refusal the fuzzer expects.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "codec/CodecModules.h"

#if __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define FUZZ_LSAN_DISABLE() __lsan_disable()
#define FUZZ_LSAN_ENABLE() __lsan_enable()
#else
#define FUZZ_LSAN_DISABLE() (void)0
#define FUZZ_LSAN_ENABLE() (void)0
#endif

namespace fuzz_codec {

// The state of the process, closed at exit.
inline lua_State*& TheState() {
    static lua_State* state = nullptr;
    return state;
}

// Lua's memory from malloc, made while the leak checker looks away: it cannot follow the
// VM's tagged references between Lua objects, so it does not report those blocks, but it
// still scans them, and so finds the modules' C++ objects that Lua userdata point to.
inline void* Allocate(void*, void* block, std::size_t, std::size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    FUZZ_LSAN_DISABLE();
    void* out = std::realloc(block, size);
    FUZZ_LSAN_ENABLE();
    return out;
}

inline lua_State* MakeState(const char* setup) {
    lua_State* L = lua_newstate(Allocate, nullptr);
    if (L == nullptr) {
        L = luaL_newstate();  // a VM that insists on its own allocator
    }
    TheState() = L;
    std::atexit([] {
        lua_close(TheState());
        TheState() = nullptr;
    });
    luaL_openlibs(L);
    const std::pair<const char*, lua_CFunction> modules[] = {
        {"pb", luaopen_pb}, {"core", luaopen_sproto_core}, {"c", luaopen_protobuf_c}};
    for (const auto& [name, open] : modules) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_setglobal(L, name);
    }
    std::ifstream in(FUZZ_DESCRIPTOR_SET, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string descriptors = bytes.str();
    lua_pushlstring(L, descriptors.data(), descriptors.size());
    lua_setglobal(L, "DESCRIPTORS");
    if (luaL_dofile(L, SPROTO_BUNDLE_WRITER) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_setglobal(L, "SprotoBundle");
    if (luaL_dostring(L, setup) != 0) {
        std::fprintf(stderr, "set-up failed: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    return L;
}

inline void Call(lua_State* L, const char* function, const std::uint8_t* data, std::size_t size) {
    lua_getglobal(L, function);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        if (message != nullptr && std::strstr(message, "BROKEN") != nullptr) {
            std::fprintf(stderr, "%s\n", message);
            std::abort();
        }
        lua_pop(L, 1);
    }
    // A full collection, so that what the input made (states, environments) is freed
    // before the next one and leak detection sees only real leaks.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

}  // namespace fuzz_codec
