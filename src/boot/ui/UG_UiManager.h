// UG_UiManager: makes the shell's own screens from templates of the built-in resources
// and fits the main canvas ("Canvas") to the screen.
//
// Init scales the canvas with the screen size for the configured design resolution
// (UG_Config Width x Height), matching the height on screens wider than the design.
// CreateUI makes the screen registered for a product (its template under the canvas) once
// and answers it again later; Destory destroys it. Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "boot/ui/Adaptation.h"
#include "boot/ui/UIBase.h"
#include "events/UG_Singleton.h"

namespace engine {
class CanvasScaler;
class Object;
}  // namespace engine

class UG_UiManager {
public:
    static UG_UiManager& Instance() { return UG_Singleton<UG_UiManager>::Instance(); }
    UG_UiManager();

    // Product name -> template path.
    std::map<std::string, std::string> m_compressPath;
    AdaptationType type = AdaptationType::Reefstorm;

    void Init();
    // The screen of `uiName` (made now, or the one made before), or null when the product
    // has no template or the template does not exist.
    UIBase* CreateUI(const std::string& uiName);
    void Destory(const std::string& uiName);

    engine::CanvasScaler* Root() const;

private:
    std::weak_ptr<engine::Object> m_root;
    std::map<std::string, std::weak_ptr<engine::Object>> m_uiList;
};
