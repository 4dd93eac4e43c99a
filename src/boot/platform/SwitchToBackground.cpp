#include "boot/platform/SwitchToBackground.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"

void SwitchToBackground::RegisterComponentType() {
    engine::ComponentRegistry::Register<SwitchToBackground>("SwitchToBackground");
}

void SwitchToBackground::Awake() {
    m_stbEvent = STBLuaDelegate();
}

void SwitchToBackground::AddSTBLuaDelegate(const STBLuaDelegate& callback) {
    m_stbEvent = callback;
}

void SwitchToBackground::RemoveSTBLuaDelegate(const STBLuaDelegate& callback) {
    if (m_stbEvent && m_stbEvent == callback) {
        m_stbEvent = STBLuaDelegate();
    }
}

void SwitchToBackground::OnApplicationPause(bool paused) {
    Notify(paused ? "游戏暂停" : "游戏运行", "OnApplicationPause", paused);
}

void SwitchToBackground::OnApplicationFocus(bool focused) {
    Notify(focused ? "游戏切入前台" : "游戏切入后台", "OnApplicationFocus", focused);
}

void SwitchToBackground::OnApplicationQuit() {
    Notify("游戏退出了！！", "OnApplicationQuit", true);
}

void SwitchToBackground::Notify(const char* log, const char* name, bool flag) {
    engine::Log::Info(log);
    if (m_stbEvent) {
        const STBLuaDelegate callback = m_stbEvent;  // the callback may replace itself
        callback(name, flag);
    }
}
