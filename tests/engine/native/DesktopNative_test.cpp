#include "engine/native/DesktopNative.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/NativeMessages.h"

namespace engine::test {
namespace {

class Listener : public Behaviour {
public:
    std::vector<std::string> received;

protected:
    void Awake() override {
        for (const char* method : {"CallPureKernoFunc", "CallKernoFunc"}) {
            const std::string name = method;
            RegisterMessageHandler(
                name, [this, name](const std::string& m) { received.push_back(name + ":" + m); });
        }
    }
};

class DesktopNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Application::SetPlatform(RuntimePlatform::Android);
        Install(RuntimePlatform::Android);
    }
    void TearDown() override {
        NativeSide::Install(nullptr);
        Engine::Reset();
    }
    void Install(RuntimePlatform platform) {
        auto native = std::make_unique<DesktopNative>(platform);
        m_native = native.get();
        NativeSide::Install(std::move(native));
    }
    std::shared_ptr<Listener> Bridge(const char* name = "AndroidPlatform") {
        return GameObject::Create(name)->AddComponent<Listener>();
    }
    static void Activity(const std::string& method, const std::vector<NativeArg>& args) {
        NativeSide::Current().Call(NativeSide::Target::Activity, "", method, args);
    }
    DesktopNative* m_native = nullptr;
};

TEST_F(DesktopNativeTest, CallsAreRecordedAndAResponderAnswersThroughAMessage) {
    auto listener = Bridge();
    m_native->SetResponder("checkPermissions", [](const DesktopNative::Record& call) {
        NativeMessages::Send("AndroidPlatform", "CallPureKernoFunc",
                             "{\"EventName\":\"" + NativeArgText(call.args.at(0)) + "-r\"}");
    });
    NativeSide::Current().Call(NativeSide::Target::Activity, "", "reportProduct_Kerno",
                               {std::string("report2"), std::int64_t{40}, 1.5, true});
    NativeSide::Current().Call(NativeSide::Target::Activity, "", "checkPermissions",
                               {std::string("LimitCB"), std::string("0")});
    ASSERT_EQ(m_native->Calls().size(), 2u);
    const auto reports = m_native->CallsOf("reportProduct_Kerno");
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> texts;
    for (const NativeArg& a : reports[0].args) {
        texts.push_back(NativeArgText(a));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"report2", "40", "1.5", "true"}));
    EXPECT_EQ(NativeArgText(NativeArg(std::monostate{})), "null");
    EXPECT_TRUE(listener->received.empty());  // answers arrive with the next frame
    Engine::Step(0.0f);
    // The responder, not the built-in answer.
    EXPECT_EQ(listener->received,
              (std::vector<std::string>{"CallPureKernoFunc:{\"EventName\":\"LimitCB-r\"}"}));
}

TEST_F(DesktopNativeTest, InstallingNothingRestoresADesktopSide) {
    auto previous = NativeSide::Install(nullptr);
    EXPECT_EQ(previous.get(), m_native);
    EXPECT_NE(&NativeSide::Current(), m_native);
    EXPECT_TRUE(NativeSide::Current().HasActivity());
}

TEST_F(DesktopNativeTest, TheBuiltInAnswersPlayAPhone) {
    auto listener = Bridge();
    Activity("checkPermissions", {std::string("LimitCB"), std::string("0")});
    Activity("getChannelNo_Kerno", {std::string("bugly_appChannel"), std::monostate{}});
    Activity("reportProduct_Kerno", {std::string("report2"), std::string("{}")});
    Activity("somethingElse", {});
    EXPECT_FALSE(Application::IsQuitting());
    Engine::Step(0.0f);
    EXPECT_EQ(listener->received,
              (std::vector<std::string>{
                  R"(CallPureKernoFunc:{"EventName":"LimitCB"})",
                  R"(CallPureKernoFunc:{"EventName":"bugly_appChannel","Result":"desktop"})"}));
    for (int i = 0; i < 3; ++i) {
        Engine::Step(1.0f);
    }
    EXPECT_EQ(listener->received.size(), 2u) << "progress reports and other calls get no answer";
    EXPECT_EQ(m_native->Calls().size(), 4u);

    Activity("exitGame", {});
    EXPECT_TRUE(Application::IsQuitting());
    Engine::Step(0.0f);
    EXPECT_TRUE(Engine::HasQuit());
}

