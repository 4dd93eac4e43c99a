// Helpers the codec modules share at the Lua boundary: a C++ error thrown inside a module
// function becomes a Lua error with the same message once every C++ frame of the walk has
// unwound, and 64-bit integers read from Lua values the way the modules accept them.
// Thread of the Lua state.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "lua/LuaApi.h"

namespace codec {

// Runs `body` (which returns the number of results) and turns a std::exception into a
// Lua error. Lua errors raised inside `body` pass through untouched.
template <typename Body>
int LuaGuarded(lua_State* L, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return lua_error(L);
}

// Parses "#123", "#-5", "#0x1f", "123" or "0x1f" (as lua-protobuf's '#' strings); empty
// when the text is not such a number.
std::optional<std::uint64_t> ParseInteger64Text(std::string_view text, bool* negative);

// The text form of a 64-bit value: "#" + decimal or "#0x" + hex digits.
std::string Integer64Text(std::uint64_t bits, bool isSigned, bool hex);

}  // namespace codec
