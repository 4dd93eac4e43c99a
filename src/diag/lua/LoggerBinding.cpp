#include "diag/lua/LoggerBinding.h"

#include <optional>
#include <string>

#include "diag/Logger.h"
#include "lua/LuaClass.h"

namespace {

using VexelCore::Logger;

// A missing message (nil) logs an empty line.
void Log(const std::optional<std::string>& msg) {
    Logger::Log(msg.value_or(std::string()));
}

void LogWarning(const std::optional<std::string>& msg) {
    Logger::LogWarning(msg.value_or(std::string()));
}

void LogError(const std::optional<std::string>& msg) {
    Logger::LogError(msg.value_or(std::string()));
}

}  // namespace

void RegisterLoggerBinding(lua_State* L) {
    lua::StackCheck check(L);
    lua::LuaClass<Logger>(L, "Logger")
        .StaticFunction<&Log>("Log")
        .StaticFunction<&LogWarning>("LogWarning")
        .StaticFunction<&LogError>("LogError")
        .StaticFunction<&Logger::LineCount>("LineCount")
        .StaticFunction<&Logger::GetLine>("GetLine")
        .StaticFunction<&Logger::TimeString>("TimeString")
        .StaticProperty<&Logger::Lines, &Logger::SetLines>("lines")
        .StaticProperty<&Logger::LineLimit, &Logger::SetLineLimit>("lineLimit")
        .StaticProperty<&Logger::LimitFlag, &Logger::SetLimitFlag>("limitFlag");
}
