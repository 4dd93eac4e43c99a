#include "config/UG_RequestHttpData.h"

#include "config/JsonFields.h"

namespace {

constexpr const char* RECORD = "UG_RequestHttpData";

}  // namespace

UG_RequestHttpData UG_RequestHttpData::FromJson(const std::string& text) {
    const config::JsonFields::Json json = config::JsonFields::Parse(text, RECORD);
    UG_RequestHttpData data;
    config::JsonFields::ReadText(json, RECORD, "AppWWWUrl", data.AppWWWUrl);
    config::JsonFields::ReadText(json, RECORD, "WEB_URL", data.WEB_URL);
    config::JsonFields::ReadTextList(json, RECORD, "ABServerIP", data.ABServerIP);
    config::JsonFields::ReadText(json, RECORD, "defaultChannelNo", data.defaultChannelNo);
    return data;
}

std::string UG_RequestHttpData::ToJson() const {
    config::JsonFields::Json json = config::JsonFields::Json::object();
    json["AppWWWUrl"] = config::JsonFields::Text(AppWWWUrl);
    json["WEB_URL"] = config::JsonFields::Text(WEB_URL);
    json["ABServerIP"] = ABServerIP;
    json["defaultChannelNo"] = config::JsonFields::Text(defaultChannelNo);
    return config::JsonFields::Dump(json);
}
