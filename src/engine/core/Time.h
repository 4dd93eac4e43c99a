// Frame time, as the frame loop publishes it.
//
// `Engine::Step` updates these values at the start of every frame; everything reads them
// on the frame thread. Scaled values follow `TimeScale`; unscaled ones do not. During
// fixed-step updates `DeltaTime` answers the fixed step, as engines do.
#pragma once

#include <cstdint>

namespace engine {

class Time {
public:
    // Scaled seconds of the current frame (the fixed step inside fixed-step updates).
    static float DeltaTime();
    static float UnscaledDeltaTime();
    // Scaled seconds since the first frame.
    static double TimeSinceStart();
    static double UnscaledTimeSinceStart();
    // Wall-clock seconds since the engine was created (or last reset).
    static double RealtimeSinceStartup();
    // Frames begun so far; 0 before the first frame.
    static std::int64_t FrameCount();

    static float TimeScale();
    // Negative scales are rejected with ArgumentError.
    static void SetTimeScale(float scale);

    static float FixedDeltaTime();
    // Must be positive; default 0.02 s.
    static void SetFixedDeltaTime(float step);
    // The longest frame that fixed-step updates catch up on; default 1/3 s.
    static float MaximumDeltaTime();
    static void SetMaximumDeltaTime(float seconds);

    static bool InFixedTimeStep();

    // Frame loop only.
    static void BeginFrame(float unscaledDelta);
    static void BeginFixedStep();
    static void EndFixedStep();
    static void Reset();
};

}  // namespace engine
