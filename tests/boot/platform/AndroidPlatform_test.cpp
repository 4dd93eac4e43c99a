#include "boot/platform/AndroidPlatform.h"

#include "PlatformFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/NativeMessages.h"
#include "engine/core/SceneManager.h"

namespace platform_test {
namespace {

using engine::NativeArg;
using engine::NativeSide;
using Target = engine::NativeSide::Target;

using AndroidPlatformTest = PlatformTest;

std::vector<std::string> Texts(const std::vector<NativeArg>& args) {
    std::vector<std::string> out;
    for (const NativeArg& a : args) {
        out.push_back(engine::NativeArgText(a));
    }
    return out;
}

TEST_F(AndroidPlatformTest, InstanceMakesOneComponentOnItsObjectAndRunsInitOnce) {
    auto first = AndroidPlatform::Instance();
    auto second = AndroidPlatform::Instance();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_native->fieldReads, 1) << "Init ran once";
    auto go = engine::GameObject::Find("AndroidPlatform");
    ASSERT_TRUE(go);
    EXPECT_EQ(go->GetComponents<AndroidPlatform>().size(), 1u);
    EXPECT_EQ(first->GetGameObject(), go.get());
    ASSERT_TRUE(first->activity().has_value());
    EXPECT_EQ(*first->activity(), engine::DesktopNative::ACTIVITY_HANDLE);
    EXPECT_FALSE(Logged("Init error"));
}

TEST_F(AndroidPlatformTest, TheObjectSurvivesSceneLoadsAndADestroyedOneIsMadeAgain) {
    auto first = AndroidPlatform::Instance();
    engine::SceneManager::RegisterScene("Next", [](engine::Scene&) {});
    engine::SceneManager::LoadScene("Next");
    Frames(2);
    EXPECT_TRUE(first->IsAlive());
    EXPECT_EQ(AndroidPlatform::Instance(), first);

    engine::Object::Destroy(first->GetGameObject());
    Frames(1);
    EXPECT_FALSE(first->IsAlive());
    EXPECT_EQ(Log().Count(engine::LogLevel::Info, "AndroidPlatform OnDestroy"), 1);
    auto again = AndroidPlatform::Instance();
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->IsAlive());
    EXPECT_EQ(m_native->fieldReads, 2) << "the new instance runs Init";
}

TEST_F(AndroidPlatformTest, InitWithoutTheActivityLeavesItAbsent) {
    struct Case {
        engine::RuntimePlatform platform;
        bool activity;
        const char* log;  // the error line, or null for none
    };
    for (const Case& c :
         {Case{engine::RuntimePlatform::Android, false, nullptr},
          Case{engine::RuntimePlatform::IPhonePlayer, true,
               "AndroidPlatform Init error:no Java class 'com.vexel3d.player.VexelPlayerActivity': "
               "this platform has no Java"},
          Case{engine::RuntimePlatform::WindowsPlayer, true,
               "AndroidPlatform Init error:no Java class 'com.vexel3d.player.VexelPlayerActivity': "
               "this platform has no Java"}}) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        engine::Engine::Reset();
        Log().Clear();
        InstallNative(c.platform).SetHasActivity(c.activity);
        auto p = AndroidPlatform::Instance();
        EXPECT_FALSE(p->activity().has_value());
        if (c.log != nullptr) {
            EXPECT_EQ(LogLines(), (std::vector<std::string>{std::string("error: ") + c.log}));
        } else {
            EXPECT_TRUE(LogLines().empty());
        }
        // Activity calls are skipped without a word; helper calls log their prefix.
        Log().Clear();
        p->CallJavaActivityFunc("checkPermissions", {std::string("LimitCB"), std::string("0")});
        p->CallJavaActivityStaticFunc("staticOne", {});
        EXPECT_TRUE(LogLines().empty());
        p->CallJavaFunc("com.game.Helper", "run", {});
        p->CallJavaStaticFunc("com.game.Helper", "runStatic", {});
        EXPECT_EQ(LogLines(),
                  (std::vector<std::string>{
                      "error: CallJavaFunc error:no activity to post the call to",
                      "error: CallJavaStaticFunc error:no activity to post the call to"}));
        Frames(1);
        EXPECT_TRUE(m_native->Calls().empty());
        EXPECT_TRUE(m_native->CreatedObjects().empty());
    }
}

