#include "config/UG_LuaData.h"

#include "config/UG_JsonFields.h"

namespace {

constexpr const char* RECORD = "UG_LuaData";

template <typename Enum>
void ReadEnum(const UG_JsonFields::Json& object, const char* name, Enum& into) {
    auto number = static_cast<std::int32_t>(into);
    UG_JsonFields::ReadInt(object, RECORD, name, number);
    into = static_cast<Enum>(number);
}

}  // namespace

std::string UG_LuaData::ToJson() const {
    UG_JsonFields::Json json = UG_JsonFields::Json::object();
    json["url"] = UG_JsonFields::Text(url);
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
    return UG_JsonFields::Dump(json);
}

UG_LuaData UG_LuaData::FromJson(const std::string& text) {
    const UG_JsonFields::Json json = UG_JsonFields::Parse(text, RECORD);
    UG_LuaData data;
    UG_JsonFields::ReadText(json, RECORD, "url", data.url);
    UG_JsonFields::ReadInt(json, RECORD, "progress", data.progress);
    UG_JsonFields::ReadInt(json, RECORD, "currCount", data.currCount);
    UG_JsonFields::ReadInt(json, RECORD, "currSize", data.currSize);
    UG_JsonFields::ReadInt(json, RECORD, "maxCount", data.maxCount);
    UG_JsonFields::ReadInt(json, RECORD, "maxSize", data.maxSize);
    UG_JsonFields::ReadInt(json, RECORD, "downloadSize", data.downloadSize);
    UG_JsonFields::ReadBool(json, RECORD, "isSuccess", data.isSuccess);
    ReadEnum(json, "type", data.type);
    ReadEnum(json, "step", data.step);
    ReadEnum(json, "errorType", data.errorType);
    UG_JsonFields::ReadInt(json, RECORD, "errorCode", data.errorCode);
    return data;
}
