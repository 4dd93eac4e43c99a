#include "diag/crash/lua/CrashBinding.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/platform/lua/PlatformBinding.h"
#include "diag/crash/BuglyTools.h"
#include "lua/LuaAny.h"
#include "lua/LuaClass.h"

namespace {

// An error a script caught, as the agent's exception.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorText(const lua::Any& e) {
    if (e.IsString()) {
        return e.AsString();
    }
    if (e.IsTable()) {
        const lua::Any message = e["message"];
        if (message.IsString()) {
            return message.AsString();
        }
        return "table";
    }
    if (e.IsNumber()) {
        const double n = e.AsNumber();
        return n == std::trunc(n) && std::fabs(n) < 1e15 ? std::to_string(static_cast<long long>(n))
                                                         : std::to_string(n);
    }
    if (e.IsBool()) {
        return e.AsBool() ? "true" : "false";
    }
    if (e.IsNil()) {
        return "nil";
    }
    return e.IsFunction() ? "function" : "userdata";
}

void ReportCaught(const lua::Any& e, const std::string& message) {
    BuglyTools::ReportException(ScriptError(ErrorText(e)), message);
}

void ReportNamed(const std::string& name, const std::string& message,
                 const std::string& stackTrace) {
    BuglyTools::ReportException(name, message, stackTrace);
}

void ConfigDefault(const std::optional<std::string>& channel,
                   const std::optional<std::string>& version,
                   const std::optional<std::string>& user, std::optional<std::int64_t> delay) {
    BuglyTools::ConfigDefault(channel, version, user, delay.value_or(0));
}

void DebugLog(const std::string& tag, const std::string& format,
              const std::optional<std::vector<lua::Any>>& args) {
    BuglyTools::DebugLog(tag, format, platform::NativeArgsFromLua(args, "BuglyTools.DebugLog"));
}

}  // namespace

void RegisterCrashBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<BuglyTools>(L, "BuglyTools")
        .StaticFunction<&BuglyTools::SetUserId>("SetUserId")
        .StaticFunction<&BuglyTools::InitWithAppId>("InitWithAppId")
        .StaticFunction<&BuglyTools::EnableExceptionHandler>("EnableExceptionHandler")
        .StaticOverloads<&ReportCaught, &ReportNamed>("ReportException")
        .StaticFunction<&BuglyTools::SetScene>("SetScene")
        .StaticFunction<&BuglyTools::AddSceneData>("AddSceneData")
        .StaticFunction<&BuglyTools::ConfigDebugMode>("ConfigDebugMode")
        .StaticFunction<&BuglyTools::ConfigAutoQuitApplication>("ConfigAutoQuitApplication")
        .StaticFunction<&ConfigDefault>("ConfigDefault")
        .StaticFunction<&DebugLog>("DebugLog");
}
