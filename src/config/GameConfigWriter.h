// GameConfigWriter: writes and checks GameConfig.ini for the build tooling
// (`brannic-pack config`, `brannic-pack installer`) so that a game team never hand-edits
// the shipped configuration into a file the shell reads wrong.
//
// A file is built from a base — a template file, or the new file the shell's tooling path
// writes (UG_Config::CreatNewFile) — and assignments "Section.Key=Value" applied through
// the store's setters (UG_ConfigUtlis), so every value is stored with the type the base
// gives its key (a text needs no quotes), and names or texts the syntax cannot carry are
// refused. The key Version of section GameData, when the file has it, is set to the
// version text the shell computes from the three versions, unless an assignment names it.
//
// The result is then checked the way the boot reads it: loaded by UG_ConfigUtlis and read
// by UG_Config::GetData, and beyond that for values the boot would take silently wrong:
// LimitSize and AppSize must be texts of decimal integers, Width and Height above 0, the
// versions and counts 0 or more.
//
// These functions use the process's UG_Config, component pool and application
// directories for the length of the call (a temporary directory; the directories are
// put back and UG_Config reset afterwards): tooling and tests only, never inside a
// running shell. Failures raise engine::ArgumentError (a bad assignment),
// engine::FormatError or engine::TypeMismatchError (a bad file; the message starts with
// the file's name).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config_tools {

struct ConfigAssignment {
    std::string section;  // empty: the section of the base that holds the key
    std::string key;
    std::string value;  // as given; a text value needs no quotes
};

// "Section.Key=Value" or "Key=Value". ArgumentError for text without '=' or an empty key.
ConfigAssignment ParseAssignment(std::string_view text);

// The new file as the shell's tooling path writes it.
std::string NewGameConfigText();

// What the shell reads from a checked file.
struct GameConfigSummary {
    std::int32_t appVersion = 0;
    std::int32_t pkgVersion = 0;
    std::int32_t resVersion = 0;
    std::string version;  // the version text shown to the player
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::string> servers;  // section ABServerIP
    std::string webUrl;
};

// Checks `text` (named `name` in messages) as described above.
GameConfigSummary CheckGameConfig(std::string_view text, const std::string& name);

// The checked file text: `base` (the new file when absent) with `assignments` applied in
// order. `baseName` names the base in messages.
std::string BuildGameConfig(const std::optional<std::string>& base, const std::string& baseName,
                            const std::vector<ConfigAssignment>& assignments);

}  // namespace config_tools
