#include "engine/core/Engine.h"

#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Messenger.h"
#include "engine/core/World.h"

namespace engine {

void Engine::Step(float deltaSeconds) {
    World::Get().Step(deltaSeconds);
}

std::int64_t Engine::Run(int targetFps, std::int64_t maxFrames,
                         const std::function<void()>& afterFrame) {
    using Clock = std::chrono::steady_clock;
    std::int64_t frames = 0;
    Clock::time_point last = Clock::now();
    Clock::time_point next = last;
    while (!HasQuit() && (maxFrames <= 0 || frames < maxFrames)) {
        int fps = targetFps > 0 ? targetFps : Application::TargetFrameRate();
        if (fps <= 0) {
            fps = 60;
        }
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        Clock::time_point now = Clock::now();
        float delta = frames == 0 ? 1.0f / static_cast<float>(fps)
                                  : std::chrono::duration<float>(now - last).count();
        last = now;
        World::Get().Step(delta);
        ++frames;
        if (afterFrame) {
            GuardedCall("after-frame callback of the frame loop", afterFrame);
        }
        World::Get().DeliverQuitIfRequested();
        if (HasQuit()) {
            break;
        }
        // Frame pacing: wait for the next frame's slot; a late frame starts at once.
        next += period;
        now = Clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else {
            next = now;
        }
    }
    return frames;
}

bool Engine::InFrame() {
    return World::Get().InFrame();
}
void Engine::SendApplicationPause(bool paused) {
    World::Get().SendPause(paused);
}
void Engine::SendApplicationFocus(bool focused) {
    World::Get().SendFocus(focused);
}
bool Engine::HasQuit() {
    return World::Get().HasQuit();
}
namespace {
std::vector<std::function<void()>>& ResetHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
}  // namespace

void Engine::AddResetHook(std::function<void()> hook) {
    ResetHooks().push_back(std::move(hook));
}

void Engine::Reset() {
    World::Get().Reset();
    Messenger::Clear();
    const auto hooks = ResetHooks();  // a hook may add hooks
    for (const auto& hook : hooks) {
        GuardedCall("reset hook", hook);
    }
}

int Engine::AddFrameHook(std::function<void()> hook, FrameStage stage) {
    return World::Get().AddFrameHook(std::move(hook), stage == FrameStage::EndOfFrame);
}

void Engine::RemoveFrameHook(int id) {
    World::Get().RemoveFrameHook(id);
}

}  // namespace engine
