#include "boot/game/StartUpCommand.h"

#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "boot/framework/View.h"
#include "boot/game/FrameworkManagers.h"
#include "boot/game/GameManager.h"
#include "engine/core/GameObject.h"
#include "script/LuaManager.h"
#include "script/ResourceManager.h"
#include "script/SoundManager.h"
#include "script/Util.h"

void StartUpCommand::Register() {
    AppFacade::Instance().RegisterCommand<StartUpCommand>(NotiConst::START_UP);
}

void StartUpCommand::Execute(const std::any&) {
    if (!Util::CheckEnvironment()) {
        return;
    }
    if (auto generator = engine::GameObject::Find("GlobalGenerator")) {
        generator->AddComponent<AppView>();
    }
    AppFacade& facade = AppFacade::Instance();
    facade.RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
    facade.AddManager<LuaManager>(ManagerName::Lua);
    facade.AddManager<PanelManager>(ManagerName::Panel);
    facade.AddManager<SoundManager>(ManagerName::Sound);
    facade.AddManager<TimerManager>(ManagerName::Timer);
    facade.AddManager<NetworkManager>(ManagerName::Network);
    facade.AddManager<ResourceManager>(ManagerName::Resource);
    facade.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
    facade.AddManager<GameManager>(ManagerName::Game);
}

void SocketCommand::Execute(const std::any& message) {
    const auto* body = std::any_cast<Body>(&message);
    if (body == nullptr) {
        return;
    }
    const std::string bytes(body->second.begin(), body->second.end());
    Util::CallMethod("Network", "OnSocket", {lua::Any(body->first), lua::Any(bytes)});
}
