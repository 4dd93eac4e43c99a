// SoundManager: the framework manager for background music and sound effects
// (registered as "SoundManager"). It plays through the sound source on its own object
// (taken when it starts) and keeps the clips it loaded from the built-in resources by
// path. The two switches are persistent settings: "Brannic_BackSound" and
// "Brannic_SoundEffect" (1 = on, the default). Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "boot/framework/Manager.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/AudioClip.h"
#include "engine/core/Vector.h"

class SoundManager : public Manager {
public:
    std::shared_ptr<engine::AudioSource> audio;
    std::map<std::string, std::shared_ptr<engine::AudioClip>> sounds;

    // The cached clip, or the built-in resource at `path` (cached when found); null when
    // there is none.
    std::shared_ptr<engine::AudioClip> LoadAudioClip(const std::string& path);
    bool CanPlayBackSound() const;
    void PlayBacksound(const std::string& name, bool canPlay);
    bool CanPlaySoundEffect() const;
    // Plays `clip` once at `position` when sound effects are on.
    void Play(engine::AudioClip* clip, engine::Vector3 position);

protected:
    void Start() override;

private:
    engine::AudioSource& Source();
};