TEST_F(AndroidPlatformTest, ActivityCallsRunNowAndTheirNativeErrorsAreLoggedAndSwallowed) {
    auto p = AndroidPlatform::Instance();
    p->CallJavaActivityFunc("reportProduct_Kerno",
                            {std::string("report2"), std::string(R"({"batchID":""})")});
    p->CallJavaActivityStaticFunc("version", {std::int64_t{3}, 2.5, false, std::monostate{}});
    ASSERT_EQ(m_native->Calls().size(), 2u);
    EXPECT_EQ(m_native->Calls()[0].target, Target::Activity);
    EXPECT_EQ(m_native->Calls()[0].method, "reportProduct_Kerno");
    EXPECT_EQ(Texts(m_native->Calls()[0].args),
              (std::vector<std::string>{"report2", R"({"batchID":""})"}));
    EXPECT_EQ(m_native->Calls()[1].target, Target::ActivityStatic);
    EXPECT_EQ(Texts(m_native->Calls()[1].args),
              (std::vector<std::string>{"3", "2.5", "false", "null"}));

    m_native->SetResponder("broken", [](const engine::DesktopNative::Record&) {
        throw engine::InvalidOperationError("java.lang.NoSuchMethodError");
    });
    EXPECT_NO_THROW(p->CallJavaActivityFunc("broken", {}));
    EXPECT_NO_THROW(p->CallJavaActivityStaticFunc("broken", {}));
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "error: CallJavaActivityFunc error:java.lang.NoSuchMethodError",
                  "error: CallJavaActivityStaticFunc error:java.lang.NoSuchMethodError"}));
}

TEST_F(AndroidPlatformTest, HelperCallsRunOnTheUiThreadWithOneHelperObjectPerClass) {
    auto p = AndroidPlatform::Instance();
    p->CallJavaFunc("com.game.Share", "share", {std::string("text")});
    p->CallJavaFunc("com.game.Share", "again", {});
    p->CallJavaStaticFunc("com.game.Share", "staticOne", {std::int64_t{1}});
    p->CallJavaStaticFunc("com.game.Pay", "pay", {});
    EXPECT_TRUE(m_native->Calls().empty()) << "posted, not run yet";
    EXPECT_TRUE(p->delegates().empty());
    Frames(1);
    EXPECT_EQ(m_native->CreatedObjects(),
              (std::vector<std::string>{"com.game.Share", "com.game.Pay"}));
    EXPECT_EQ(p->delegates().size(), 2u);
    ASSERT_EQ(m_native->Calls().size(), 4u);
    const std::vector<std::pair<Target, std::string>> expected = {
        {Target::Helper, "share"},
        {Target::Helper, "again"},
        {Target::HelperStatic, "staticOne"},
        {Target::HelperStatic, "pay"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_native->Calls()[i].target, expected[i].first);
        EXPECT_EQ(m_native->Calls()[i].method, expected[i].second);
    }
    EXPECT_EQ(m_native->Calls()[0].className, "com.game.Share");
    EXPECT_EQ(Texts(m_native->Calls()[0].args), (std::vector<std::string>{"text"}));
    p->CallJavaFunc("com.game.Share", "later", {});
    Frames(1);
    EXPECT_EQ(m_native->CreatedObjects().size(), 2u) << "the cached helper is used again";
    EXPECT_FALSE(Logged("error:"));
}

TEST_F(AndroidPlatformTest, ErrorsInsideTheUiThreadTaskAreNotCaughtByTheBridge) {
    auto p = AndroidPlatform::Instance();
    m_native->SetResponder("explode", [](const engine::DesktopNative::Record&) {
        throw engine::InvalidOperationError("helper failed");
    });
    p->CallJavaFunc("com.game.Helper", "explode", {});
    p->CallJavaFunc("com.game.Helper", "fine", {});
    Frames(1);
    EXPECT_FALSE(Logged("CallJavaFunc error:"));
    EXPECT_TRUE(Logged("native UI-thread task failed: helper failed"));
    EXPECT_EQ(m_native->CallsOf("fine").size(), 1u);
}

