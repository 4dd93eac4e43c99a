#include "engine/native/DesktopNative.h"

#include <fmt/format.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/NativeMessages.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

std::unique_ptr<NativeSide>& Installed() {
    static std::unique_ptr<NativeSide> side = std::make_unique<DesktopNative>();
    return side;
}

// Whatever desktop side is installed is pumped at the start of every frame and forgets
// its pending work when the engine is reset. The hooks are added once per process and
// never removed, so no side has to outlive the engine or the engine a side.
void AddEngineHooks() {
    static bool added = false;
    if (added) {
        return;
    }
    added = true;
    Engine::AddFrameHook([] {
        if (auto* desktop = dynamic_cast<DesktopNative*>(&NativeSide::Current())) {
            desktop->Pump();
        }
    });
    Engine::AddResetHook([] {
        if (auto* desktop = dynamic_cast<DesktopNative*>(&NativeSide::Current())) {
            desktop->DropPending();
        }
    });
}

// Frame time is summed in floats: a due time a hair away counts as reached.
constexpr double DUE_SLACK_SECONDS = 1e-6;

}  // namespace

std::string NativeArgText(const NativeArg& arg) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::monostate>) {
                return "null";
            } else {
                return fmt::format("{}", v);
            }
        },
        arg);
}

NativeSide& NativeSide::Current() {
    return *Installed();
}

std::unique_ptr<NativeSide> NativeSide::Install(std::unique_ptr<NativeSide> side) {
    std::unique_ptr<NativeSide> previous = std::move(Installed());
    Installed() = side ? std::move(side) : std::make_unique<DesktopNative>();
    return previous;
}

DesktopNative::DesktopNative(RuntimePlatform platform)
    : m_answers(DesktopAnswers::Defaults(platform)) {
    SetPlatform(platform);
    AddEngineHooks();
}

void DesktopNative::SetPlatform(RuntimePlatform platform) {
    m_platform = platform;
    m_hasActivity = platform == RuntimePlatform::Android;
}

std::optional<NativeHandle> DesktopNative::GetStaticObjectField(const std::string& className,
                                                                const std::string& field) {
    if (m_platform != RuntimePlatform::Android) {
        throw KeyNotFoundError("no Java class '" + className + "': this platform has no Java");
    }
    if (className != PLAYER_CLASS) {
        throw KeyNotFoundError("no Java class '" + className + "' with static fields");
    }
    if (field != CURRENT_ACTIVITY_FIELD) {
        throw KeyNotFoundError("no static field '" + field + "' in '" + className + "'");
    }
    if (!m_hasActivity) {
        return std::nullopt;
    }
    return ACTIVITY_HANDLE;
}

NativeHandle DesktopNative::NewObject(const std::string& className) {
    if (m_platform != RuntimePlatform::Android) {
        throw KeyNotFoundError("no Java class '" + className + "': this platform has no Java");
    }
    if (className.empty()) {
        throw KeyNotFoundError("no Java class without a name");
    }
    m_created.push_back(className);
    return ++m_lastHandle;
}

void DesktopNative::RunOnUiThread(std::function<void()> task) {
    if (!m_hasActivity) {
        throw InvalidOperationError("no activity whose UI thread could run the task");
    }
    if (task) {
        m_uiTasks.push_back(std::move(task));
    }
}

void DesktopNative::Call(Target target, const std::string& className, const std::string& method,
                         const std::vector<NativeArg>& args) {
    m_calls.push_back({target, className, method, args});
    auto it = m_responders.find(method);
    if (it != m_responders.end()) {
        const Record call = m_calls.back();
        Responder responder = it->second;  // a responder may replace itself
        responder(call);
        return;
    }
    if (const NativeAnswer* answer = m_answers.Find(method)) {
        Schedule(*answer, args);
    }
}

void DesktopNative::SetAnswers(DesktopAnswers answers) {
    m_answers = std::move(answers);
    for (const NativeAnswer& message : m_answers.Messages()) {
        Schedule(message, {});
    }
}

void DesktopNative::SetResponder(const std::string& method, Responder responder) {
    if (responder) {
        m_responders[method] = std::move(responder);
    } else {
        m_responders.erase(method);
    }
}

std::vector<DesktopNative::Record> DesktopNative::CallsOf(const std::string& method) const {
    std::vector<Record> out;
    for (const Record& r : m_calls) {
        if (r.method == method) {
            out.push_back(r);
        }
    }
    return out;
}

void DesktopNative::Schedule(const NativeAnswer& answer, const std::vector<NativeArg>& args) {
    if (answer.delay.kind == NativeDelay::Kind::Never) {
        return;
    }
    Pending pending{answer, DesktopAnswers::Fill(answer, args)};
    if (answer.delay.kind == NativeDelay::Kind::Frames && answer.delay.frames == 0) {
        Deliver(answer, pending.text);
        return;
    }
    pending.framesLeft = answer.delay.frames;
    pending.due = Time::UnscaledTimeSinceStart() + answer.delay.seconds;
    m_pending.push_back(std::move(pending));
}

void DesktopNative::Deliver(const NativeAnswer& answer, const std::string& text) {
    if (answer.text) {
        NativeMessages::Send(answer.object, answer.method, text);
    }
    if (answer.quit) {
        Application::Quit();
    }
}

void DesktopNative::Pump() {
    std::vector<Pending> pending;
    pending.swap(m_pending);
    std::vector<Pending> waiting;
    const double now = Time::UnscaledTimeSinceStart();
    for (Pending& p : pending) {
        bool due = false;
        if (p.answer.delay.kind == NativeDelay::Kind::Frames) {
            due = p.framesLeft == 0;
            --p.framesLeft;
        } else {
            due = now + DUE_SLACK_SECONDS >= p.due;
        }
        if (due) {
            Deliver(p.answer, p.text);
        } else {
            waiting.push_back(std::move(p));
        }
    }
    // Answers scheduled meanwhile (none are: sending only queues) come after these.
    waiting.insert(waiting.end(), std::make_move_iterator(m_pending.begin()),
                   std::make_move_iterator(m_pending.end()));
    m_pending = std::move(waiting);

    std::vector<std::function<void()>> tasks;
    tasks.swap(m_uiTasks);
    for (const auto& task : tasks) {
        GuardedCall("native UI-thread task", task);
    }
}

void DesktopNative::DropPending() {
    m_pending.clear();
    m_uiTasks.clear();
}

}  // namespace engine
