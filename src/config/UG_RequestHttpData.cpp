#include "config/UG_RequestHttpData.h"

#include "config/UG_JsonFields.h"

namespace {

constexpr const char* RECORD = "UG_RequestHttpData";

}  // namespace

UG_RequestHttpData UG_RequestHttpData::FromJson(const std::string& text) {
    const UG_JsonFields::Json json = UG_JsonFields::Parse(text, RECORD);
    UG_RequestHttpData data;
    UG_JsonFields::ReadText(json, RECORD, "AppWWWUrl", data.AppWWWUrl);
    UG_JsonFields::ReadText(json, RECORD, "WEB_URL", data.WEB_URL);
    UG_JsonFields::ReadTextList(json, RECORD, "ABServerIP", data.ABServerIP);
    UG_JsonFields::ReadText(json, RECORD, "defaultChannelNo", data.defaultChannelNo);
    return data;
}

std::string UG_RequestHttpData::ToJson() const {
    UG_JsonFields::Json json = UG_JsonFields::Json::object();
    json["AppWWWUrl"] = UG_JsonFields::Text(AppWWWUrl);
    json["WEB_URL"] = UG_JsonFields::Text(WEB_URL);
    json["ABServerIP"] = ABServerIP;
    json["defaultChannelNo"] = UG_JsonFields::Text(defaultChannelNo);
    return UG_JsonFields::Dump(json);
}
