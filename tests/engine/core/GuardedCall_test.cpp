// Every callback the engine makes into user code goes through the one guarded dispatch:
// a callback that raises is logged once, with what was being called, and the frame and
// the other callbacks of the same notice go on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/core/Application.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/core/NativeMessages.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace engine::test {
namespace {

using Journal = std::vector<std::string>;

// How a failing callback fails, and the end of the log line that says so.
struct Failure {
    const char* what;
    std::function<void()> raise;
    const char* logged;
};

const Failure FAILURES[] = {
    {"a standard error", [] { throw std::runtime_error("boom"); }, " failed: boom"},
    {"an engine error", [] { throw ArgumentError("bad argument"); }, " failed: bad argument"},
    {"something else", [] { throw 42; }, " failed with an unknown error"},
};

// What one kind of callback needs for the test: `install` registers, for the coming
// frame, a callback of that kind that notes "first" and fails with `raise`, then another
// of the same kind that notes "second"; it answers what the log calls the failing one.
// `cleanup` undoes what Engine::Reset does not.
struct Kind {
    const char* name;
    std::function<std::string(Journal& journal, const std::function<void()>& raise,
                              std::vector<std::function<void()>>& cleanup)>
        install;
};

// A routine that waits one frame, then runs `step`.
std::unique_ptr<Routine> SecondStep(std::function<void()> step) {
    auto steps = std::make_shared<int>(0);
    return std::make_unique<FunctionRoutine>(
        [steps, step = std::move(step)](std::shared_ptr<YieldInstruction>&) {
            if ((*steps)++ == 0) {
                return true;
            }
            step();
            return false;
        });
}

// The scene object whose behaviour starts the frame's work (loads, broadcasts).
std::shared_ptr<Recorder> Driver(Journal& journal) {
    auto go = GameObject::Create("driver");
    return go->AddComponent<Recorder>(&journal, "driver");
}

const Kind KINDS[] = {
    {"behaviour callback",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         auto go = GameObject::Create("faulty");
         auto bad = go->AddComponent<Recorder>(&journal, "bad");
         auto good = go->AddComponent<Recorder>(&journal, "good");
         bad->onUpdate = [&journal, raise] {
             journal.push_back("first");
             raise();
         };
         good->onUpdate = [&journal] { journal.push_back("second"); };
         return "Update of " + bad->ToString();
     }},
    {"routine",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         auto host = Driver(journal);
         host->StartCoroutine(SecondStep([&journal, raise] {
             journal.push_back("first");
             raise();
         }));
         host->StartCoroutine(SecondStep([&journal] { journal.push_back("second"); }));
         return "Routine of " + host->ToString();
     }},
    {"frame hook",
     [](Journal& journal, const std::function<void()>& raise, auto& cleanup) {
         const int bad = Engine::AddFrameHook([&journal, raise] {
             journal.push_back("first");
             raise();
         });
         const int good = Engine::AddFrameHook([&journal] { journal.push_back("second"); });
         cleanup.push_back([bad, good] {
             Engine::RemoveFrameHook(bad);
             Engine::RemoveFrameHook(good);
         });
         return std::string("frame hook");
     }},
    {"scene builder",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         SceneManager::RegisterScene("Level", [&journal, raise](Scene&) {
             journal.push_back("first");
             raise();
         });
         SceneManager::AddSceneLoadedListener(SceneManager::SceneLoadedHandler::Make(
             &journal, nullptr, [&journal](Scene&) { journal.push_back("second"); }));
         Driver(journal)->onUpdate = [] { SceneManager::LoadScene("Level"); };
         return std::string("builder of scene 'Level'");
     }},
    {"scene-loaded listener",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         SceneManager::RegisterScene("Level", nullptr);
         SceneManager::AddSceneLoadedListener(
             SceneManager::SceneLoadedHandler::Make(&journal, nullptr, [&journal, raise](Scene&) {
                 journal.push_back("first");
                 raise();
             }));
         SceneManager::AddSceneLoadedListener(SceneManager::SceneLoadedHandler::Make(
             &journal, &journal, [&journal](Scene&) { journal.push_back("second"); }));
         Driver(journal)->onUpdate = [] { SceneManager::LoadScene("Level"); };
         return std::string("scene-loaded listener of scene 'Level'");
     }},
    {"messenger handler",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         Messenger::AddListener(
             "Notice", Messenger::Handler::Make(&journal, nullptr, [&journal, raise](const auto&) {
                 journal.push_back("first");
                 raise();
             }));
         Messenger::AddListener(
             "Notice", Messenger::Handler::Make(&journal, &journal, [&journal](const auto&) {
                 journal.push_back("second");
             }));
         Driver(journal)->onUpdate = [&journal] {
             Messenger::Broadcast("Notice", "{}");
             journal.push_back("broadcast returned");
         };
         return std::string("messenger handler of 'Notice'");
     }},
    {"native message handler",
     [](Journal& journal, const std::function<void()>& raise, auto&) {
         auto go = GameObject::Create("Bridge");
         auto bad = go->AddComponent<Recorder>(&journal, "bad");
         auto good = go->AddComponent<Recorder>(&journal, "good");
         bad->RegisterMessageHandler("OnNative", [&journal, raise](const std::string&) {
             journal.push_back("first");
             raise();
         });
         good->RegisterMessageHandler(
             "OnNative", [&journal](const std::string&) { journal.push_back("second"); });
         NativeMessages::Send("Bridge", "OnNative", "{}");
         return "message handler 'OnNative' of " + bad->ToString();
     }},
};

