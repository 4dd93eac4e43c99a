#include "diag/crash/DesktopCrashAgent.h"

#include <utility>

#include "engine/core/Application.h"
#include "engine/core/GuardedCall.h"

namespace {

std::unique_ptr<CrashAgent>& Installed() {
    static std::unique_ptr<CrashAgent> agent = std::make_unique<DesktopCrashAgent>();
    return agent;
}

engine::NativeArg Text(const std::optional<std::string>& value) {
    if (!value) {
        return std::monostate{};
    }
    return *value;
}

}  // namespace

CrashAgent& CrashAgent::Current() {
    return *Installed();
}

std::unique_ptr<CrashAgent> CrashAgent::Install(std::unique_ptr<CrashAgent> agent) {
    std::unique_ptr<CrashAgent> previous = std::move(Installed());
    Installed() = agent ? std::move(agent) : std::make_unique<DesktopCrashAgent>();
    return previous;
}

const char* CrashAgent::SeverityName(LogSeverity level) {
    switch (level) {
        case LogSeverity::Log:
            return "Log";
        case LogSeverity::Warning:
            return "Warning";
        case LogSeverity::Assert:
            return "Assert";
        case LogSeverity::Error:
            return "Error";
        case LogSeverity::Exception:
            return "Exception";
    }
    return "Unknown";
}

void DesktopCrashAgent::SetUserId(const std::string& id) {
    m_calls.push_back({"SetUserId", {id}});
    m_userId = id;
}

void DesktopCrashAgent::InitWithAppId(const std::string& appId) {
    m_calls.push_back({"InitWithAppId", {appId}});
    m_appId = appId;
}

void DesktopCrashAgent::EnableExceptionHandler() {
    m_calls.push_back({"EnableExceptionHandler", {}});
    m_exceptionHandler = true;
}

void DesktopCrashAgent::ReportException(const std::exception& e, const std::string& message) {
    m_calls.push_back({"ReportException", {std::string(e.what()), message}});
    MakeReport(e.what(), message, std::string());
}

void DesktopCrashAgent::ReportException(const std::string& name, const std::string& message,
                                        const std::string& stackTrace) {
    m_calls.push_back({"ReportException", {name, message, stackTrace}});
    MakeReport(name, message, stackTrace);
}

void DesktopCrashAgent::SetScene(int sceneId) {
    m_calls.push_back({"SetScene", {static_cast<std::int64_t>(sceneId)}});
    m_sceneId = sceneId;
}

void DesktopCrashAgent::AddSceneData(const std::string& key, const std::string& value) {
    m_calls.push_back({"AddSceneData", {key, value}});
    m_sceneData[key] = value;
}

void DesktopCrashAgent::ConfigDebugMode(bool enable) {
    m_calls.push_back({"ConfigDebugMode", {enable}});
    m_debugMode = enable;
}

void DesktopCrashAgent::ConfigAutoQuitApplication(bool autoQuit) {
    m_calls.push_back({"ConfigAutoQuitApplication", {autoQuit}});
    m_autoQuit = autoQuit;
}

void DesktopCrashAgent::ConfigDefault(const std::optional<std::string>& channel,
                                      const std::optional<std::string>& version,
                                      const std::optional<std::string>& user, std::int64_t delay) {
    m_calls.push_back({"ConfigDefault", {Text(channel), Text(version), Text(user), delay}});
    m_channel = channel;
    m_version = version;
    m_user = user;
    m_delay = delay;
}

void DesktopCrashAgent::DebugLog(const std::string& tag, const std::string& format,
                                 const std::vector<engine::NativeArg>& args) {
    Record record{"DebugLog", {tag, format}};
    record.args.insert(record.args.end(), args.begin(), args.end());
    m_calls.push_back(std::move(record));
}

void DesktopCrashAgent::ConfigAutoReportLogLevel(LogSeverity level) {
    m_calls.push_back({"ConfigAutoReportLogLevel", {std::string(SeverityName(level))}});
    m_autoReportLevel = level;
}

void DesktopCrashAgent::SetExtrasHandler(ExtrasHandler handler) {
    m_calls.push_back({"SetExtrasHandler", {}});
    m_extrasHandler = std::move(handler);
}

std::vector<std::string> DesktopCrashAgent::Operations() const {
    std::vector<std::string> out;
    out.reserve(m_calls.size());
    for (const Record& r : m_calls) {
        out.push_back(r.operation);
    }
    return out;
}

CrashAgent::Extras DesktopCrashAgent::CurrentExtras() const {
    Extras extras;
    if (m_extrasHandler) {
        // A failing handler costs the report its extras, not the report.
        engine::GuardedCall("extras handler of the crash-report agent",
                            [&] { extras = m_extrasHandler(); });
    }
    return extras;
}

void DesktopCrashAgent::MakeReport(std::string name, std::string message, std::string stackTrace) {
    if (!m_appId) {
        return;
    }
    Report report;
    report.name = std::move(name);
    report.message = std::move(message);
    report.stackTrace = std::move(stackTrace);
    report.userId = m_userId ? m_userId : m_user;
    report.sceneId = m_sceneId;
    report.sceneData = m_sceneData;
    report.extras = CurrentExtras();
    m_reports.push_back(std::move(report));
    if (m_autoQuit) {
        engine::Application::Quit();
    }
}
