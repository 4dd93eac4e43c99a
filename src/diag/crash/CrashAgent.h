// CrashAgent: the crash-report service's agent as the shell reaches it — set up once at
// start by BuglyInit, driven by the scripts through BuglyTools. It reports exceptions
// (and, on a device, error-level log entries and crashes) with the configured channel,
// user, scene and the extras its handler adds to every report.
//
// One implementation is installed per process, as for engine::NativeSide: a device build
// would bridge to the service's native agent; the headless host keeps DesktopCrashAgent,
// which records every call so that tests see what would have been reported. Until
// something else is installed, Current() answers a DesktopCrashAgent. Frame thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/native/NativeSide.h"

class CrashAgent {
public:
    // Levels of log entries, for the automatic reports.
    enum class LogSeverity { Log, Warning, Assert, Error, Exception };
    // Extra values a report carries, by name.
    using Extras = std::map<std::string, std::string>;
    // Makes the extras of one report; called when a report is made.
    using ExtrasHandler = std::function<Extras()>;

    virtual ~CrashAgent() = default;

    virtual void SetUserId(const std::string& id) = 0;
    virtual void InitWithAppId(const std::string& appId) = 0;
    virtual void EnableExceptionHandler() = 0;
    // Reports a caught exception with a message of the caller's.
    virtual void ReportException(const std::exception& e, const std::string& message) = 0;
    // Reports an error by name, message and stack trace.
    virtual void ReportException(const std::string& name, const std::string& message,
                                 const std::string& stackTrace) = 0;
    virtual void SetScene(int sceneId) = 0;
    virtual void AddSceneData(const std::string& key, const std::string& value) = 0;
    virtual void ConfigDebugMode(bool enable) = 0;
    // Whether the application quits after a report.
    virtual void ConfigAutoQuitApplication(bool autoQuit) = 0;
    // The channel, version and user of every report (absent: the agent's own) and the
    // delay, in milliseconds, before the agent starts.
    virtual void ConfigDefault(const std::optional<std::string>& channel,
                               const std::optional<std::string>& version,
                               const std::optional<std::string>& user, std::int64_t delay) = 0;
    // A log line of the service's own log: `format` with `args`, under `tag`.
    virtual void DebugLog(const std::string& tag, const std::string& format,
                          const std::vector<engine::NativeArg>& args) = 0;
    // Log entries at `level` and above are reported automatically.
    virtual void ConfigAutoReportLogLevel(LogSeverity level) = 0;
    virtual void SetExtrasHandler(ExtrasHandler handler) = 0;

    // The installed agent.
    static CrashAgent& Current();
    // Installs `agent` (null reinstalls a fresh DesktopCrashAgent); answers the previous.
    static std::unique_ptr<CrashAgent> Install(std::unique_ptr<CrashAgent> agent);

    static const char* SeverityName(LogSeverity level);
};
