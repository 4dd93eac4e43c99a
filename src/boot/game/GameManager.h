// GameManager: the last manager the framework start-up creates. It sets the
// application-wide settings (frame rate, screen sleep, the product screens, the log
// console's button when the build profile asks for it, the crash-report bridge) and, on
// the first UG_LuaStartEvent, starts the Lua host ("LuaManager") exactly once. When it is
// destroyed it closes the Lua host.
//
// Created by the framework start-up on the facade's manager object; frame thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boot/framework/Manager.h"
#include "events/UG_Events.h"

class GameManager : public Manager {
public:
    // The Lua host has been started (process-wide).
    static inline bool initialize = false;
    std::vector<std::string> downloadFiles;
    std::int32_t nCoreVersion = 0;

    void OnLuaStartEvent(const UG_LuaStartEvent& e);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void Init();
    bool m_listening = false;
};
