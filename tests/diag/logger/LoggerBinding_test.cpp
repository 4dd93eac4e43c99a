#include "diag/lua/LoggerBinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoggerTestSupport.h"
#include "diag/Logger.h"
#include "lua/LuaError.h"
#include "lua/LuaState.h"

namespace {

using VexelCore::Logger;

class LoggerBindingTest : public diag::test::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        state = std::make_unique<lua::LuaState>();
        state->SetErrorReporter([](const std::string&) {});
        top = lua_gettop(state->L());
        RegisterLoggerBinding(state->L());
    }
    void TearDown() override {
        EXPECT_EQ(lua_gettop(state->L()), top);
        state.reset();
        LoggerTest::TearDown();
    }
    std::string Fails(const std::string& chunk) {
        try {
            state->DoString(chunk);
        } catch (const lua::LuaError& e) {
            return e.Message();
        }
        ADD_FAILURE() << chunk << " did not fail";
        return {};
    }

    std::unique_ptr<lua::LuaState> state;
    int top = 0;
};

TEST_F(LoggerBindingTest, ScriptsWriteAndReadLines) {
    state->DoString(R"(
        Logger.Log("debug from lua")
        Logger.LogWarning("warning from lua")
        Logger.LogError("error from lua")
        Logger.Log(nil)
        assert(Logger.LineCount() == 4)
        assert(Logger.GetLine(0):find("][DEBUG] debug from lua", 1, true))
        assert(Logger.GetLine(1):find("][WARNING] warning from lua", 1, true))
        assert(Logger.GetLine(2):find("][ERROR] error from lua", 1, true))
        assert(Logger.GetLine(3):sub(-9) == "][DEBUG] ")
        assert(Logger.GetLine(4) == "")
        assert(Logger.TimeString():match("^%d%d:%d%d:%d%d %d%d%d$"))
    )");
    EXPECT_EQ(Logger::LineCount(), 4);
    EXPECT_EQ(capture->Sink().Count(engine::LogLevel::Info, Logger::GetLine(2)), 1);
    EXPECT_EQ(FileLines(persistent / "error0.log"), std::vector<std::string>{Logger::GetLine(2)});
}

TEST_F(LoggerBindingTest, FieldsAreStaticProperties) {
    state->DoString(R"(
        assert(Logger.lineLimit == 1000 and Logger.limitFlag == true)
        Logger.Log("a")
        local lines = Logger.lines
        assert(#lines == 1 and lines[1] == Logger.GetLine(0))
        lines[#lines + 1] = "written by a script"
        Logger.lines = lines
        Logger.lineLimit = 5
        Logger.limitFlag = false
        assert(Logger.lineLimit == 5 and Logger.limitFlag == false)
    )");
    EXPECT_EQ(Logger::LineCount(), 2);
    EXPECT_EQ(Logger::GetLine(1), "written by a script");
    EXPECT_EQ(Logger::LineLimit(), 5);
    EXPECT_FALSE(Logger::LimitFlag());
}

TEST_F(LoggerBindingTest, OnlyTheScriptFacingMembersAreBound) {
    state->DoString(R"(
        for _, name in ipairs({"MemoryLog", "PersistentLog", "IsWindows", "GetPathFileName",
                               "cleanDebugLog", "cleanWarningLog", "ResetForTesting"}) do
            assert(Logger[name] == nil, name)
        end
        for _, name in ipairs({"Log", "LogWarning", "LogError", "LineCount", "GetLine",
                               "TimeString"}) do
            assert(type(Logger[name]) == "function", name)
        end
    )");
}

TEST_F(LoggerBindingTest, ErrorsBecomeLuaErrors) {
    EXPECT_NE(Fails("Logger.GetLine(-1)").find("Logger.GetLine: index must not be negative"),
              std::string::npos);
    EXPECT_NE(Fails("Logger.lineLimit = -3").find("must not be negative"), std::string::npos);
    EXPECT_NE(Fails("Logger.Log({})").find("string expected, got table"), std::string::npos);
    engine::Application::SetPersistentDataPath((dir / "missing").string());
    EXPECT_NE(Fails("Logger.LogError('x')").find("cannot open " + (dir / "missing").string()),
              std::string::npos);
}

}  // namespace
