#include "diag/crash/BuglyTools.h"

#include "diag/crash/CrashAgent.h"

void BuglyTools::SetUserId(const std::string& id) {
    CrashAgent::Current().SetUserId(id);
}

void BuglyTools::InitWithAppId(const std::string& appId) {
    CrashAgent::Current().InitWithAppId(appId);
}

void BuglyTools::EnableExceptionHandler() {
    CrashAgent::Current().EnableExceptionHandler();
}

void BuglyTools::ReportException(const std::exception& e, const std::string& message) {
    CrashAgent::Current().ReportException(e, message);
}

void BuglyTools::ReportException(const std::string& name, const std::string& message,
                                 const std::string& stackTrace) {
    CrashAgent::Current().ReportException(name, message, stackTrace);
}

void BuglyTools::SetScene(int sceneId) {
    CrashAgent::Current().SetScene(sceneId);
}

void BuglyTools::AddSceneData(const std::string& key, const std::string& value) {
    CrashAgent::Current().AddSceneData(key, value);
}

void BuglyTools::ConfigDebugMode(bool enable) {
    CrashAgent::Current().ConfigDebugMode(enable);
}

void BuglyTools::ConfigAutoQuitApplication(bool autoQuit) {
    CrashAgent::Current().ConfigAutoQuitApplication(autoQuit);
}

void BuglyTools::ConfigDefault(const std::optional<std::string>& channel,
                               const std::optional<std::string>& version,
                               const std::optional<std::string>& user, std::int64_t delay) {
    CrashAgent::Current().ConfigDefault(channel, version, user, delay);
}

void BuglyTools::DebugLog(const std::string& tag, const std::string& format,
                          const std::vector<engine::NativeArg>& args) {
    CrashAgent::Current().DebugLog(tag, format, args);
}
