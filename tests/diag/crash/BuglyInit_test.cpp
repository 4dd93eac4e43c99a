#include "diag/crash/BuglyInit.h"

#include "CrashFixture.h"
#include "engine/core/Messenger.h"
#include "engine/native/DesktopAnswers.h"
#include "engine/native/SystemInfo.h"

namespace crash_test {
namespace {

using BuglyInitTest = CrashTest;
using Texts = std::vector<std::string>;

TEST_F(BuglyInitTest, InitAsksForTheChannelAndSetsTheAgentUpWhenItArrives) {
    AppOneKeySupport::BuglyAppId = "app-42";
    BuglyInit::Init();
    EXPECT_EQ(engine::Messenger::ListenerCount("bugly_appChannel"), 1);
    const auto asks = m_native->CallsOf("getChannelNo_Kerno");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].target, engine::NativeSide::Target::Activity);
    ASSERT_EQ(asks[0].args.size(), 2u);
    EXPECT_EQ(asks[0].args[0], engine::NativeArg(std::string("bugly_appChannel")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(asks[0].args[1]));
    EXPECT_TRUE(m_agent->Calls().empty()) << "nothing before the native side answers";

    Frames(1);
    EXPECT_EQ(BuglyInit::m_channel, engine::DesktopAnswers::DEFAULT_CHANNEL);
    EXPECT_EQ(AgentCalls(),
              (Texts{"ConfigDebugMode(false)", "ConfigDefault(desktop, null, null, 0)",
                     "ConfigAutoReportLogLevel(Error)", "ConfigAutoQuitApplication(false)",
                     "InitWithAppId(app-42)", "EnableExceptionHandler()", "SetExtrasHandler()"}));
    EXPECT_EQ(Log().Count(engine::LogLevel::Info, "BuglyInit.GameBuglyInit==app-42"), 1);
    EXPECT_TRUE(m_agent->ExceptionHandlerEnabled());
    EXPECT_EQ(m_agent->AppId(), std::optional<std::string>("app-42"));
}

TEST_F(BuglyInitTest, TheChannelComesFromTheNativeFilesAnswerAfterItsDelay) {
    m_native->SetAnswers(engine::DesktopAnswers::FromText(
        R"({"answers": {"getChannelNo_Kerno": {
             "answer": {"EventName": "$1", "Result": "store-7"}, "delay": {"frames": 2}}}})",
        engine::RuntimePlatform::Android, "native.json"));
    BuglyInit::Init();
    Frames(2);
    EXPECT_TRUE(m_agent->Calls().empty());
    Frames(1);
    EXPECT_EQ(BuglyInit::m_channel, "store-7");
    EXPECT_EQ(m_agent->Channel(), std::optional<std::string>("store-7"));
}

TEST_F(BuglyInitTest, WithoutAnAnswerTheAgentIsNeverInitialised) {
    m_native->SetAnswers(engine::DesktopAnswers::FromText(
        R"({"answers": {"getChannelNo_Kerno": {"delay": "never"}}})",
        engine::RuntimePlatform::Android, "native.json"));
    BuglyInit::Init();
    Frames(30);
    EXPECT_TRUE(m_agent->Calls().empty());
    EXPECT_FALSE(m_agent->AppId().has_value());
}

TEST_F(BuglyInitTest, WithoutAnActivityNothingIsAsked) {
    m_native->SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    BuglyInit::Init();
    Frames(3);
    EXPECT_TRUE(m_native->Calls().empty());
    EXPECT_TRUE(m_agent->Calls().empty());
}

TEST_F(BuglyInitTest, AMalformedChannelAnswerChangesNothing) {
    BuglyInit::m_channel = "earlier";
    for (const char* answer : {"not json", "[]", R"({"EventName":"bugly_appChannel"})",
                               R"({"EventName":"bugly_appChannel","Result":12})"}) {
        SCOPED_TRACE(answer);
        Log().Clear();
        engine::Messenger::AddListener("bugly_appChannel", engine::Messenger::Handler::FromFunction(
                                                               &BuglyInit::_GetAppChannel));
        engine::Messenger::Broadcast("bugly_appChannel", answer);
        engine::Messenger::Clear();
        EXPECT_EQ(BuglyInit::m_channel, "earlier");
        EXPECT_TRUE(m_agent->Calls().empty());
        EXPECT_TRUE(Log().Contains("BuglyInit._GetAppChannel: the ")) << "the messenger logs it";
    }
}

TEST_F(BuglyInitTest, EveryReportCarriesTheDeviceExtras) {
    engine::Screen::SetSize(1280, 720);
    BuglyInit::m_channel = "c";
    BuglyInit::GameBuglyInit("id");
    m_agent->ReportException("LuaError", "boom", "stack");
    ASSERT_EQ(m_agent->Reports().size(), 1u);
    const CrashAgent::Extras& extras = m_agent->Reports()[0].extras;
    Texts names;
    for (const auto& [name, value] : extras) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (Texts{"ScreenSolution", "VexelVersion", "deviceModel", "deviceName",
                            "deviceType", "deviceUId", "gDId", "gDName", "gDVdr", "gDVdrID",
                            "gDVer", "graphicsMemorySize", "systemMemorySize"}));
    EXPECT_EQ(extras.at("ScreenSolution"), "1280x720");
    EXPECT_EQ(extras.at("deviceType"), "Handheld");
    EXPECT_EQ(extras.at("VexelVersion"), engine::SystemInfo::EngineVersion());
    EXPECT_EQ(extras.at("systemMemorySize"),
              std::to_string(engine::SystemInfo::SystemMemorySize()));
    EXPECT_FALSE(extras.at("deviceUId").empty());
    EXPECT_FALSE(extras.at("deviceModel").empty());
    engine::Screen::SetSize(800, 600);
    EXPECT_EQ(m_agent->CurrentExtras().at("ScreenSolution"), "800x600")
        << "the extras are made for each report";
}

}  // namespace
}  // namespace crash_test
