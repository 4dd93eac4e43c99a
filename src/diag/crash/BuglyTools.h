// BuglyTools: the scripts' way to the crash-report agent. Every operation passes its
// arguments unchanged to the operation of the same name of the installed agent
// (CrashAgent::Current()). Frame thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/native/NativeSide.h"

class BuglyTools {
public:
    BuglyTools() = delete;

    static void SetUserId(const std::string& id);
    static void InitWithAppId(const std::string& appId);
    static void EnableExceptionHandler();
    static void ReportException(const std::exception& e, const std::string& message);
    static void ReportException(const std::string& name, const std::string& message,
                                const std::string& stackTrace);
    static void SetScene(int sceneId);
    static void AddSceneData(const std::string& key, const std::string& value);
    static void ConfigDebugMode(bool enable);
    // Sets the agent's flag to quit the application after a report.
    static void ConfigAutoQuitApplication(bool autoQuit);
    static void ConfigDefault(const std::optional<std::string>& channel,
                              const std::optional<std::string>& version,
                              const std::optional<std::string>& user, std::int64_t delay);
    static void DebugLog(const std::string& tag, const std::string& format,
                         const std::vector<engine::NativeArg>& args);
};
