// A bare Lua state with the three codec modules in package.loaded, for the codec tests:
// the test descriptor set is the global DESCRIPTORS and the sproto bundle writer the
// global SprotoBundle. Run() runs a chunk and returns its error message ("" on success).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codec/CodecModules.h"

namespace codec_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class CodecLua : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
        Open("pb", luaopen_pb);
        Open("sproto.core", luaopen_sproto_core);
        Open("protobuf.c", luaopen_protobuf_c);
        lua_pop(L, 1);
        std::string descriptors = ReadFile(CODEC_DESCRIPTOR_SET);
        ASSERT_FALSE(descriptors.empty());
        SetString("DESCRIPTORS", descriptors);
        ASSERT_EQ(luaL_dofile(L, SPROTO_BUNDLE_WRITER), 0) << lua_tostring(L, -1);
        lua_setglobal(L, "SprotoBundle");
    }

    void TearDown() override { lua_close(L); }

    void Open(const char* name, lua_CFunction open) {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 1);
        lua_setfield(L, -2, name);
    }

    // Runs `code`; "" when it succeeded, else the error message.
    std::string Run(const std::string& code) {
        int top = lua_gettop(L);
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "(error)";
        }
        lua_settop(L, top);
        return error;
    }

    void SetString(const char* name, const std::string& value) {
        lua_pushlstring(L, value.data(), value.size());
        lua_setglobal(L, name);
    }

    std::string GetString(const char* name) {
        lua_getglobal(L, name);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        std::string out =
            text != nullptr ? std::string(text, length) : std::string("(not a string)");
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

}  // namespace codec_test
