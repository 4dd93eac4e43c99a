#include "boot/game/GameManager.h"

#include "boot/AppOneKeySupport.h"
#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "boot/game/FrameworkManagers.h"
#include "boot/ui/UIReg.h"
#include "diag/Logger.h"
#include "diag/crash/BuglyInit.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "events/UG_EventManager.h"
#include "script/LuaManager.h"
#include "script/Sharper.h"

void GameManager::Awake() {
    VexelCore::Logger::Log("GameManager.Awake");
    if (AppOneKeySupport::BuglyKernoInit) {
        BuglyInit::Init();
    }
    Init();
    UG_EventManager::Instance().AddListener(this, &GameManager::OnLuaStartEvent, -1);
    m_listening = true;
}

void GameManager::Init() {
    nCoreVersion = 0;
    engine::Log::Info(std::string("The AppConst.DebugMode==") +
                      (AppConst::DebugMode ? "True" : "False"));
    VexelCore::Logger::Log("GameManager.Init");
    engine::Object::DontDestroyOnLoad(GetGameObject());
    UIReg::ManualRegProductUI();
    if (AppOneKeySupport::IsPopupEmbedLoggerEB) {
        Sharper::PopupLoggerEB();
    }
    engine::Screen::SetSleepTimeout(engine::Screen::NEVER_SLEEP);
    engine::Application::SetTargetFrameRate(AppConst::GameFrameRate);
}

void GameManager::OnLuaStartEvent(const UG_LuaStartEvent&) {
    if (initialize) {
        return;
    }
    if (auto lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua)) {
        lua->InitStart();
        initialize = true;
    }
}

void GameManager::OnDestroy() {
    engine::Log::Info("~GameManager was destroyed");
    if (m_listening) {
        UG_EventManager::Instance().RemoveListener(this, &GameManager::OnLuaStartEvent, -1);
        m_listening = false;
    }
    AppFacade& facade = AppFacade::Instance();
    if (auto network = facade.GetManager<NetworkManager>(ManagerName::Network)) {
        network->Unload();
    }
    if (auto lua = facade.GetManager<LuaManager>(ManagerName::Lua); lua && !lua->IsClose()) {
        lua->Close();
    }
    engine::Log::Info("~GameManager was destroyedAll");
}
