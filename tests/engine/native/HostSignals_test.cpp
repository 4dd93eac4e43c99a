#include "engine/native/HostSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/native/AppNotices.h"

namespace engine::test {
namespace {

class Notices : public Behaviour {
public:
    std::vector<std::string> seen;

protected:
    void OnApplicationPause(bool paused) override { seen.push_back(paused ? "pause" : "resume"); }
    void OnApplicationFocus(bool focused) override {
        seen.push_back(focused ? "focus" : "unfocus");
    }
    void OnApplicationQuit() override { seen.push_back("quit"); }
};

using Seen = std::vector<std::string>;

class HostSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        notices = GameObject::Create("app")->AddComponent<Notices>();
    }
    void TearDown() override {
        HostSignals::Uninstall();
        Engine::Reset();
    }
    std::shared_ptr<Notices> notices;
};

TEST_F(HostSignalsTest, AppNoticesReachBehavioursInThePhonesOrder) {
    AppNotices::GoToBackground();
    AppNotices::ComeToForeground();
    AppNotices::Pause();
    AppNotices::Resume();
    AppNotices::LoseFocus();
    AppNotices::GainFocus();
    EXPECT_EQ(notices->seen,
              (Seen{"unfocus", "pause", "resume", "focus", "pause", "resume", "unfocus", "focus"}));
    AppNotices::Quit();
    EXPECT_TRUE(Application::IsQuitting());
    EXPECT_EQ(notices->seen.size(), 8u) << "quitting is delivered at the end of a frame";
    Engine::Step(0.0f);
    EXPECT_EQ(notices->seen.back(), "quit");
}

TEST_F(HostSignalsTest, SignalsBecomeNoticesAtTheNextPoll) {
    ScopedLogCapture log;
    HostSignals::Install({/*stopWhenSuspended=*/false});
    EXPECT_TRUE(HostSignals::Installed());
    raise(SIGCONT);  // not in the background: nothing to come back from
    HostSignals::Poll();
    EXPECT_TRUE(notices->seen.empty());

    raise(SIGTSTP);
    raise(SIGTSTP);
    EXPECT_TRUE(notices->seen.empty()) << "handlers only set flags";
    HostSignals::Poll();
    EXPECT_EQ(notices->seen, (Seen{"unfocus", "pause"}));
    raise(SIGTSTP);  // already in the background
    HostSignals::Poll();
    EXPECT_EQ(notices->seen, (Seen{"unfocus", "pause"}));

    raise(SIGCONT);
    HostSignals::Poll();
    EXPECT_EQ(notices->seen, (Seen{"unfocus", "pause", "resume", "focus"}));
    HostSignals::Poll();
    EXPECT_EQ(notices->seen.size(), 4u);
    EXPECT_EQ(log.Sink().Count(LogLevel::Info,
                               "host: suspended (SIGTSTP), the app goes to the background"),
              1);
    EXPECT_EQ(log.Sink().Count(LogLevel::Info,
                               "host: continued (SIGCONT), the app comes back to the foreground"),
              1);
}

TEST_F(HostSignalsTest, SuspendAndContinueInOnePollAndTerminateAtTheNextFrame) {
    HostSignals::Install({false});
    raise(SIGCONT);
    raise(SIGTSTP);
    raise(SIGCONT);
    // The frame hook polls at the start of the frame: suspend first, then continue.
    Engine::Step(0.0f);
    EXPECT_EQ(notices->seen, (Seen{"unfocus", "pause", "resume", "focus"}));

    raise(SIGTERM);
    EXPECT_FALSE(Application::IsQuitting());
    Engine::Step(0.0f);
    EXPECT_TRUE(Engine::HasQuit());
    EXPECT_EQ(notices->seen.back(), "quit");
}

TEST_F(HostSignalsTest, UninstalledSignalsAreNotPolled) {
    HostSignals::Install({false});
    raise(SIGTSTP);
    HostSignals::Uninstall();
    EXPECT_FALSE(HostSignals::Installed());
    HostSignals::Poll();
    Engine::Step(0.0f);
    EXPECT_TRUE(notices->seen.empty()) << "a flag not polled before Uninstall is forgotten";
}

}  // namespace
}  // namespace engine::test
