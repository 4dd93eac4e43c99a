// JsonFields: the checked JSON reads and writes shared by the records sent to and
// received from the scripts and the web endpoint (UG_LuaData, UG_HttpsData,
// UG_RequestHttpData).
//
// Parse turns text into a JSON object or raises engine::FormatError naming the record;
// the Read functions take one member of the expected type (null counts as absent for
// texts) and raise FormatError for a member of another type or out of range; Dump writes
// UTF-8, replacing bytes that are not. Internal to the configuration library; any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Errors.h"

namespace config {

class JsonFields {
public:
    using Json = nlohmann::ordered_json;

    JsonFields() = delete;

    static Json Parse(const std::string& text, const char* record) {
        Json json;
        try {
            json = Json::parse(text);
        } catch (const Json::parse_error& error) {
            throw engine::FormatError(std::string(record) + ": not JSON: " + error.what());
        }
        if (!json.is_object()) {
            throw engine::FormatError(std::string(record) + ": the JSON text is not an object");
        }
        return json;
    }

    static std::string Dump(const Json& json) {
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    static Json Text(const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    }

    static void ReadText(const Json& object, const char* record, const char* name,
                         std::optional<std::string>& into) {
        auto found = object.find(name);
        if (found == object.end()) {
            return;
        }
        if (found->is_null()) {
            into.reset();
        } else if (found->is_string()) {
            into = found->get<std::string>();
        } else {
            Fail(record, name, "a text");
        }
    }

    static void ReadTextList(const Json& object, const char* record, const char* name,
                             std::vector<std::string>& into) {
        auto found = object.find(name);
        if (found == object.end()) {
            return;
        }
        std::vector<std::string> list;
        if (!found->is_null()) {
            if (!found->is_array()) {
                Fail(record, name, "an array of texts");
            }
            for (const Json& item : *found) {
                if (!item.is_string()) {
                    Fail(record, name, "an array of texts");
                }
                list.push_back(item.get<std::string>());
            }
        }
        into = std::move(list);
    }

    static void ReadBool(const Json& object, const char* record, const char* name, bool& into) {
        auto found = object.find(name);
        if (found == object.end()) {
            return;
        }
        if (!found->is_boolean()) {
            Fail(record, name, "a bool");
        }
        into = found->get<bool>();
    }

    // An integer member that fits `Int`.
    template <typename Int>
    static void ReadInt(const Json& object, const char* record, const char* name, Int& into) {
        auto found = object.find(name);
        if (found == object.end()) {
            return;
        }
        if (found->is_number_unsigned()) {
            const auto value = found->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
                into = static_cast<Int>(value);
                return;
            }
        } else if (found->is_number_integer()) {
            const auto value = found->get<std::int64_t>();
            if (value >= std::numeric_limits<Int>::min() &&
                value <= std::numeric_limits<Int>::max()) {
                into = static_cast<Int>(value);
                return;
            }
        }
        Fail(record, name, "an integer in range");
    }

private:
    [[noreturn]] static void Fail(const char* record, const char* name, const char* expected) {
        throw engine::FormatError(std::string(record) + ": the member \"" + name + "\" is not " +
                                  expected);
    }
};

}  // namespace config