TEST_F(DesktopNativeTest, AnIosDesktopAnswersTheIosBridge) {
    Install(RuntimePlatform::IPhonePlayer);
    auto ios = Bridge("IosPlatform");
    EXPECT_FALSE(NativeSide::Current().HasActivity());
    NativeSide::Current().Call(NativeSide::Target::ObjectiveC, "", "checkPermissions",
                               {std::string("LimitCB")});
    Engine::Step(0.0f);
    EXPECT_EQ(ios->received,
              (std::vector<std::string>{R"(CallPureKernoFunc:{"EventName":"LimitCB"})"}));
}

TEST_F(DesktopNativeTest, AnswersWaitTheirFramesOrSecondsAndNeverMeansNever) {
    auto listener = Bridge();
    DesktopAnswers answers;
    NativeAnswer frames;
    frames.text = "f:$1";
    frames.object = "AndroidPlatform";
    frames.delay = NativeDelay::Frames(2);
    answers.Set("frames", frames);
    NativeAnswer seconds = frames;
    seconds.text = "s:$1";
    seconds.method = "CallKernoFunc";
    seconds.delay = NativeDelay::Seconds(1.0);
    answers.Set("seconds", seconds);
    NativeAnswer never = frames;
    never.delay = NativeDelay::Never();
    never.quit = true;
    answers.Set("never", never);
    m_native->SetAnswers(answers);

    Activity("frames", {std::string("a")});
    Activity("seconds", {std::string("b")});
    Activity("never", {std::string("c")});
    EXPECT_EQ(m_native->PendingAnswers(), 2);
    // Frame 1 and 2 pass; the frame answer is delivered at the start of frame 3. Frame
    // time reaches 1 s in frame 4.
    const float dt = 0.25f;
    std::vector<std::size_t> counts;
    for (int frame = 1; frame <= 5; ++frame) {
        Engine::Step(dt);
        counts.push_back(listener->received.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 2, 2}));
    EXPECT_EQ(listener->received,
              (std::vector<std::string>{"CallPureKernoFunc:f:a", "CallKernoFunc:s:b"}));
    EXPECT_EQ(m_native->PendingAnswers(), 0);
    EXPECT_FALSE(Application::IsQuitting()) << "a call answered never does nothing";
    EXPECT_EQ(m_native->CallsOf("never").size(), 1u);
}

TEST_F(DesktopNativeTest, UnpromptedMessagesAreSentOnceAfterTheirDelay) {
    auto listener = Bridge();
    DesktopAnswers answers = DesktopAnswers::FromText(
        R"({"messages": [
              {"answer": {"LuaName": "Pay", "MethodName": "Done"}, "method": "CallKernoFunc",
               "delay": {"frames": 1}},
              {"answer": "now", "delay": {"frames": 0}}]})",
        RuntimePlatform::Android, "messages");
    m_native->SetAnswers(answers);
    Engine::Step(0.1f);
    EXPECT_EQ(listener->received, (std::vector<std::string>{"CallPureKernoFunc:now"}));
    Engine::Step(0.1f);
    Engine::Step(0.1f);
    EXPECT_EQ(listener->received,
              (std::vector<std::string>{"CallPureKernoFunc:now",
                                        R"(CallKernoFunc:{"LuaName":"Pay","MethodName":"Done"})"}));
}

