// SwitchToBackground: hands the application's pause, focus and quit notices to one
// script callback. Scripts install the callback (AddSTBLuaDelegate replaces the one
// stored; RemoveSTBLuaDelegate removes it if it is that one); the component logs every
// notice, with or without a callback, and calls the callback with the notice's name and
// its flag:
//
//   paused          "游戏暂停"          ("OnApplicationPause", true)
//   resumed         "游戏运行"          ("OnApplicationPause", false)
//   focus gained    "游戏切入前台"      ("OnApplicationFocus", true)
//   focus lost      "游戏切入后台"      ("OnApplicationFocus", false)
//   quitting        "游戏退出了！！"    ("OnApplicationQuit", true)
//
// The engine calls it on the frame thread; an error of the callback goes to the engine's
// callback dispatch, which logs it.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"

// A script callback taking a notice's name and its flag.
using STBLuaDelegate = engine::Delegate<void(const std::string&, bool)>;

class SwitchToBackground : public engine::Behaviour {
public:
    // Registers the component type, so that object templates can name it.
    static void RegisterComponentType();

    // Stores `callback` in place of the one stored (an empty one clears it).
    void AddSTBLuaDelegate(const STBLuaDelegate& callback);
    // Clears the stored callback if it equals `callback` (the same Lua function).
    void RemoveSTBLuaDelegate(const STBLuaDelegate& callback);

    const STBLuaDelegate& stbEvent() const { return m_stbEvent; }

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;

private:
    void Notify(const char* log, const char* name, bool flag);

    STBLuaDelegate m_stbEvent;
};
