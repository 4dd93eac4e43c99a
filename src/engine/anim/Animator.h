// Animator: plays the clips of its controller on its object and fires their events.
//
// `Play(state)` starts the clip named `state` (a controller's states are its clips, by
// name); once the animator starts, it plays the controller's first clip unless something
// plays already. Every frame the animator, while active and enabled, advances playback by
// the scaled frame time times `Speed` (Advance does the same on demand). Looping clips
// start again at 0 at their end; other clips stop there.
//
// Events: an advance from time a to time b fires, in time order, the events of the clip
// whose time lies in (a, b] — in [a, b] on the first advance after Play, so that events at
// the starting time fire too. When a looping clip wraps, the rest of the lap fires, then
// the new lap from 0 (inclusive); one advance plays at most MAX_LAPS_PER_ADVANCE laps of
// events and skips the rest. Events of times outside [0, length] never fire. Each event is
// dispatched by its function name to the AnimationEventReceiver components of this
// object (an owned event to its owner only, when that is on this object); an event that
// no component receives logs a warning. A receiver's error is logged and the other events
// still fire; a receiver that plays another state, or destroys the object, ends the
// current advance.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/RuntimeAnimatorController.h"
#include "engine/core/Behaviour.h"

namespace engine {

class Animator : public Behaviour {
public:
    static constexpr int MAX_LAPS_PER_ADVANCE = 64;

    const std::shared_ptr<RuntimeAnimatorController>& GetController() const { return m_controller; }
    // Replaces the controller; playback stops (and restarts at the new default state when
    // the animator has started).
    void SetController(std::shared_ptr<RuntimeAnimatorController> controller);

    float Speed() const { return m_speed; }
    // ArgumentError for a speed that is negative or not finite.
    void SetSpeed(float speed);

    // Starts the clip named `stateName` at `normalizedTime` (a fraction of its length, in
    // [0, 1]). Answers false, with a warning, when the controller has no such clip.
    bool Play(const std::string& stateName, float normalizedTime = 0.0f);
    void Stop();
    // Whether a clip is being played (a clip that does not loop ends at its end).
    bool IsPlaying() const { return m_playing; }
    // The clip last played, or null.
    const std::shared_ptr<AnimationClip>& CurrentClip() const { return m_clip; }
    // Seconds into the current lap of the current clip.
    double PlaybackTime() const { return m_time; }

    // Advances playback by `seconds` (of clip time; values <= 0 do nothing), firing the
    // events crossed.
    void Advance(float seconds);

protected:
    void Start() override;
    void Update() override;

private:
    // Fires the events of `clip` with times in (from, to], or [from, to] when
    // `includeFrom`; answers false when a receiver ended the advance.
    bool FireWindow(const AnimationClip& clip, double from, double to, bool includeFrom,
                    std::uint64_t serial);
    void Dispatch(const AnimationClip& clip, const AnimationEvent& event);
    void PlayDefaultState();

    std::shared_ptr<RuntimeAnimatorController> m_controller;
    std::shared_ptr<AnimationClip> m_clip;
    float m_speed = 1.0f;
    double m_time = 0.0;
    bool m_playing = false;
    bool m_fresh = false;        // no advance since Play
    std::uint64_t m_serial = 0;  // bumped by Play, Stop and controller changes
};

}  // namespace engine
