#include "config/GameConfigWriter.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <variant>

#include "config/NumberText.h"
#include "config/UG_Config.h"
#include "config/UG_ConfigUtlis.h"
#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"

namespace fs = std::filesystem;

namespace config_tools {

namespace {

using ValueType = UG_ConfigUtlis::ValueType;

// A temporary directory that stands for both the shipped-files and the persistent
// directory while UG_Config reads or writes there; everything is put back at the end.
class ConfigSandbox {
public:
    ConfigSandbox()
        : m_persistent(engine::Application::PersistentDataPath()),
          m_streaming(engine::Application::StreamingAssetsPath()) {
        std::string pattern = (fs::temp_directory_path() / "brannic-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw engine::IOError("cannot create a temporary directory");
        }
        m_dir = pattern;
        engine::Application::SetPersistentDataPath(m_dir);
        engine::Application::SetStreamingAssetsPath(m_dir);
        UG_Config::ResetState();
    }
    ~ConfigSandbox() {
        UG_Config::ResetState();
        engine::Application::SetPersistentDataPath(m_persistent);
        engine::Application::SetStreamingAssetsPath(m_streaming);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    ConfigSandbox(const ConfigSandbox&) = delete;
    ConfigSandbox& operator=(const ConfigSandbox&) = delete;

    std::string File() const { return m_dir + "/" + UG_GameConfig::Instance().ConfigName; }

private:
    std::string m_persistent;
    std::string m_streaming;
    std::string m_dir;
};

// `message` with the sandbox's file named `name` instead.
std::string Renamed(std::string message, const std::string& file, const std::string& name) {
    return engine::ReplaceAll(std::move(message), file, name);
}

// Runs `body` and gives the errors of the store the file's name.
template <typename Body>
auto Named(const std::string& file, const std::string& name, Body body) {
    try {
        return body();
    } catch (const engine::TypeMismatchError& e) {
        throw engine::TypeMismatchError(Renamed(e.what(), file, name));
    } catch (const engine::FormatError& e) {
        throw engine::FormatError(Renamed(e.what(), file, name));
    }
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

const char* TypeName(ValueType type) {
    switch (type) {
        case ValueType::String:
            return "a text";
        case ValueType::Int:
            return "an integer";
        case ValueType::Bool:
            return "a bool (true or false)";
        case ValueType::Float:
            return "a decimal number with one '.'";
        case ValueType::Invalid:
            break;
    }
    return "an absent value";
}

// The tag of the value stored under section/key, or Invalid when there is none.
ValueType StoredType(const UG_ConfigUtlis& store, const std::string& section,
                     const std::string& key) {
    const UG_ConfigUtlis::Section* values = store.GetSection(section);
    if (values == nullptr) {
        return ValueType::Invalid;
    }
    const UG_ConfigUtlis::Value* value = values->Find(key);
    if (value == nullptr) {
        return ValueType::Invalid;
    }
    return static_cast<ValueType>(value->index());
}

// The sections of `store` that hold `key`.
std::vector<std::string> SectionsWithKey(const UG_ConfigUtlis& store, const std::string& key) {
    std::vector<std::string> sections;
    for (const auto& [name, values] : store.GetContent()) {
        if (values.Contains(key)) {
            sections.push_back(name);
        }
    }
    return sections;
}

void Apply(UG_ConfigUtlis& store, const UG_ConfigUtlis& defaults, ConfigAssignment assignment,
           const std::string& baseName) {
    if (assignment.section.empty()) {
        std::vector<std::string> sections = SectionsWithKey(store, assignment.key);
        if (sections.empty()) {
            sections = SectionsWithKey(defaults, assignment.key);
        }
        if (sections.size() != 1) {
            throw engine::ArgumentError(
                "'" + assignment.key + "=" + assignment.value + "': " +
                (sections.empty()
                     ? "no section of " + baseName + " holds the key " + assignment.key
                     : "several sections of " + baseName + " hold the key " + assignment.key) +
                "; write it as Section." + assignment.key + "=VALUE");
        }
        assignment.section = sections.front();
    }
    const std::string& section = assignment.section;
    const std::string& key = assignment.key;
    const std::string where = section + "." + key;
    ValueType type = StoredType(store, section, key);
    if (type == ValueType::Invalid) {
        type = StoredType(defaults, section, key);
    }
    const std::string& text = assignment.value;
    if (type == ValueType::Invalid) {
        type = UG_ConfigUtlis::GetValueType(text);
    }
    try {
        if (type == ValueType::String) {
            std::string value = text;
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            if (value.find('"') != std::string::npos) {
                throw engine::ArgumentError("a text of GameConfig.ini cannot hold '\"'");
            }
            store.SetString(section, key, value);
            return;
        }
        if (type == ValueType::Invalid) {
            throw engine::ArgumentError("'" + text + "' has one quote or more than two");
        }
        if (UG_ConfigUtlis::GetValueType(text) != type) {
            throw engine::ArgumentError("'" + text + "' is not " + TypeName(type));
        }
        switch (type) {
            case ValueType::Int: {
                const auto value = config::NumberText::ParseInt32(text);
                if (!value) {
                    throw engine::ArgumentError("'" + text + "' is not a 32-bit integer");
                }
                store.SetInt(section, key, *value);
                return;
            }
            case ValueType::Float: {
                const auto value = config::NumberText::ParseFloat(text);
                if (!value) {
                    throw engine::ArgumentError("'" + text + "' is not a decimal number");
                }
                store.SetFloat(section, key, *value);
                return;
            }
            case ValueType::Bool:
                store.SetBool(section, key,
                              engine::AsciiLower(engine::TrimAsciiWhitespace(text)) == "true");
                return;
            default:
                return;
        }
    } catch (const engine::Error& e) {
        throw engine::ArgumentError(where + ": " + e.what() + " (" + where + " is " +
                                    TypeName(type) + ")");
    }
}

void CheckSizeText(const UG_ConfigUtlis& store, const std::string& key, const std::string& name) {
    const std::string& section = UG_GameConfig::Instance().GameData;
    const std::optional<std::string> text = store.GetString(section, key);
    if (text && !config::NumberText::ParseInt64(*text)) {
        throw engine::FormatError(name + ": [" + section + "] " + key + " is \"" + *text +
                                  "\", not a decimal number of bytes (the shell would read 0)");
    }
}

void CheckAtLeast(std::int64_t value, std::int64_t least, const std::string& key,
                  const std::string& name, const char* why) {
    if (value < least) {
        throw engine::FormatError(name + ": [GameData] " + key + " is " + std::to_string(value) +
                                  "; it must be " + std::to_string(least) + " or more (" + why +
                                  ")");
    }
}

}  // namespace

ConfigAssignment ParseAssignment(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw engine::ArgumentError("'" + std::string(text) +
                                    "' is not an assignment Section.Key=Value");
    }
    ConfigAssignment assignment;
    std::string name(engine::TrimAsciiWhitespace(text.substr(0, equals)));
    assignment.value = std::string(text.substr(equals + 1));
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        assignment.section = name.substr(0, dot);
        assignment.key = name.substr(dot + 1);
        if (assignment.section.empty()) {
            throw engine::ArgumentError("'" + std::string(text) + "' names no section before '.'");
        }
    } else {
        assignment.key = name;
    }
    if (assignment.key.empty()) {
        throw engine::ArgumentError("'" + std::string(text) + "' names no key");
    }
    return assignment;
}

std::string NewGameConfigText() {
    ConfigSandbox sandbox;
    UG_Config::CreatNewFile();
    return UG_Config::Config()->ToText();
}

GameConfigSummary CheckGameConfig(std::string_view text, const std::string& name) {
    ConfigSandbox sandbox;
    const std::string file = sandbox.File();
    engine::WriteFileAtomically(file, text);
    return Named(file, name, [&] {
        UG_Config::GetData(false);
        const UG_ConfigUtlis& store = *UG_Config::Config();
        const UG_GameConfig& n = UG_GameConfig::Instance();
        CheckSizeText(store, n.LimitSize, name);
        CheckSizeText(store, n.AppSize, name);
        CheckAtLeast(UG_Config::AppVersion(), 0, n.AppVersion, name, "a version");
        CheckAtLeast(UG_Config::PkgVersion(), 0, n.PkgVersion, name, "a version");
        CheckAtLeast(UG_Config::ResVersion(), 0, n.ResVersion, name, "a version");
        CheckAtLeast(UG_Config::Width(), 1, n.Width, name, "the reference width of the UI");
        CheckAtLeast(UG_Config::Height(), 1, n.Heigth, name, "the reference height of the UI");
        CheckAtLeast(UG_Config::MaxCount(), 0, n.MaxCount, name, "a number of attempts");
        CheckAtLeast(store.GetInt(n.GameData, n.MaxDownloadCount), 0, n.MaxDownloadCount, name,
                     "a number of downloads");
        GameConfigSummary summary;
        summary.appVersion = UG_Config::AppVersion();
        summary.pkgVersion = UG_Config::PkgVersion();
        summary.resVersion = UG_Config::ResVersion();
        summary.version = UG_Config::Version();
        summary.width = UG_Config::Width();
        summary.height = UG_Config::Height();
        summary.servers = UG_Config::ABServerIPs();
        summary.webUrl = UG_Config::WebUrl().value_or(std::string());
        return summary;
    });
}

std::string BuildGameConfig(const std::optional<std::string>& base, const std::string& baseName,
                            const std::vector<ConfigAssignment>& assignments) {
    const std::string defaultsText = NewGameConfigText();
    UG_ConfigUtlis defaults;
    defaults.Init(Bytes(defaultsText), std::string());

    UG_ConfigUtlis store;
    try {
        store.Init(Bytes(base.value_or(defaultsText)), std::string());
    } catch (const engine::FormatError& e) {
        throw engine::FormatError(baseName + ": " + e.what());
    }
    const UG_GameConfig& n = UG_GameConfig::Instance();
    bool versionNamed = false;
    for (const ConfigAssignment& assignment : assignments) {
        Apply(store, defaults, assignment, baseName);
        versionNamed =
            versionNamed || (assignment.key == n.Version &&
                             (assignment.section.empty() || assignment.section == n.GameData));
    }
    std::string text = store.ToText();
    const GameConfigSummary summary = CheckGameConfig(text, baseName);
    if (!versionNamed && StoredType(store, n.GameData, n.Version) == ValueType::String) {
        store.SetString(n.GameData, n.Version, summary.version);
        text = store.ToText();
    }
    return text;
}

}  // namespace config_tools
