#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

// Sources with a voice in progress, advanced by one frame hook (registered on first use).
struct Mixer {
    std::vector<std::weak_ptr<Object>> sources;
    bool hooked = false;
};

Mixer& M() {
    static Mixer mixer;
    return mixer;
}

}  // namespace

void AudioSource::RegisterComponentType() {
    ComponentRegistry::Register<AudioSource>("AudioSource")
        .Field("clip", [](AudioSource& s,
                          const FieldValue& v) { s.SetClip(v.Get<std::shared_ptr<AudioClip>>()); })
        .Field("loop", &AudioSource::SetLoop)
        .Field("volume", &AudioSource::SetVolume)
        .Field("mute", &AudioSource::SetMute)
        .Field("playOnAwake", &AudioSource::SetPlayOnAwake);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == m_clip) {
        return;
    }
    m_clip = std::move(clip);
    m_playing = false;
    m_time = 0.0;
}

void AudioSource::SetVolume(float volume) {
    m_volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::SetTime(float seconds) {
    const double length = m_clip ? m_clip->Length() : 0.0;
    m_time = std::isnan(seconds) ? 0.0 : std::clamp(static_cast<double>(seconds), 0.0, length);
}

bool AudioSource::CanPlay(const char* what) const {
    if (!IsAlive()) {
        return false;
    }
    if (!IsActiveAndEnabled()) {
        Log::WarningFormat("{0}: cannot {1} on a disabled or inactive audio source", Name(), what);
        return false;
    }
    return true;
}

void AudioSource::Listen() {
    Mixer& mixer = M();
    if (!mixer.hooked) {
        mixer.hooked = true;
        Engine::AddFrameHook([] { AudioSource::AdvanceAll(engine::Time::UnscaledDeltaTime()); });
    }
    if (!m_listed) {
        m_listed = true;
        mixer.sources.push_back(weak_from_this());
    }
}

void AudioSource::Play() {
    if (!m_clip || !CanPlay("play")) {
        return;
    }
    m_playing = true;
    m_paused = false;
    m_time = 0.0;
    ++m_playCount;
    Listen();
}

void AudioSource::Stop() {
    m_playing = false;
    m_paused = false;
    m_time = 0.0;
    m_oneShots.clear();
}

void AudioSource::Pause() {
    if (m_playing || !m_oneShots.empty()) {
        m_paused = true;
    }
}

void AudioSource::UnPause() {
    if (m_paused) {
        m_paused = false;
        Listen();
    }
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
    if (!clip) {
        Log::Warning("PlayOneShot was called with a null clip");
        return;
    }
    if (!CanPlay("play a one-shot")) {
        return;
    }
    m_paused = false;
    m_oneShots.push_back({std::move(clip), 0.0, volumeScale});
    Listen();
}

std::shared_ptr<AudioSource> AudioSource::PlayClipAtPoint(std::shared_ptr<AudioClip> clip,
                                                          Vector3 position, float volume) {
    if (!clip) {
        Log::Warning("PlayClipAtPoint was called with a null clip");
        return nullptr;
    }
    auto go = GameObject::Create("One shot audio");
    go->GetTransform()->SetPosition(position);
    auto source = go->AddComponent<AudioSource>();
    source->SetClip(std::move(clip));
    source->SetVolume(volume);
    source->m_destroyWhenDone = true;
    source->Play();
    return source;
}

void AudioSource::OnEnable() {
    if (m_playOnAwake && m_clip) {
        Play();
    }
}

void AudioSource::OnDisable() {
    Stop();
}

bool AudioSource::Advance(double seconds) {
    if (m_paused) {
        return false;
    }
    if (m_playing) {
        const double length = m_clip ? m_clip->Length() : 0.0;
        m_time += seconds;
        if (m_time >= length) {
            if (m_loop) {
                m_time = length > 0.0 ? std::fmod(m_time, length) : 0.0;
            } else {
                m_playing = false;
                m_time = 0.0;
            }
        }
    }
    for (auto& shot : m_oneShots) {
        shot.time += seconds;
    }
    std::erase_if(m_oneShots, [](const OneShot& shot) { return shot.time >= shot.clip->Length(); });
    const bool playing = m_playing || !m_oneShots.empty();
    if (!playing && m_destroyWhenDone && GetGameObject() != nullptr) {
        Object::Destroy(GetGameObject());
    }
    return playing;
}

void AudioSource::AdvanceAll(double seconds) {
    Mixer& mixer = M();
    // A source may start another one while advancing; new ones wait for the next frame.
    auto sources = std::move(mixer.sources);
    mixer.sources.clear();
    std::vector<std::weak_ptr<Object>> keep;
    keep.reserve(sources.size());
    for (auto& weak : sources) {
        auto object = weak.lock();
        auto* source = dynamic_cast<AudioSource*>(object.get());
        if (source == nullptr || !source->IsAlive()) {
            continue;
        }
        if (source->Advance(seconds)) {
            keep.push_back(std::move(weak));
        } else {
            source->m_listed = false;
        }
    }
    keep.insert(keep.end(), mixer.sources.begin(), mixer.sources.end());
    mixer.sources = std::move(keep);
}

}  // namespace engine
