#include "boot/platform/KernoAnswer.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/Messenger.h"
#include "lua/LuaAny.h"
#include "script/Util.h"

namespace platform {

namespace {

constexpr std::size_t MAX_QUOTED = 120;

// The start of an answer for an error message.
std::string Quote(const std::string& data) {
    if (data.size() <= MAX_QUOTED) {
        return "'" + data + "'";
    }
    return "'" + data.substr(0, MAX_QUOTED) + "...' (" + std::to_string(data.size()) + " bytes)";
}

nlohmann::json ParseObject(const std::string& data, const char* entry) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(data);
    } catch (const nlohmann::json::exception& error) {  // a syntax error, or a number out of range
        throw engine::FormatError(std::string(entry) + ": the native answer " + Quote(data) +
                                  " is not JSON (" + error.what() + ")");
    }
    if (!value.is_object()) {
        throw engine::FormatError(std::string(entry) + ": the native answer " + Quote(data) +
                                  " is not a JSON object");
    }
    return value;
}

std::string Member(const nlohmann::json& object, const std::string& data, const char* name,
                   const char* entry) {
    auto it = object.find(name);
    if (it == object.end()) {
        throw engine::FormatError(std::string(entry) + ": the native answer " + Quote(data) +
                                  " has no member \"" + name + "\"");
    }
    if (!it->is_string()) {
        throw engine::FormatError(std::string(entry) + ": the member \"" + name +
                                  "\" of the native answer " + Quote(data) + " is not a text");
    }
    return it->get<std::string>();
}

}  // namespace

std::string AnswerMember(const std::string& data, const char* name, const char* entry) {
    return Member(ParseObject(data, entry), data, name, entry);
}

void CallKernoFunc(const std::string& data) {
    const nlohmann::json object = ParseObject(data, "CallKernoFunc");
    const std::string luaName = Member(object, data, "LuaName", "CallKernoFunc");
    const std::string methodName = Member(object, data, "MethodName", "CallKernoFunc");
    Util::CallMethod(luaName, methodName, std::vector<lua::Any>{lua::Any(data)});
}

void CallPureKernoFunc(const std::string& data) {
    const std::string eventName = AnswerMember(data, "EventName", "CallPureKernoFunc");
    engine::Messenger::Broadcast(eventName, data);
}

}  // namespace platform