TEST_F(AndroidPlatformTest, CallJavaFuncTestDoesNothing) {
    auto p = AndroidPlatform::Instance();
    p->CallJavaFuncTest("com.game.Helper", "run", {std::string("x")});
    Frames(1);
    EXPECT_TRUE(m_native->Calls().empty());
    EXPECT_TRUE(m_native->CreatedObjects().empty());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(AndroidPlatformTest, ThePermissionAnswerReachesTheMessengerListener) {
    MessengerListener limit("LimitCB");
    AndroidPlatform::Instance()->CallJavaActivityFunc("checkPermissions",
                                                      {std::string("LimitCB"), std::string("0")});
    EXPECT_TRUE(limit.received.empty());
    Frames(1);
    EXPECT_EQ(limit.received, (std::vector<std::string>{R"({"EventName":"LimitCB"})"}));
}

TEST_F(AndroidPlatformTest, CallPureKernoFuncBroadcastsTheWholeAnswer) {
    MessengerListener pay("PayDone");
    MessengerListener other("Other");
    auto p = AndroidPlatform::Instance();
    const std::string answer = R"({"EventName":"PayDone","order":7,"ok":true})";
    p->CallPureKernoFunc(answer);
    EXPECT_EQ(pay.received, (std::vector<std::string>{answer}));
    engine::NativeMessages::Send("AndroidPlatform", "CallPureKernoFunc", answer);
    Frames(1);
    EXPECT_EQ(pay.received, (std::vector<std::string>{answer, answer}));
    EXPECT_TRUE(other.received.empty());
}

TEST_F(AndroidPlatformTest, CallKernoFuncCallsTheLuaFunctionWithTheJson) {
    StartLua(R"(
        Shop = {}
        function Shop.OnPaid(data) paid = data; count = (count or 0) + 1 end
    )");
    auto p = AndroidPlatform::Instance();
    const std::string answer = R"({"LuaName":"Shop","MethodName":"OnPaid","order":"A1"})";
    engine::NativeMessages::Send("AndroidPlatform", "CallKernoFunc", answer);
    EXPECT_TRUE(Global("paid").IsNil());
    Frames(1);
    EXPECT_EQ(Global("paid"), lua::Any(answer));
    p->CallKernoFunc(R"({"MethodName":"OnPaid","LuaName":"Shop"})");
    EXPECT_EQ(Global("count"), lua::Any(2));
    // A Lua error is raised to the caller (the message dispatch, for native answers).
    m_manager->DoString("function Shop.OnPaid() error('shop closed') end");
    EXPECT_THROW(p->CallKernoFunc(answer), std::exception);
}

TEST_F(AndroidPlatformTest, MalformedAnswersAreErrorsOfTheDispatchAndCallNothing) {
    StartLua(R"(
        Shop = {}
        function Shop.OnPaid(data) called = true end
    )");
    MessengerListener any("LimitCB");
    AndroidPlatform::Instance();
    struct Case {
        const char* method;
        const char* answer;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"CallPureKernoFunc", "LimitCB", "is not JSON"},
        {"CallPureKernoFunc", "", "is not JSON"},
        {"CallPureKernoFunc", R"(["LimitCB"])", "is not a JSON object"},
        {"CallPureKernoFunc", R"({"Event":"LimitCB"})", "has no member \"EventName\""},
        {"CallPureKernoFunc", R"({"EventName":7})", "member \"EventName\" of the native answer"},
        {"CallPureKernoFunc", R"({"EventName":"LimitCB","n":1e999})", "is not JSON"},
        {"CallKernoFunc", R"({"LuaName":"Shop"})", "has no member \"MethodName\""},
        {"CallKernoFunc", R"({"MethodName":"OnPaid"})", "has no member \"LuaName\""},
        {"CallKernoFunc", R"({"LuaName":"Shop","MethodName":null})", "is not a text"},
        {"CallKernoFunc", R"({"LuaName":"Shop","MethodName":"OnPaid")", "is not JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Log().Clear();
        engine::NativeMessages::Send("AndroidPlatform", c.method, c.answer);
        Frames(1);
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(lines[0].rfind("error: message handler '" + std::string(c.method) + "'", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find(std::string(c.method) + ": the "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(any.received.empty());
    EXPECT_TRUE(Global("called").IsNil());
}

}  // namespace
}  // namespace platform_test
