#include "engine/core/Time.h"

#include <chrono>

#include "engine/core/Errors.h"

namespace engine {

namespace {

struct TimeState {
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    double time = 0.0;
    double unscaledTime = 0.0;
    double fixedTime = 0.0;
    std::int64_t frameCount = 0;
    float timeScale = 1.0f;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    bool inFixedStep = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

TimeState& S() {
    static TimeState state;
    return state;
}

}  // namespace

float Time::DeltaTime() {
    return S().inFixedStep ? S().fixedDeltaTime : S().deltaTime;
}
float Time::UnscaledDeltaTime() {
    return S().unscaledDeltaTime;
}
double Time::TimeSinceStart() {
    return S().inFixedStep ? S().fixedTime : S().time;
}
double Time::UnscaledTimeSinceStart() {
    return S().unscaledTime;
}

double Time::RealtimeSinceStartup() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - S().start).count();
}

std::int64_t Time::FrameCount() {
    return S().frameCount;
}
float Time::TimeScale() {
    return S().timeScale;
}

void Time::SetTimeScale(float scale) {
    if (!(scale >= 0.0f)) {
        throw ArgumentError("time scale must be zero or positive");
    }
    S().timeScale = scale;
}

float Time::FixedDeltaTime() {
    return S().fixedDeltaTime;
}

void Time::SetFixedDeltaTime(float step) {
    if (!(step > 0.0f)) {
        throw ArgumentError("fixed time step must be positive");
    }
    S().fixedDeltaTime = step;
}

float Time::MaximumDeltaTime() {
    return S().maximumDeltaTime;
}

void Time::SetMaximumDeltaTime(float seconds) {
    if (!(seconds > 0.0f)) {
        throw ArgumentError("maximum frame time must be positive");
    }
    S().maximumDeltaTime = seconds;
}

bool Time::InFixedTimeStep() {
    return S().inFixedStep;
}

void Time::BeginFrame(float unscaledDelta) {
    TimeState& s = S();
    s.unscaledDeltaTime = unscaledDelta;
    s.deltaTime = unscaledDelta * s.timeScale;
    s.time += s.deltaTime;
    s.unscaledTime += unscaledDelta;
    ++s.frameCount;
}

void Time::BeginFixedStep() {
    S().inFixedStep = true;
    S().fixedTime += S().fixedDeltaTime;
}

void Time::EndFixedStep() {
    S().inFixedStep = false;
}

void Time::Reset() {
    S() = TimeState();
}

}  // namespace engine