bool Has(const Journal& journal, const std::string& entry) {
    return std::find(journal.begin(), journal.end(), entry) != journal.end();
}

class GuardedCallTest : public EngineTest {};

TEST_F(GuardedCallTest, AFailingCallbackIsLoggedOnceAndTheFrameAndTheOtherCallbacksGoOn) {
    for (const Kind& kind : KINDS) {
        for (const Failure& failure : FAILURES) {
            const std::string label = std::string(kind.name) + ", " + failure.what;
            Journal journal;
            std::vector<std::function<void()>> cleanup;
            // Survives scene loads and notes the end of the frame.
            auto keeper = GameObject::Create("keeper");
            keeper->AddComponent<Recorder>(&journal, "keeper");
            Object::DontDestroyOnLoad(keeper.get());
            const std::string what = kind.install(journal, failure.raise, cleanup);
            Application::Quit();  // delivered as the very last step of the frame

            ScopedLogCapture log;
            EXPECT_NO_THROW(Frames(1)) << label;
            for (const auto& undo : cleanup) {
                undo();
            }

            EXPECT_TRUE(Has(journal, "first")) << label;
            EXPECT_TRUE(Has(journal, "second")) << label << ": the next callback of the kind ran";
            EXPECT_TRUE(Has(journal, "keeper.LateUpdate")) << label;
            EXPECT_TRUE(Has(journal, "keeper.Quit")) << label << ": the frame ran to its end";
            if (std::string(kind.name) == "messenger handler") {
                EXPECT_TRUE(Has(journal, "broadcast returned")) << label;
            }
            int errors = 0;
            for (const auto& line : log.Sink().Lines()) {
                errors += line.level == LogLevel::Error ? 1 : 0;
            }
            EXPECT_EQ(errors, 1) << label;
            EXPECT_EQ(log.Sink().Count(LogLevel::Error, what + failure.logged), 1)
                << label << ": expected \"" << what << failure.logged << "\"";
            Engine::Reset();  // while the journal its behaviours write to still exists
        }
    }
}

TEST_F(GuardedCallTest, ResetHooksAndTheFrameLoopsCallbackAreGuardedToo) {
    static bool failing = false;  // the hook stays registered for the process
    static int laterHookRuns = 0;
    static bool added = [] {
        Engine::AddResetHook([] {
            if (failing) {
                throw std::runtime_error("reset broke");
            }
        });
        Engine::AddResetHook([] { ++laterHookRuns; });
        return true;
    }();
    ASSERT_TRUE(added);
    {
        ScopedLogCapture log;
        failing = true;
        const int before = laterHookRuns;
        EXPECT_NO_THROW(Engine::Reset());
        failing = false;
        EXPECT_EQ(laterHookRuns, before + 1) << "the later reset hook still ran";
        EXPECT_EQ(log.Sink().Count(LogLevel::Error, "reset hook failed: reset broke"), 1);
    }
    {
        ScopedLogCapture log;
        int calls = 0;
        const std::int64_t frames = Engine::Run(1000, 2, [&calls] {
            ++calls;
            throw std::runtime_error("host broke");
        });
        EXPECT_EQ(frames, 2) << "the loop goes on";
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(log.Sink().Count(LogLevel::Error,
                                   "after-frame callback of the frame loop failed: host broke"),
                  2)
            << "once per failing call";
    }
}

TEST(GuardedCall, AnswersWhetherTheCallReturnedAndDescribesOnlyFailures) {
    ScopedLogCapture log;
    int described = 0;
    const auto describe = [&described] {
        ++described;
        return std::string("probe");
    };
    EXPECT_TRUE(GuardedCall(describe, [] {}));
    EXPECT_EQ(described, 0) << "a call that returns costs no description";
    EXPECT_FALSE(GuardedCall(describe, [] { throw IOError("gone"); }));
    EXPECT_EQ(described, 1);
    EXPECT_EQ(log.Sink().Count(LogLevel::Error, "probe failed: gone"), 1);
    EXPECT_FALSE(GuardedCall("plain text", [] { throw 1; }));
    EXPECT_EQ(log.Sink().Count(LogLevel::Error, "plain text failed with an unknown error"), 1);
}

}  // namespace
}  // namespace engine::test
