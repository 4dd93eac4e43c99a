#include "config/UG_HttpsData.h"

#include "config/UG_JsonFields.h"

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
    const UG_JsonFields::Json json = UG_JsonFields::Parse(text, RECORD);
    UG_HttpsData data;
    UG_JsonFields::ReadText(json, RECORD, "data", data.data);
    TakeIfValid([&] { UG_JsonFields::ReadBool(json, RECORD, "success", data.success); });
    TakeIfValid([&] { UG_JsonFields::ReadInt(json, RECORD, "code", data.code); });
    TakeIfValid([&] { UG_JsonFields::ReadText(json, RECORD, "error", data.error); });
    TakeIfValid([&] { UG_JsonFields::ReadText(json, RECORD, "responseTime", data.responseTime); });
    return data;
}

std::string UG_HttpsData::ToJson() const {
    UG_JsonFields::Json json = UG_JsonFields::Json::object();
    json["data"] = UG_JsonFields::Text(data);
    json["success"] = success;
    json["code"] = code;
    json["error"] = UG_JsonFields::Text(error);
    json["responseTime"] = UG_JsonFields::Text(responseTime);
    return UG_JsonFields::Dump(json);
}
