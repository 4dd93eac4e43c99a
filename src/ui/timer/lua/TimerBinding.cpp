#include "ui/timer/lua/TimerBinding.h"

#include <any>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "lua/LuaClass.h"
#include "lua/LuaFunction.h"
#include "lua/LuaRef.h"
#include "lua/LuaRegistry.h"
#include "lua/LuaStack.h"
#include "lua/LuaTypes.h"
#include "ui/timer/TimerTool.h"

namespace {

// One argument of add, read by hand: the second argument decides the form.
struct StackArg {
    lua_State* L;
    int index;
};

// The param of a timer: any Lua value, held so that the handler gets that very value.
using LuaParam = lua::LuaRef;

std::int32_t ReadMilliseconds(StackArg arg, const char* what) {
    if (lua_type(arg.L, arg.index) != LUA_TNUMBER) {
        throw lua::LuaArgError(
            std::string(what) + " in ms expected, got " + lua::DescribeValue(arg.L, arg.index),
            arg.index);
    }
    double ms = lua_tonumber(arg.L, arg.index);
    constexpr double LOW = static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0;
    constexpr double HIGH = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0;
    if (!(ms > LOW && ms < HIGH)) {
        char text[32] = "NaN";
        if (!std::isnan(ms)) {
            std::snprintf(text, sizeof text, "%.14g", ms);
        }
        throw lua::LuaArgError(std::string(what) + " of " + text + " ms is out of the 32-bit range",
                               arg.index);
    }
    return static_cast<std::int32_t>(ms);
}

bool CallHandler(const lua::LuaFunction& function, const std::any& param) {
    lua_State* L = function.State();
    if (L == nullptr) {
        return false;  // the state is closed: the timer ends
    }
    lua::StackRestore restore(L);
    function.Push();
    const auto* value = std::any_cast<std::shared_ptr<LuaParam>>(&param);
    if (value != nullptr && *value) {
        (*value)->Push(L);
    } else {
        lua_pushnil(L);
    }
    lua::ProtectedCall(L, 1, 1, function.Token().get());
    return lua_toboolean(L, -1) != 0;
}

TimerHandler ReadHandler(StackArg arg) {
    if (!lua_isfunction(arg.L, arg.index)) {
        throw lua::LuaArgError(
            "handler function expected, got " + lua::DescribeValue(arg.L, arg.index), arg.index);
    }
    auto function = std::make_shared<lua::LuaFunction>(arg.L, arg.index);
    const void* receiver =
        function->Token() ? static_cast<const void*>(function->Token().get()) : arg.L;
    return TimerHandler::Make(receiver, function->Identity(), [function](const std::any& param) {
        return CallHandler(*function, param);
    });
}

std::any ReadParam(StackArg arg) {
    if (lua_isnoneornil(arg.L, arg.index) || !lua::TokenOf(arg.L)) {
        return std::any();
    }
    return std::make_shared<LuaParam>(arg.L, arg.index);
}

std::int32_t Add(StackArg delayArg, StackArg second, StackArg third, StackArg fourth) {
    std::int32_t delay = ReadMilliseconds(delayArg, "delay");
    if (lua_type(second.L, second.index) == LUA_TNUMBER) {
        std::int32_t cycle = ReadMilliseconds(second, "cycle");
        TimerHandler handler = ReadHandler(third);
        return TimerTool::add(delay, cycle, std::move(handler), ReadParam(fourth));
    }
    if (!lua_isfunction(second.L, second.index)) {
        throw lua::LuaArgError(
            "handler function (or a cycle in ms, then the handler) expected, got " +
                lua::DescribeValue(second.L, second.index),
            second.index);
    }
    TimerHandler handler = ReadHandler(second);
    return TimerTool::add(delay, std::move(handler), ReadParam(third));
}

// A number that is no serial (a fraction, beyond 32 bits) names no timer: nothing to do.
void Del(StackArg sn) {
    if (lua_type(sn.L, sn.index) != LUA_TNUMBER) {
        throw lua::LuaArgError("serial number expected, got " + lua::DescribeValue(sn.L, sn.index),
                               sn.index);
    }
    double value = lua_tonumber(sn.L, sn.index);
    if (value >= 1 && value <= std::numeric_limits<std::int32_t>::max() &&
        value == std::floor(value)) {
        TimerTool::del(static_cast<std::int32_t>(value));
    }
}

}  // namespace

namespace lua {
template <>
struct LuaValue<StackArg> {
    static bool Is(lua_State*, int) { return true; }
    static StackArg Get(lua_State* L, int i) { return StackArg{L, i}; }
};
}  // namespace lua

void RegisterTimerBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<TimerTool>(L, "TimerTool")
        .StaticFunction<&Add>("add")
        .StaticFunction<&Del>("del");
}
