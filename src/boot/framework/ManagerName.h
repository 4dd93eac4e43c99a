// ManagerName and NotiConst: the names the framework registers its managers and
// commands under. Scripts reach the managers by these names through the facade.
#pragma once

#include <string>

class ManagerName {
public:
    static inline const std::string Lua = "LuaManager";
    static inline const std::string Game = "GameManager";
    static inline const std::string Timer = "TimeManager";
    static inline const std::string Sound = "SoundManager";
    static inline const std::string Panel = "PanelManager";
    static inline const std::string Network = "NetworkManager";
    static inline const std::string Resource = "ResourceManager";
    static inline const std::string Thread = "ThreadManager";
    static inline const std::string ObjectPool = "ObjectPoolManager";
};

class NotiConst {
public:
    static inline const std::string START_UP = "StartUp";
    static inline const std::string DISPATCH_MESSAGE = "DispatchMessage";
    static inline const std::string UPDATE_MESSAGE = "UpdateMessage";
    static inline const std::string UPDATE_EXTRACT = "UpdateExtract";
    static inline const std::string UPDATE_DOWNLOAD = "UpdateDownload";
    static inline const std::string UPDATE_PROGRESS = "UpdateProgress";
};
