// UG_RequestHttpData: the parameters of an update request, a JSON object handed in by
// the scripts.
//
// The update manager reads it with FromJson when the build takes its endpoints from the
// request: `WEB_URL` is the web endpoint and `ABServerIP` the update server base
// addresses (each ending in "/"). A plain value; frame thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

class UG_RequestHttpData {
public:
    // Web page for a manual installer download.
    std::optional<std::string> AppWWWUrl;
    // The web endpoint.
    std::optional<std::string> WEB_URL;
    // Update server base addresses (null reads as none).
    std::vector<std::string> ABServerIP;
    // Carried, not read.
    std::optional<std::string> defaultChannelNo;

    // FormatError when the text is not a JSON object, a text member is neither a text nor
    // null, or ABServerIP is not an array of texts (or null). Missing members keep their
    // defaults.
    static UG_RequestHttpData FromJson(const std::string& json);
    std::string ToJson() const;

    bool operator==(const UG_RequestHttpData&) const = default;
};
