#include "script/SoundManager.h"

#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "script/Util.h"

void SoundManager::Start() {
    Source();
}

engine::AudioSource& SoundManager::Source() {
    if (!audio || !engine::Object::IsValid(audio)) {
        audio = GetComponent<engine::AudioSource>();
        if (!audio) {
            audio = GetGameObject()->AddComponent<engine::AudioSource>();
        }
    }
    return *audio;
}

std::shared_ptr<engine::AudioClip> SoundManager::LoadAudioClip(const std::string& path) {
    auto it = sounds.find(path);
    if (it != sounds.end()) {
        return it->second;
    }
    auto clip = engine::Resources::Load<engine::AudioClip>(path);
    if (clip) {
        sounds.emplace(path, clip);
    }
    return clip;
}

bool SoundManager::CanPlayBackSound() const {
    return engine::Prefs::GetInt("Brannic_BackSound", 1) == 1;
}

bool SoundManager::CanPlaySoundEffect() const {
    return engine::Prefs::GetInt("Brannic_SoundEffect", 1) == 1;
}

void SoundManager::PlayBacksound(const std::string& name, bool canPlay) {
    engine::AudioSource& source = Source();
    auto current = source.Clip();
    if (current && name.find(current->Name()) != std::string::npos) {
        if (canPlay) {
            return;  // keeps playing
        }
        source.Stop();
        source.SetClip(nullptr);
        Util::ClearMemory();
        return;
    }
    if (canPlay) {
        source.SetLoop(true);
        source.SetClip(LoadAudioClip(name));
        source.Play();
    } else {
        source.Stop();
        source.SetClip(nullptr);
        Util::ClearMemory();
    }
}

void SoundManager::Play(engine::AudioClip* clip, engine::Vector3 position) {
    if (clip == nullptr || !CanPlaySoundEffect()) {
        return;
    }
    engine::AudioSource::PlayClipAtPoint(
        std::static_pointer_cast<engine::AudioClip>(clip->shared_from_this()), position);
}
