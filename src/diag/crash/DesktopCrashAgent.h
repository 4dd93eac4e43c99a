// DesktopCrashAgent: the crash-report agent of the headless host. It records every call
// in order (the operation's name and its arguments as native values) and keeps what the
// calls configured. Once initialised (InitWithAppId), each ReportException makes a
// report — the error, the configured user, scene and scene data, and the extras of the
// handler — and, when the agent is configured to quit after a report, asks the engine to
// quit. Before that, reports are recorded as calls only. Error-level log entries are not
// reported on the desktop (the engine log has its own sinks). Frame thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag/crash/CrashAgent.h"

class DesktopCrashAgent : public CrashAgent {
public:
    struct Record {
        std::string operation;
        std::vector<engine::NativeArg> args;
    };
    struct Report {
        std::string name;
        std::string message;
        std::string stackTrace;
        std::optional<std::string> userId;
        int sceneId = 0;
        std::map<std::string, std::string> sceneData;
        Extras extras;
    };

    void SetUserId(const std::string& id) override;
    void InitWithAppId(const std::string& appId) override;
    void EnableExceptionHandler() override;
    void ReportException(const std::exception& e, const std::string& message) override;
    void ReportException(const std::string& name, const std::string& message,
                         const std::string& stackTrace) override;
    void SetScene(int sceneId) override;
    void AddSceneData(const std::string& key, const std::string& value) override;
    void ConfigDebugMode(bool enable) override;
    void ConfigAutoQuitApplication(bool autoQuit) override;
    void ConfigDefault(const std::optional<std::string>& channel,
                       const std::optional<std::string>& version,
                       const std::optional<std::string>& user, std::int64_t delay) override;
    void DebugLog(const std::string& tag, const std::string& format,
                  const std::vector<engine::NativeArg>& args) override;
    void ConfigAutoReportLogLevel(LogSeverity level) override;
    void SetExtrasHandler(ExtrasHandler handler) override;

    const std::vector<Record>& Calls() const { return m_calls; }
    // The names of the operations called, in order.
    std::vector<std::string> Operations() const;
    const std::vector<Report>& Reports() const { return m_reports; }

    // What the calls configured.
    const std::optional<std::string>& AppId() const { return m_appId; }
    bool ExceptionHandlerEnabled() const { return m_exceptionHandler; }
    bool DebugMode() const { return m_debugMode; }
    bool AutoQuit() const { return m_autoQuit; }
    const std::optional<std::string>& Channel() const { return m_channel; }
    const std::optional<std::string>& Version() const { return m_version; }
    const std::optional<std::string>& User() const { return m_user; }
    std::int64_t Delay() const { return m_delay; }
    std::optional<LogSeverity> AutoReportLevel() const { return m_autoReportLevel; }
    bool HasExtrasHandler() const { return static_cast<bool>(m_extrasHandler); }
    // The extras a report made now would carry (empty without a handler).
    Extras CurrentExtras() const;

private:
    void MakeReport(std::string name, std::string message, std::string stackTrace);

    std::vector<Record> m_calls;
    std::vector<Report> m_reports;
    std::optional<std::string> m_appId;
    bool m_exceptionHandler = false;
    bool m_debugMode = false;
    bool m_autoQuit = false;
    std::optional<std::string> m_channel;
    std::optional<std::string> m_version;
    std::optional<std::string> m_user;
    std::int64_t m_delay = 0;
    std::optional<LogSeverity> m_autoReportLevel;
    ExtrasHandler m_extrasHandler;
    std::optional<std::string> m_userId;
    int m_sceneId = 0;
    std::map<std::string, std::string> m_sceneData;
};
