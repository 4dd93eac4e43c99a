#include "diag/crash/BuglyInit.h"

#include <fmt/format.h>

#include <vector>

#include "boot/AppOneKeySupport.h"
#include "boot/platform/AndroidPlatform.h"
#include "boot/platform/KernoAnswer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/native/SystemInfo.h"

void BuglyInit::Init() {
    engine::Messenger::AddListener("bugly_appChannel",
                                   engine::Messenger::Handler::FromFunction(&_GetAppChannel));
    AndroidPlatform::Instance()->CallJavaActivityFunc(
        "getChannelNo_Kerno",
        std::vector<engine::NativeArg>{std::string("bugly_appChannel"), std::monostate{}});
}

void BuglyInit::_GetAppChannel(const std::string& data) {
    m_channel = platform::AnswerMember(data, "Result", "BuglyInit._GetAppChannel");
    GameBuglyInit(AppOneKeySupport::BuglyAppId);
}

void BuglyInit::GameBuglyInit(const std::string& appId) {
    engine::Log::Info("BuglyInit.GameBuglyInit==" + appId);
    CrashAgent& agent = CrashAgent::Current();
    agent.ConfigDebugMode(false);
    agent.ConfigDefault(m_channel, std::nullopt, std::nullopt, 0);
    agent.ConfigAutoReportLogLevel(CrashAgent::LogSeverity::Error);
    agent.ConfigAutoQuitApplication(false);
    agent.InitWithAppId(appId);
    agent.EnableExceptionHandler();
    agent.SetExtrasHandler(&ReportExtras);
}

CrashAgent::Extras BuglyInit::ReportExtras() {
    using engine::SystemInfo;
    return {
        {"ScreenSolution",
         fmt::format("{0}x{1}", engine::Screen::Width(), engine::Screen::Height())},
        {"deviceModel", SystemInfo::DeviceModel()},
        {"deviceName", SystemInfo::DeviceName()},
        {"deviceType", SystemInfo::DeviceType()},
        {"deviceUId", SystemInfo::DeviceUniqueIdentifier()},
        {"gDId", std::to_string(SystemInfo::GraphicsDeviceID())},
        {"gDName", SystemInfo::GraphicsDeviceName()},
        {"gDVdr", SystemInfo::GraphicsDeviceVendor()},
        {"gDVer", SystemInfo::GraphicsDeviceVersion()},
        {"gDVdrID", std::to_string(SystemInfo::GraphicsDeviceVendorID())},
        {"graphicsMemorySize", std::to_string(SystemInfo::GraphicsMemorySize())},
        {"systemMemorySize", std::to_string(SystemInfo::SystemMemorySize())},
        {"VexelVersion", SystemInfo::EngineVersion()},
    };
}
