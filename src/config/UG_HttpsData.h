// UG_HttpsData: the answer of the game's web endpoint, a JSON object.
//
// The update manager reads the endpoint's answer with FromJson and takes `data`, the
// address of the server's GameConfig.ini; the other members are carried for the scripts.
// A plain value; frame thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class UG_HttpsData {
public:
    // The address of the server's GameConfig.ini.
    std::optional<std::string> data;
    bool success = false;
    std::int32_t code = 0;
    std::optional<std::string> error;
    std::optional<std::string> responseTime;

    // FormatError when the text is not a JSON object or `data` is neither a text nor
    // null. The other members are taken when they have their type and are otherwise left
    // at their defaults, since nothing reads them.
    static UG_HttpsData FromJson(const std::string& json);
    std::string ToJson() const;

    bool operator==(const UG_HttpsData&) const = default;
};
