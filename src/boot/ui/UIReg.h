// UIReg: the registry of the product screens of every product the shell can be built for,
// keyed by product name and screen name joined with "." (class and template names).
// ManualRegProductUI registers this build's extraction screens. Class-wide; frame thread.
#pragma once

#include <map>
#include <optional>
#include <string>

class UIRegInfo {
public:
    std::string uiName;
    std::string className;
    std::string prefabName;
};

class UIReg {
public:
    UIReg() = delete;

    static inline std::map<std::string, UIRegInfo> dict;

    // Registers the extraction screens ("Extract") of "Pilotra", "Delvrun", "Reefstorm" and
    // "Turrimax" (once; calling it again changes nothing).
    static void ManualRegProductUI();
    // ArgumentError when the pair is registered already.
    static void Reg(const std::string& productName, const std::string& uiName,
                    const std::string& className, const std::string& prefabName);
    static std::optional<std::string> GetClassName(const std::string& productName,
                                                   const std::string& uiName);
    static std::optional<std::string> GetPrefabName(const std::string& productName,
                                                    const std::string& uiName);
};
