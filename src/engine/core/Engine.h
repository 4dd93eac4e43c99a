// Engine: the frame loop.
//
// A frame, in order: frame time is advanced; frame hooks of engine systems run (web
// transfers); text messages queued by native code are delivered; behaviours waiting to start run
// Start; FixedUpdate runs once per elapsed fixed step; Update; routines resume; LateUpdate;
// destructions due by now take effect; a requested scene load happens; end-of-frame hooks run
// (the canvas update, rendering); and, if the application asked to quit, OnApplicationQuit
// reaches every behaviour and the loop stops.
//
// `Step` runs one frame with a given duration (deterministic; tests and the headless
// host's fixed-rate mode use it). `Run` paces frames in real time at a target rate.
// Frame thread only: the thread that calls Step is the frame thread.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class Engine {
public:
    // Runs one frame of `deltaSeconds` (negative counts as 0). Raises
    // InvalidOperationError when called from inside a frame.
    static void Step(float deltaSeconds);
    // Runs frames in real time at `targetFps` (0: Application::TargetFrameRate, and 60
    // when that is not positive) until the application quits or `maxFrames` frames ran
    // (0: no limit). `afterFrame`, when given, runs after every frame; its error is logged
    // and the loop goes on. Answers the number of frames run.
    static std::int64_t Run(int targetFps = 0, std::int64_t maxFrames = 0,
                            const std::function<void()>& afterFrame = {});

    static bool InFrame();

    // Engine systems that must run once per frame register a hook. Begin hooks (web
    // transfers, audio) run in registration order right after frame time is advanced,
    // before any behaviour callback; end-of-frame hooks (the canvas update, rendering)
    // run after LateUpdate, the frame's destructions and scene load. Answers an id for
    // RemoveFrameHook. A hook's error is logged.
    enum class FrameStage { Begin, EndOfFrame };
    static int AddFrameHook(std::function<void()> hook, FrameStage stage = FrameStage::Begin);
    static void RemoveFrameHook(int id);

    // Engine systems with state of their own (built-in resources, loaded bundles) add a
    // hook that Reset runs after the objects are gone. A hook's error is logged and the
    // other hooks still run.
    static void AddResetHook(std::function<void()> hook);

    // Application notices, delivered at once to every alive behaviour.
    static void SendApplicationPause(bool paused);
    static void SendApplicationFocus(bool focused);

    // True once the application asked to quit and OnApplicationQuit has been delivered.
    static bool HasQuit();

    // Destroys every object and scene, forgets pending work, messenger handlers and
    // registered scenes, runs the reset hooks and resets time; the next frame starts a
    // fresh run. For hosts and tests.
    static void Reset();
};

}  // namespace engine
