#include "boot/platform/lua/PlatformBinding.h"

#include <cmath>
#include <string>

#include "boot/platform/AndroidPlatform.h"
#include "boot/platform/IosPlatform.h"
#include "boot/platform/SwitchToBackground.h"
#include "engine/core/Errors.h"
#include "lua/LuaClass.h"

namespace platform {

std::vector<engine::NativeArg> NativeArgsFromLua(const std::optional<std::vector<lua::Any>>& args,
                                                 const char* operation) {
    std::vector<engine::NativeArg> out;
    if (!args) {
        return out;
    }
    out.reserve(args->size());
    for (std::size_t i = 0; i < args->size(); ++i) {
        const lua::Any& value = (*args)[i];
        if (value.IsString()) {
            out.emplace_back(value.AsString());
        } else if (value.IsBool()) {
            out.emplace_back(value.AsBool());
        } else if (value.IsNumber()) {
            const double n = value.AsNumber();
            // Whole numbers within 2^63 are integers; every other number stays a double.
            if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 9.2233720368547758e18) {
                out.emplace_back(static_cast<std::int64_t>(n));
            } else {
                out.emplace_back(n);
            }
        } else {
            throw engine::ArgumentError(std::string(operation) + ": argument " +
                                        std::to_string(i + 1) +
                                        " of the list is neither a text, a number nor a boolean");
        }
    }
    return out;
}

}  // namespace platform

namespace {

using platform::NativeArgsFromLua;
using OptionalArgs = std::optional<std::vector<lua::Any>>;

void CallJavaFunc(AndroidPlatform& p, const std::string& javaClassName,
                  const std::string& javaFuncName, const OptionalArgs& args) {
    p.CallJavaFunc(javaClassName, javaFuncName, NativeArgsFromLua(args, "CallJavaFunc"));
}

void CallJavaStaticFunc(AndroidPlatform& p, const std::string& javaClassName,
                        const std::string& javaFuncName, const OptionalArgs& args) {
    p.CallJavaStaticFunc(javaClassName, javaFuncName,
                         NativeArgsFromLua(args, "CallJavaStaticFunc"));
}

void CallJavaActivityFunc(AndroidPlatform& p, const std::string& javaFuncName,
                          const OptionalArgs& args) {
    p.CallJavaActivityFunc(javaFuncName, NativeArgsFromLua(args, "CallJavaActivityFunc"));
}

void CallJavaActivityStaticFunc(AndroidPlatform& p, const std::string& javaFuncName,
                                const OptionalArgs& args) {
    p.CallJavaActivityStaticFunc(javaFuncName,
                                 NativeArgsFromLua(args, "CallJavaActivityStaticFunc"));
}

// Does nothing, but its arguments are checked like the others'.
void CallJavaFuncTest(AndroidPlatform& p, const std::string& javaClassName,
                      const std::string& javaFuncName, const OptionalArgs& args) {
    p.CallJavaFuncTest(javaClassName, javaFuncName, NativeArgsFromLua(args, "CallJavaFuncTest"));
}

}  // namespace

void RegisterPlatformBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<AndroidPlatform>(L, "AndroidPlatform")
        .Base<engine::Behaviour>()
        .StaticReadOnly<&AndroidPlatform::Instance>("Instance")
        .StaticConstant<&AndroidPlatform::JAVA_CLASS_Name>("JAVA_CLASS_Name")
        .Method<&AndroidPlatform::Init>("Init")
        .Method<&CallJavaFunc>("CallJavaFunc")
        .Method<&CallJavaStaticFunc>("CallJavaStaticFunc")
        .Method<&CallJavaActivityFunc>("CallJavaActivityFunc")
        .Method<&CallJavaActivityStaticFunc>("CallJavaActivityStaticFunc")
        .Method<&CallJavaFuncTest>("CallJavaFuncTest")
        .Method<&AndroidPlatform::CallKernoFunc>("CallKernoFunc")
        .Method<&AndroidPlatform::CallPureKernoFunc>("CallPureKernoFunc");

    lua::LuaClass<IosPlatform>(L, "IosPlatform")
        .Base<engine::Behaviour>()
        .StaticReadOnly<&IosPlatform::Instance>("Instance")
        .Method<&IosPlatform::CallOCFunc>("CallOCFunc")
        .Method<&IosPlatform::CallKernoFunc>("CallKernoFunc");

    lua::LuaClass<SwitchToBackground>(L, "SwitchToBackground")
        .Base<engine::Behaviour>()
        .Method<&SwitchToBackground::AddSTBLuaDelegate>("AddSTBLuaDelegate")
        .Method<&SwitchToBackground::RemoveSTBLuaDelegate>("RemoveSTBLuaDelegate");
}
