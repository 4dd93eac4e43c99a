#include "diag/crash/BuglyTools.h"

#include <functional>
#include <stdexcept>

#include "CrashFixture.h"
#include "engine/core/Errors.h"

namespace crash_test {
namespace {

using BuglyToolsTest = CrashTest;
using Texts = std::vector<std::string>;

TEST_F(BuglyToolsTest, EveryOperationPassesItsArgumentsToTheAgent) {
    struct Case {
        std::function<void()> call;
        const char* recorded;
    };
    const std::vector<Case> cases = {
        {[] { BuglyTools::SetUserId("player-1"); }, "SetUserId(player-1)"},
        {[] { BuglyTools::InitWithAppId("app"); }, "InitWithAppId(app)"},
        {[] { BuglyTools::EnableExceptionHandler(); }, "EnableExceptionHandler()"},
        {[] { BuglyTools::ReportException(std::runtime_error("bad state"), "while loading"); },
         "ReportException(bad state, while loading)"},
        {[] { BuglyTools::ReportException("LuaError", "nil value", "main.lua:3"); },
         "ReportException(LuaError, nil value, main.lua:3)"},
        {[] { BuglyTools::SetScene(12); }, "SetScene(12)"},
        {[] { BuglyTools::AddSceneData("level", "3"); }, "AddSceneData(level, 3)"},
        {[] { BuglyTools::ConfigDebugMode(true); }, "ConfigDebugMode(true)"},
        {[] { BuglyTools::ConfigAutoQuitApplication(false); }, "ConfigAutoQuitApplication(false)"},
        {[] { BuglyTools::ConfigDefault("ch", std::nullopt, "u", 5000000000LL); },
         "ConfigDefault(ch, null, u, 5000000000)"},
        {[] {
             BuglyTools::DebugLog("net", "{0} of {1}", {std::int64_t{3}, 4.5, true});
         },
         "DebugLog(net, {0} of {1}, 3, 4.5, true)"},
    };
    Texts expected;
    for (const Case& c : cases) {
        c.call();
        expected.push_back(c.recorded);
    }
    EXPECT_EQ(AgentCalls(), expected);
    EXPECT_EQ(m_agent->Delay(), 5000000000LL);
    EXPECT_FALSE(m_agent->Version().has_value());
}

TEST_F(BuglyToolsTest, ReportsAreMadeOnlyOnceTheAgentIsInitialised) {
    BuglyTools::ReportException("early", "before init", "");
    EXPECT_TRUE(m_agent->Reports().empty());
    EXPECT_EQ(m_agent->Calls().size(), 1u) << "the call is recorded all the same";

    BuglyTools::InitWithAppId("app");
    BuglyTools::SetUserId("p1");
    BuglyTools::SetScene(4);
    BuglyTools::AddSceneData("room", "blue");
    BuglyTools::ReportException(engine::ArgumentError("bad argument"), "in shop");
    ASSERT_EQ(m_agent->Reports().size(), 1u);
    const auto& report = m_agent->Reports()[0];
    EXPECT_EQ(report.name, "bad argument");
    EXPECT_EQ(report.message, "in shop");
    EXPECT_EQ(report.userId, std::optional<std::string>("p1"));
    EXPECT_EQ(report.sceneId, 4);
    EXPECT_EQ(report.sceneData.at("room"), "blue");
    EXPECT_TRUE(report.extras.empty()) << "no extras handler installed";
    EXPECT_FALSE(engine::Application::IsQuitting());
}

TEST_F(BuglyToolsTest, AnAgentSetToQuitAfterAReportAsksTheEngineToQuit) {
    BuglyTools::InitWithAppId("app");
    BuglyTools::ConfigAutoQuitApplication(true);
    BuglyTools::ReportException("fatal", "m", "s");
    EXPECT_TRUE(engine::Application::IsQuitting());
}

TEST_F(BuglyToolsTest, AFailingExtrasHandlerCostsOnlyTheExtras) {
    BuglyTools::InitWithAppId("app");
    m_agent->SetExtrasHandler([]() -> CrashAgent::Extras { throw std::runtime_error("no GPU"); });
    BuglyTools::ReportException("e", "m", "s");
    ASSERT_EQ(m_agent->Reports().size(), 1u);
    EXPECT_TRUE(m_agent->Reports()[0].extras.empty());
    EXPECT_TRUE(Log().Contains("extras handler of the crash-report agent failed: no GPU"));
}

}  // namespace
}  // namespace crash_test
