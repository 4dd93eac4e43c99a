#include "boot/platform/SwitchToBackground.h"

#include <signal.h>

#include "PlatformFixture.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/native/AppNotices.h"
#include "engine/native/HostSignals.h"

namespace platform_test {
namespace {

using Calls = std::vector<std::string>;

// A C++ callback that keeps what it was called with, under its own identity.
struct Callback {
    std::string name;
    Calls* calls;
    STBLuaDelegate Delegate() {
        return STBLuaDelegate::Make(this, &name, [this](const std::string& notice, bool flag) {
            calls->push_back(name + ":" + notice + "=" + (flag ? "true" : "false"));
        });
    }
};

class SwitchToBackgroundTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        stb = engine::GameObject::Create("GameManager")->AddComponent<SwitchToBackground>();
    }
    std::shared_ptr<SwitchToBackground> stb;
    Calls calls;
    Callback a{"a", &calls};
    Callback b{"b", &calls};
};

TEST_F(SwitchToBackgroundTest, EveryNoticeIsLoggedAndReachesTheCallback) {
    struct Case {
        void (*send)();
        const char* log;
        const char* call;
    };
    const std::vector<Case> cases = {
        {&engine::AppNotices::Pause, "游戏暂停", "a:OnApplicationPause=true"},
        {&engine::AppNotices::Resume, "游戏运行", "a:OnApplicationPause=false"},
        {&engine::AppNotices::GainFocus, "游戏切入前台", "a:OnApplicationFocus=true"},
        {&engine::AppNotices::LoseFocus, "游戏切入后台", "a:OnApplicationFocus=false"},
    };
    stb->AddSTBLuaDelegate(a.Delegate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        calls.clear();
        Log().Clear();
        c.send();
        EXPECT_EQ(LogLines(), (Calls{std::string("info: ") + c.log}));
        EXPECT_EQ(calls, (Calls{c.call}));
    }
    calls.clear();
    Log().Clear();
    engine::AppNotices::Quit();
    Frames(1);
    EXPECT_EQ(LogLines(), (Calls{"info: 游戏退出了！！"}));
    EXPECT_EQ(calls, (Calls{"a:OnApplicationQuit=true"}));
}

TEST_F(SwitchToBackgroundTest, AddingReplacesTheCallbackAndRemovingTakesOnlyTheStoredOne) {
    stb->AddSTBLuaDelegate(a.Delegate());
    stb->AddSTBLuaDelegate(b.Delegate());
    engine::AppNotices::Pause();
    EXPECT_EQ(calls, (Calls{"b:OnApplicationPause=true"}));

    stb->RemoveSTBLuaDelegate(a.Delegate());  // not the stored one
    engine::AppNotices::Resume();
    EXPECT_EQ(calls, (Calls{"b:OnApplicationPause=true", "b:OnApplicationPause=false"}));

    stb->RemoveSTBLuaDelegate(b.Delegate());  // an equal delegate removes it
    EXPECT_FALSE(stb->stbEvent());
    Log().Clear();
    engine::AppNotices::Pause();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(LogLines(), (Calls{"info: 游戏暂停"}));
}

TEST_F(SwitchToBackgroundTest, AFocusLossWithoutCallbackOnlyLogs) {
    engine::AppNotices::LoseFocus();
    EXPECT_EQ(LogLines(), (Calls{"info: 游戏切入后台"}));
    EXPECT_TRUE(calls.empty());
}

TEST_F(SwitchToBackgroundTest, TheHostsSignalsReachTheCallbackInThePhonesOrder) {
    stb->AddSTBLuaDelegate(a.Delegate());
    engine::HostSignals::Install({/*stopWhenSuspended=*/false});
    raise(SIGTSTP);
    Frames(1);
    raise(SIGCONT);
    Frames(1);
    engine::HostSignals::Uninstall();
    EXPECT_EQ(calls, (Calls{"a:OnApplicationFocus=false", "a:OnApplicationPause=true",
                            "a:OnApplicationPause=false", "a:OnApplicationFocus=true"}));
    Calls notices;
    for (const auto& line : LogLines()) {
        if (line.rfind("info: 游戏", 0) == 0) {
            notices.push_back(line);
        }
    }
    EXPECT_EQ(notices, (Calls{"info: 游戏切入后台", "info: 游戏暂停", "info: 游戏运行",
                              "info: 游戏切入前台"}));
}

TEST_F(SwitchToBackgroundTest, ACallbackErrorGoesToTheEnginesDispatch) {
    stb->AddSTBLuaDelegate(STBLuaDelegate::Make(
        this, &calls, [](const std::string&, bool) { throw std::runtime_error("script broke"); }));
    auto other = engine::GameObject::Create("Other")->AddComponent<SwitchToBackground>();
    other->AddSTBLuaDelegate(b.Delegate());
    EXPECT_NO_THROW(engine::AppNotices::Pause());
    EXPECT_TRUE(Logged("script broke"));
    EXPECT_EQ(calls, (Calls{"b:OnApplicationPause=true"})) << "the other component still runs";
}

TEST_F(SwitchToBackgroundTest, ScriptsInstallLuaFunctionsAndRemoveThemByIdentity) {
    StartLua(R"(
        seen = {}
        function first(name, flag) seen[#seen + 1] = "first:" .. name .. "=" .. tostring(flag) end
        function second(name, flag) seen[#seen + 1] = "second:" .. name .. "=" .. tostring(flag) end
        stb = GameObject.Find("GameManager"):GetComponent("SwitchToBackground")
        stb:AddSTBLuaDelegate(first)
        stb:AddSTBLuaDelegate(second)
    )");
    engine::AppNotices::LoseFocus();
    m_manager->DoString("stb:RemoveSTBLuaDelegate(first) ; stb:RemoveSTBLuaDelegate(second)");
    engine::AppNotices::GainFocus();
    m_manager->DoString("result = table.concat(seen, '|')");
    EXPECT_EQ(Global("result"), lua::Any("second:OnApplicationFocus=false"));
}

TEST_F(SwitchToBackgroundTest, TemplatesCanNameTheComponent) {
    SwitchToBackground::RegisterComponentType();
    auto tpl = engine::GameObjectTemplate::Parse(
        "Game", R"({"template": 1, "root": {"components": [{"type": "SwitchToBackground"}]}})",
        "test", nullptr);
    auto copy = engine::Instantiate(tpl, nullptr, false);
    auto fromTemplate = copy->GetComponent<SwitchToBackground>();
    ASSERT_TRUE(fromTemplate);
    fromTemplate->AddSTBLuaDelegate(a.Delegate());
    engine::AppNotices::Pause();
    EXPECT_EQ(calls, (Calls{"a:OnApplicationPause=true"}));
}

}  // namespace
}  // namespace platform_test
