// DesktopNative: the native side of the headless host — a desktop playing a phone. It
// plays one platform (Android by default): on Android it has an activity and Java
// classes (the player class with its current activity, and any helper class a script
// names), on iOS and the desktop platforms neither. It records every call in order and
// answers calls by method name from its answer set (DesktopAnswers: the built-in
// answers, or those of a native file), sending native messages to the bridge objects
// after the set's delays, as a device's native code would. A responder set for a method
// (SetResponder, for tests) takes the place of the set's entry for that method.
//
// The UI thread of the activity is played by the frame thread: tasks posted with
// RunOnUiThread run at the start of the next frame, in the order posted, each under the
// engine's guarded dispatch (an error inside a task is written to the engine log, as an
// uncaught error on a device's UI thread would end up elsewhere than in the shell; the
// other tasks still run). Delayed answers are sent at the start of the frame they are due
// in, so they are delivered in that same frame (native messages are delivered right after
// the frame hooks). Engine::Reset forgets pending answers and tasks; the record of calls
// stays until ClearCalls.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/native/DesktopAnswers.h"
#include "engine/native/NativeSide.h"

namespace engine {

class DesktopNative : public NativeSide {
public:
    struct Record {
        Target target;
        std::string className;
        std::string method;
        std::vector<NativeArg> args;
    };
    using Responder = std::function<void(const Record& call)>;

    // The handle of the activity that GetStaticObjectField answers.
    static constexpr NativeHandle ACTIVITY_HANDLE = 1;

    // A desktop playing `platform`, with the built-in answers of that platform.
    explicit DesktopNative(RuntimePlatform platform = RuntimePlatform::Android);

    bool HasActivity() const override { return m_hasActivity; }
    std::optional<NativeHandle> GetStaticObjectField(const std::string& className,
                                                     const std::string& field) override;
    NativeHandle NewObject(const std::string& className) override;
    void RunOnUiThread(std::function<void()> task) override;
    void Call(Target target, const std::string& className, const std::string& method,
              const std::vector<NativeArg>& args) override;

    RuntimePlatform Platform() const { return m_platform; }
    // Plays `platform` from now on (an activity and Java classes on Android only). The
    // answer set stays as it is.
    void SetPlatform(RuntimePlatform platform);
    // Whether the player class's current activity is there (Android only).
    void SetHasActivity(bool has) { m_hasActivity = has && m_platform == RuntimePlatform::Android; }

    // Replaces the answer set; its messages are scheduled from now. Answers already due
    // to be sent are still sent.
    void SetAnswers(DesktopAnswers answers);
    const DesktopAnswers& Answers() const { return m_answers; }

    // Answers every later call of `method` (any target) with `responder` instead of the
    // answer set; an empty responder removes it.
    void SetResponder(const std::string& method, Responder responder);

    const std::vector<Record>& Calls() const { return m_calls; }
    // The calls of `method`, in order.
    std::vector<Record> CallsOf(const std::string& method) const;
    void ClearCalls() { m_calls.clear(); }
    // The class names of the objects made with NewObject, in order.
    const std::vector<std::string>& CreatedObjects() const { return m_created; }

    // Answers and messages not sent yet; tasks posted and not run yet.
    int PendingAnswers() const { return static_cast<int>(m_pending.size()); }
    int PendingUiTasks() const { return static_cast<int>(m_uiTasks.size()); }

    // What the frame hook does at the start of every frame: sends the answers that are
    // due, then runs the posted UI-thread tasks.
    void Pump();
    // Forgets pending answers and tasks (Engine::Reset does this).
    void DropPending();

private:
    struct Pending {
        NativeAnswer answer;
        std::string text;
        std::int64_t framesLeft = 0;
        double due = 0.0;
    };
    // Sends now (delay 0) or queues `answer` filled for `args`.
    void Schedule(const NativeAnswer& answer, const std::vector<NativeArg>& args);
    static void Deliver(const NativeAnswer& answer, const std::string& text);

    RuntimePlatform m_platform = RuntimePlatform::Android;
    bool m_hasActivity = true;
    NativeHandle m_lastHandle = ACTIVITY_HANDLE;
    std::vector<Record> m_calls;
    std::vector<std::string> m_created;
    std::map<std::string, Responder> m_responders;
    DesktopAnswers m_answers;
    std::vector<Pending> m_pending;
    std::vector<std::function<void()>> m_uiTasks;
};

}  // namespace engine
