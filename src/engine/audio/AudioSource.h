// AudioSource: a component that plays sound clips. The engine has no sound output:
// playing is bookkeeping — a position in the clip that advances with frame time — so
// everything a player would hear is observable (IsPlaying, Time, ActiveOneShots,
// PlayCount).
//
// The main voice plays `Clip()`: `Play()` starts it from the beginning, `Pause()` /
// `UnPause()` hold and resume it, `Stop()` ends it. Each frame, before any behaviour's
// Update, every playing voice advances by the frame's unscaled time (sound does not
// follow the time scale); a non-looping voice ends once its clip's length has elapsed, a
// looping one wraps around (a looping clip of length 0 plays until stopped).
// `PlayOneShot(clip)` plays a clip once alongside the main voice, as often as it is
// called. `IsPlaying()` is true while the main voice or any one-shot plays. Stop and
// Pause act on every voice. Disabling the source (or its object) stops it; with
// `PlayOnAwake` (the default) enabling it starts its clip.
//
// `PlayClipAtPoint(clip, position)` makes a scene object "One shot audio" at `position`
// with a source that plays `clip` once and destroys its object when the clip ends.
//
// `RegisterComponentType()` registers "AudioSource" with the component registry, with
// the template fields "clip" (a sound clip's path), "loop", "volume", "mute",
// "playOnAwake"; the host calls it once at start-up.
//
// Frame thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/AudioClip.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

namespace engine {

class AudioSource : public Behaviour {
public:
    AudioSource() = default;

    static void RegisterComponentType();

    const std::shared_ptr<AudioClip>& Clip() const { return m_clip; }
    // A new clip stops the main voice (one-shots go on).
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool Loop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    // 0..1; values outside are clamped.
    float Volume() const { return m_volume; }
    void SetVolume(float volume);
    bool Mute() const { return m_mute; }
    void SetMute(bool mute) { m_mute = mute; }
    bool PlayOnAwake() const { return m_playOnAwake; }
    void SetPlayOnAwake(bool play) { m_playOnAwake = play; }

    // Seconds into the main voice's clip (0 when stopped).
    float Time() const { return static_cast<float>(m_time); }
    // Moves the main voice; clamped to the clip's length.
    void SetTime(float seconds);

    // False while paused.
    bool IsPlaying() const { return !m_paused && (m_playing || !m_oneShots.empty()); }
    bool IsPaused() const { return m_paused; }
    // One-shots still playing.
    int ActiveOneShots() const { return static_cast<int>(m_oneShots.size()); }
    // How often the main voice was started by Play (including PlayOnAwake).
    int PlayCount() const { return m_playCount; }

    // Starts the clip from its beginning (again, if it plays). Nothing without a clip; a
    // warning when the source is not active and enabled.
    void Play();
    void Stop();
    void Pause();
    void UnPause();
    // Plays `clip` once, its volume scaled by `volumeScale`; a null clip is logged and
    // ignored.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

    // The created source; null (and a warning) for a null clip.
    static std::shared_ptr<AudioSource> PlayClipAtPoint(std::shared_ptr<AudioClip> clip,
                                                        Vector3 position, float volume = 1.0f);

    // Advances every playing source by `seconds`; the engine frame hook calls it with
    // the frame's unscaled time.
    static void AdvanceAll(double seconds);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct OneShot {
        std::shared_ptr<AudioClip> clip;
        double time = 0.0;
        float volumeScale = 1.0f;
    };

    bool CanPlay(const char* what) const;
    void Listen();
    // Answers whether anything still plays.
    bool Advance(double seconds);

    std::shared_ptr<AudioClip> m_clip;
    bool m_loop = false;
    float m_volume = 1.0f;
    bool m_mute = false;
    bool m_playOnAwake = true;
    bool m_playing = false;  // the main voice is in progress (perhaps paused)
    bool m_paused = false;
    double m_time = 0.0;
    int m_playCount = 0;
    bool m_destroyWhenDone = false;
    bool m_listed = false;
    std::vector<OneShot> m_oneShots;
};

}  // namespace engine
