#include "config/UG_HttpsData.h"

#include "config/JsonFields.h"

namespace {

constexpr const char* RECORD = "UG_HttpsData";

// Members nothing reads are taken only when they have their type.
template <typename Read>
void TakeIfValid(Read read) {
    try {
        read();
    } catch (const engine::FormatError&) {
    }
}

}  // namespace

UG_HttpsData UG_HttpsData::FromJson(const std::string& text) {
    const config::JsonFields::Json json = config::JsonFields::Parse(text, RECORD);
    UG_HttpsData data;
    config::JsonFields::ReadText(json, RECORD, "data", data.data);
    TakeIfValid([&] { config::JsonFields::ReadBool(json, RECORD, "success", data.success); });
    TakeIfValid([&] { config::JsonFields::ReadInt(json, RECORD, "code", data.code); });
    TakeIfValid([&] { config::JsonFields::ReadText(json, RECORD, "error", data.error); });
    TakeIfValid(
        [&] { config::JsonFields::ReadText(json, RECORD, "responseTime", data.responseTime); });
    return data;
}

std::string UG_HttpsData::ToJson() const {
    config::JsonFields::Json json = config::JsonFields::Json::object();
    json["data"] = config::JsonFields::Text(data);
    json["success"] = success;
    json["code"] = code;
    json["error"] = config::JsonFields::Text(error);
    json["responseTime"] = config::JsonFields::Text(responseTime);
    return config::JsonFields::Dump(json);
}
