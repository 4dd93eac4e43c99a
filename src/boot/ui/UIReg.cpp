#include "boot/ui/UIReg.h"

#include "engine/core/Errors.h"

void UIReg::ManualRegProductUI() {
    for (const char* product : {"Pilotra", "Delvrun", "Reefstorm", "Turrimax"}) {
        if (dict.count(std::string(product) + ".Extract") != 0) {
            continue;
        }
        static const std::map<std::string, std::string> screens = {
            {"Pilotra", "EmbedUIExtractResource"},
            {"Delvrun", "DelvrunExtractLoading"},
            {"Reefstorm", "ReefstormExtractLoading"},
            {"Turrimax", "TurrimaxExtractLoading"},
        };
        const std::string& name = screens.at(product);
        Reg(product, "Extract", name, name);
    }
}

void UIReg::Reg(const std::string& productName, const std::string& uiName,
                const std::string& className, const std::string& prefabName) {
    const std::string key = productName + "." + uiName;
    if (!dict.emplace(key, UIRegInfo{uiName, className, prefabName}).second) {
        throw engine::ArgumentError("UIReg.Reg: '" + key + "' is registered already");
    }
}

std::optional<std::string> UIReg::GetClassName(const std::string& productName,
                                               const std::string& uiName) {
    auto it = dict.find(productName + "." + uiName);
    return it == dict.end() ? std::nullopt : std::optional<std::string>(it->second.className);
}

std::optional<std::string> UIReg::GetPrefabName(const std::string& productName,
                                                const std::string& uiName) {
    auto it = dict.find(productName + "." + uiName);
    return it == dict.end() ? std::nullopt : std::optional<std::string>(it->second.prefabName);
}