TEST_F(DesktopNativeTest, ResetForgetsPendingAnswersAndTasks) {
    DesktopAnswers answers;
    NativeAnswer later;
    later.text = "x";
    later.object = "AndroidPlatform";
    later.delay = NativeDelay::Frames(3);
    answers.Set("later", later);
    m_native->SetAnswers(answers);
    Activity("later", {});
    int ran = 0;
    m_native->RunOnUiThread([&ran] { ++ran; });
    EXPECT_EQ(m_native->PendingAnswers(), 1);
    EXPECT_EQ(m_native->PendingUiTasks(), 1);
    Engine::Reset();
    EXPECT_EQ(m_native->PendingAnswers(), 0);
    EXPECT_EQ(m_native->PendingUiTasks(), 0);
    auto listener = Bridge();
    for (int i = 0; i < 5; ++i) {
        Engine::Step(0.1f);
    }
    EXPECT_TRUE(listener->received.empty());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(m_native->Calls().size(), 1u) << "the record of calls stays";
}

TEST_F(DesktopNativeTest, UiThreadTasksRunAtTheNextFrameAndTheirErrorsOnlyReachTheLog) {
    ScopedLogCapture log;
    std::vector<std::string> ran;
    m_native->RunOnUiThread([&ran] { ran.push_back("first"); });
    m_native->RunOnUiThread([] { throw ArgumentError("task broke"); });
    m_native->RunOnUiThread([&ran, this] {
        ran.push_back("third");
        m_native->RunOnUiThread([&ran] { ran.push_back("posted by a task"); });
    });
    EXPECT_TRUE(ran.empty());
    Engine::Step(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));
    EXPECT_TRUE(log.Sink().Contains("native UI-thread task failed: task broke"));
    Engine::Step(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third", "posted by a task"}));
}

TEST_F(DesktopNativeTest, JavaClassesActivityAndUiThreadFollowThePlatform) {
    struct Case {
        RuntimePlatform platform;
        bool activity;  // SetHasActivity
        bool java;
        bool hasActivity;
    };
    for (const Case& c : {Case{RuntimePlatform::Android, true, true, true},
                          Case{RuntimePlatform::Android, false, true, false},
                          Case{RuntimePlatform::IPhonePlayer, true, false, false},
                          Case{RuntimePlatform::WindowsPlayer, true, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.platform) * 10 + (c.activity ? 1 : 0));
        Install(c.platform);
        m_native->SetHasActivity(c.activity);
        EXPECT_EQ(m_native->HasActivity(), c.hasActivity);
        if (c.java) {
            auto activity = m_native->GetStaticObjectField(NativeSide::PLAYER_CLASS,
                                                           NativeSide::CURRENT_ACTIVITY_FIELD);
            EXPECT_EQ(activity.has_value(), c.hasActivity);
            EXPECT_THROW(m_native->GetStaticObjectField("com.other.Player", "currentActivity"),
                         KeyNotFoundError);
            EXPECT_THROW(m_native->GetStaticObjectField(NativeSide::PLAYER_CLASS, "other"),
                         KeyNotFoundError);
            const NativeHandle a = m_native->NewObject("com.game.Helper");
            const NativeHandle b = m_native->NewObject("com.game.Helper");
            EXPECT_NE(a, b);
            EXPECT_NE(a, DesktopNative::ACTIVITY_HANDLE);
            EXPECT_EQ(m_native->CreatedObjects(),
                      (std::vector<std::string>{"com.game.Helper", "com.game.Helper"}));
        } else {
            EXPECT_THROW(m_native->GetStaticObjectField(NativeSide::PLAYER_CLASS,
                                                        NativeSide::CURRENT_ACTIVITY_FIELD),
                         KeyNotFoundError);
            EXPECT_THROW(m_native->NewObject("com.game.Helper"), KeyNotFoundError);
        }
        if (c.hasActivity) {
            EXPECT_NO_THROW(m_native->RunOnUiThread([] {}));
        } else {
            EXPECT_THROW(m_native->RunOnUiThread([] {}), InvalidOperationError);
            EXPECT_EQ(m_native->PendingUiTasks(), 0);
        }
    }
}

}  // namespace
}  // namespace engine::test
