// UG_LuaData: the one record that the boot, update, extraction and installer flows send
// to the scripts.
//
// A sender fills the members it means and passes ToJson() to a named notification
// (UG_ToLuaDelegateEvents::Invoke); the scripts decode the JSON. Members are serialised in
// the order below under their own names, enumerations as their numbers; a member the
// sender does not set stays 0, false or null. A plain value; made and sent on the frame
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/UG_DownloadType.h"
#include "events/UG_EventTypes.h"

class UG_LuaData {
public:
    std::optional<std::string> url;
    std::int32_t progress = 0;
    std::int32_t currCount = 0;
    std::int64_t currSize = 0;
    std::int32_t maxCount = 0;
    std::int64_t maxSize = 0;
    std::int64_t downloadSize = 0;
    bool isSuccess = false;
    UG_DownloadType type = UG_DownloadType::check;
    UG_CompressStep step = UG_CompressStep::Step_None;
    UG_CompressErrorType errorType = UG_CompressErrorType::None;
    // The HTTP response code where a request failed.
    std::int64_t errorCode = 0;

    // The JSON object, members in declaration order ("url" is null when absent). Bytes of
    // the url that are not UTF-8 are replaced by U+FFFD.
    std::string ToJson() const;
    // Reads such an object (members missing from it keep their defaults). FormatError for
    // text that is not a JSON object or a member of the wrong type or range.
    static UG_LuaData FromJson(const std::string& json);

    bool operator==(const UG_LuaData&) const = default;
};
