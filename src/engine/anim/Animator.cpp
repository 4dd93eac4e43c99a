#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

void Animator::SetController(std::shared_ptr<RuntimeAnimatorController> controller) {
    m_controller = std::move(controller);
    Stop();
    m_clip.reset();
    if (Started()) {
        PlayDefaultState();
    }
}

void Animator::SetSpeed(float speed) {
    if (!std::isfinite(speed) || speed < 0.0f) {
        throw ArgumentError("an animator's speed must be a finite number >= 0");
    }
    m_speed = speed;
}

bool Animator::Play(const std::string& stateName, float normalizedTime) {
    std::shared_ptr<AnimationClip> clip =
        m_controller ? m_controller->FindClip(stateName) : nullptr;
    if (!clip) {
        Log::WarningFormat("Animator on {0}: no state named '{1}'", Name(), stateName);
        return false;
    }
    const float fraction =
        std::isfinite(normalizedTime) ? std::clamp(normalizedTime, 0.0f, 1.0f) : 0.0f;
    m_clip = std::move(clip);
    m_time = static_cast<double>(fraction) * m_clip->Length();
    m_playing = true;
    m_fresh = true;
    ++m_serial;
    return true;
}

void Animator::Stop() {
    m_playing = false;
    m_fresh = false;
    ++m_serial;
}

void Animator::Start() {
    if (!m_playing) {
        PlayDefaultState();
    }
}

void Animator::PlayDefaultState() {
    if (m_controller && !m_controller->AnimationClips().empty()) {
        Play(m_controller->AnimationClips().front()->Name());
    }
}

void Animator::Update() {
    Advance(Time::DeltaTime() * m_speed);
}

void Animator::Advance(float seconds) {
    if (!(seconds > 0.0f) || !m_playing || !m_clip) {
        return;
    }
    const std::shared_ptr<AnimationClip> clip = m_clip;  // a receiver may replace it
    const std::shared_ptr<Object> keepAlive = shared_from_this();
    const std::uint64_t serial = m_serial;
    const double length = clip->Length();
    double from = m_time;
    double to = m_time + seconds;
    bool includeFrom = m_fresh;
    m_fresh = false;
    if (length <= 0.0) {
        // A clip without duration plays its events at 0 once and ends.
        m_time = 0.0;
        m_playing = false;
        FireWindow(*clip, 0.0, 0.0, includeFrom, serial);
        return;
    }
    for (int lap = 0;; ++lap) {
        if (to < length) {
            m_time = to;
            FireWindow(*clip, from, to, includeFrom, serial);
            return;
        }
        if (!clip->IsLooping()) {
            m_time = length;
            m_playing = false;
            FireWindow(*clip, from, length, includeFrom, serial);
            return;
        }
        m_time = length;
        if (!FireWindow(*clip, from, length, includeFrom, serial)) {
            return;
        }
        to -= length;
        if (lap + 1 >= MAX_LAPS_PER_ADVANCE) {
            to = std::fmod(to, length);  // the laps beyond the limit are skipped
        }
        m_time = to;
        from = 0.0;
        includeFrom = true;
    }
}

bool Animator::FireWindow(const AnimationClip& clip, double from, double to, bool includeFrom,
                          std::uint64_t serial) {
    // The events due, copied: receivers may add or remove events of the clip.
    std::vector<AnimationEvent> due;
    for (const AnimationEvent& e : clip.Events()) {
        const double t = e.time;
        if ((includeFrom ? t >= from : t > from) && t <= to) {
            due.push_back(e);
        }
    }
    for (const AnimationEvent& e : due) {
        Dispatch(clip, e);
        if (serial != m_serial || !IsAlive() || GetGameObject() == nullptr) {
            return false;
        }
    }
    return true;
}

void Animator::Dispatch(const AnimationClip& clip, const AnimationEvent& event) {
    GameObject* go = GetGameObject();
    if (go == nullptr) {
        return;
    }
    auto what = [&] {
        return "animation event '" + event.functionName + "' of clip '" + clip.Name() + "' on " +
               go->Name();
    };
    if (event.IsOwned()) {
        const std::shared_ptr<Object> owner = event.owner.lock();
        auto* component = dynamic_cast<Component*>(owner.get());
        if (!Object::IsValid(owner) || component == nullptr || component->GetGameObject() != go) {
            return;  // meant for a component elsewhere, or gone
        }
        if (auto* receiver = dynamic_cast<AnimationEventReceiver*>(component)) {
            GuardedCall(what, [&] { receiver->ReceiveAnimationEvent(event); });
        }
        return;
    }
    bool received = false;
    const std::vector<std::shared_ptr<Component>> components = go->Components();
    for (const auto& c : components) {
        auto* receiver = dynamic_cast<AnimationEventReceiver*>(c.get());
        if (receiver != nullptr && c->IsAlive()) {
            GuardedCall(what,
                        [&] { received = receiver->ReceiveAnimationEvent(event) || received; });
        }
    }
    if (!received) {
        Log::WarningFormat("AnimationEvent '{0}' of clip '{1}' on {2} has no receiver",
                           event.functionName, clip.Name(), go->Name());
    }
}

}  // namespace engine
