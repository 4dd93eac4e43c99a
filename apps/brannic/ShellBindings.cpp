#include "ShellBindings.h"

#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "boot/game/StartUpCommand.h"
#include "boot/lua/UiManagerBinding.h"
#include "boot/platform/lua/PlatformBinding.h"
#include "config/lua/ConfigBinding.h"
#include "diag/crash/lua/CrashBinding.h"
#include "diag/lua/LoggerBinding.h"
#include "events/lua/EventsBinding.h"
#include "lua/EngineWorldBinding.h"
#include "net/lua/HttpBinding.h"
#include "net/lua/NetAesBinding.h"
#include "net/lua/NetBinding.h"
#include "package/lua/PackageBinding.h"
#include "script/LuaManager.h"
#include "script/lua/PoolsBinding.h"
#include "script/lua/ResourceBinding.h"
#include "script/lua/ScriptBinding.h"
#include "ui/misc/lua/MiscBinding.h"
#include "ui/timer/lua/TimerBinding.h"
#include "update/lua/UpdateBinding.h"

void InstallShellBindings() {
    LuaManager::ClearBindingRegistrars();
    LuaManager::AddBindingRegistrar(&RegisterEventsBinding);
    LuaManager::AddBindingRegistrar(&RegisterPoolsBinding);
    LuaManager::AddBindingRegistrar(&RegisterLoggerBinding);
    LuaManager::AddBindingRegistrar(&RegisterAesBinding);
    LuaManager::AddBindingRegistrar(&RegisterScriptBinding);
    LuaManager::AddBindingRegistrar(&RegisterResourceBinding);
    LuaManager::AddBindingRegistrar(&RegisterConfigBinding);
    LuaManager::AddBindingRegistrar(&RegisterUpdateBinding);
    LuaManager::AddBindingRegistrar(&RegisterPackageBinding);
    LuaManager::AddBindingRegistrar(&RegisterPlatformBinding);
    LuaManager::AddBindingRegistrar(&RegisterCrashBinding);
    LuaManager::AddBindingRegistrar(&RegisterTimerBinding);
    LuaManager::AddBindingRegistrar(&RegisterNetBinding);
    LuaManager::AddBindingRegistrar(&RegisterUiManagerBinding);
    LuaManager::AddBindingRegistrar(&RegisterHttpBinding);
    LuaManager::AddBindingRegistrar(&lua::RegisterEngineWorldBinding);
    LuaManager::AddBindingRegistrar(&RegisterMiscBinding);
    // Socket frames and notices reach Network.OnSocket through this command, as after the
    // framework start-up.
    AppFacade::Instance().RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
}
