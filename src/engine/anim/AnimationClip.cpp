#include "engine/anim/AnimationClip.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Errors.h"

namespace engine {

namespace {
void CheckLength(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f) {
        throw ArgumentError("an animation clip's length must be a finite number of seconds >= 0");
    }
}
}  // namespace

AnimationClip::AnimationClip(std::string name, float length, bool loop)
    : Asset(std::move(name)), m_length(length), m_loop(loop) {
    CheckLength(length);
}

std::shared_ptr<AnimationClip> AnimationClip::Create(std::string name, float length, bool loop) {
    return std::make_shared<AnimationClip>(std::move(name), length, loop);
}

void AnimationClip::SetLength(float seconds) {
    CheckLength(seconds);
    m_length = seconds;
}

void AnimationClip::AddEvent(AnimationEvent event) {
    if (!std::isfinite(event.time)) {
        throw ArgumentError("an animation event's time must be a finite number of seconds");
    }
    if (event.functionName.empty()) {
        throw ArgumentError("an animation event needs a function name");
    }
    auto at = std::upper_bound(
        m_events.begin(), m_events.end(), event.time,
        [](float time, const AnimationEvent& existing) { return time < existing.time; });
    m_events.insert(at, std::move(event));
}

bool AnimationClip::RemoveEvent(const AnimationEvent& event) {
    auto it = std::find(m_events.begin(), m_events.end(), event);
    if (it == m_events.end()) {
        return false;
    }
    m_events.erase(it);
    return true;
}

}  // namespace engine
