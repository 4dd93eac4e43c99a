#include "config/UG_LuaData.h"

#include "config/JsonFields.h"

namespace {

constexpr const char* RECORD = "UG_LuaData";

template <typename Enum>
void ReadEnum(const config::JsonFields::Json& object, const char* name, Enum& into) {
    auto number = static_cast<std::int32_t>(into);
    config::JsonFields::ReadInt(object, RECORD, name, number);
    into = static_cast<Enum>(number);
}

}  // namespace

std::string UG_LuaData::ToJson() const {
    config::JsonFields::Json json = config::JsonFields::Json::object();
    json["url"] = config::JsonFields::Text(url);
    json["progress"] = progress;
    json["currCount"] = currCount;
    json["currSize"] = currSize;
    json["maxCount"] = maxCount;
    json["maxSize"] = maxSize;
    json["downloadSize"] = downloadSize;
    json["isSuccess"] = isSuccess;
    json["type"] = static_cast<std::int32_t>(type);
    json["step"] = static_cast<std::int32_t>(step);
    json["errorType"] = static_cast<std::int32_t>(errorType);
    json["errorCode"] = errorCode;
    return config::JsonFields::Dump(json);
}

UG_LuaData UG_LuaData::FromJson(const std::string& text) {
    const config::JsonFields::Json json = config::JsonFields::Parse(text, RECORD);
    UG_LuaData data;
    config::JsonFields::ReadText(json, RECORD, "url", data.url);
    config::JsonFields::ReadInt(json, RECORD, "progress", data.progress);
    config::JsonFields::ReadInt(json, RECORD, "currCount", data.currCount);
    config::JsonFields::ReadInt(json, RECORD, "currSize", data.currSize);
    config::JsonFields::ReadInt(json, RECORD, "maxCount", data.maxCount);
    config::JsonFields::ReadInt(json, RECORD, "maxSize", data.maxSize);
    config::JsonFields::ReadInt(json, RECORD, "downloadSize", data.downloadSize);
    config::JsonFields::ReadBool(json, RECORD, "isSuccess", data.isSuccess);
    ReadEnum(json, "type", data.type);
    ReadEnum(json, "step", data.step);
    ReadEnum(json, "errorType", data.errorType);
    config::JsonFields::ReadInt(json, RECORD, "errorCode", data.errorCode);
    return data;
}
