#include "boot/ui/UG_UiManager.h"

#include "config/UG_Config.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/ui/Canvas.h"

UG_UiManager::UG_UiManager()
    : m_compressPath{{"Pilotra", "EmbedUIExtractResource"},
                     {"Delvrun", "DelvrunExtractLoading"},
                     {"Reefstorm", "ReefstormExtractLoading"}} {}

engine::CanvasScaler* UG_UiManager::Root() const {
    auto root = m_root.lock();
    return root && root->IsAlive() ? static_cast<engine::CanvasScaler*>(root.get()) : nullptr;
}

void UG_UiManager::Init() {
    if (Root() == nullptr) {
        if (auto canvas = engine::GameObject::Find("Canvas")) {
            if (auto scaler = canvas->GetComponent<engine::CanvasScaler>()) {
                m_root = scaler;
            }
        }
    }
    engine::CanvasScaler* scaler = Root();
    if (scaler == nullptr) {
        engine::Log::Warning("UG_UiManager.Init: no canvas scaler on the object \"Canvas\"");
        return;
    }
    scaler->SetUiScaleMode(engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution(
        {static_cast<float>(UG_Config::Width()), static_cast<float>(UG_Config::Height())});
    if (auto match = Adaptation::MatchForScreen(engine::Screen::Width(), engine::Screen::Height(),
                                                UG_Config::Width(), UG_Config::Height())) {
        scaler->SetMatchWidthOrHeight(*match);
    }
}

UIBase* UG_UiManager::CreateUI(const std::string& uiName) {
    if (auto it = m_uiList.find(uiName); it != m_uiList.end()) {
        if (auto made = it->second.lock(); made && made->IsAlive()) {
            return static_cast<UIBase*>(made.get());
        }
        m_uiList.erase(it);
    }
    auto path = m_compressPath.find(uiName);
    if (path == m_compressPath.end()) {
        return nullptr;
    }
    auto prefab = engine::Resources::Load<engine::GameObjectTemplate>(path->second);
    if (!prefab) {
        return nullptr;
    }
    engine::CanvasScaler* root = Root();
    auto screen = engine::Instantiate(prefab, root != nullptr ? root->GetTransform() : nullptr);
    auto ui = screen->GetComponent<UIBase>();
    if (!ui) {
        engine::Log::ErrorFormat("UG_UiManager.CreateUI: the template {0} has no screen component",
                                 path->second);
        engine::Object::Destroy(screen);
        return nullptr;
    }
    m_uiList[uiName] = ui;
    return ui.get();
}

void UG_UiManager::Destory(const std::string& uiName) {
    auto it = m_uiList.find(uiName);
    if (it == m_uiList.end()) {
        return;
    }
    if (auto made = it->second.lock(); made && made->IsAlive()) {
        engine::Object::Destroy(static_cast<engine::Component*>(made.get())->GetGameObject());
    }
    m_uiList.erase(it);
}
