// Sound sources: playing, looping, pausing, one-shots, one-shot objects at a point, and
// sources made from templates.
#include "engine/audio/AudioSource.h"

#include <gtest/gtest.h>

#include "../core/EngineTestSupport.h"
#include "../resources/ResourceTestSupport.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Time.h"

namespace engine::test {
namespace {

class AudioSourceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AudioSource::RegisterComponentType();
    }
    void TearDown() override {
        Resources::Reset();
        ComponentRegistry::Unregister("AudioSource");
        EngineTest::TearDown();
    }
    std::shared_ptr<AudioSource> MakeSource(float clipLength, bool loop = false) {
        auto go = GameObject::Create("Speaker");
        auto source = go->AddComponent<AudioSource>();
        source->SetClip(AudioClip::Create("clip", clipLength));
        source->SetLoop(loop);
        return source;
    }
};

struct PlayCase {
    const char* what;
    float length;
    bool loop;
    int frames;  // of 0.25 s each
    bool playing;
    float time;
};

TEST_F(AudioSourceTest, TimeAdvancesWithFramesUntilTheClipEndsOrWraps) {
    const PlayCase cases[] = {
        {"not started yet", 1.0f, false, 0, true, 0.0f},
        {"three quarters", 1.0f, false, 3, true, 0.75f},
        {"ends at its length", 1.0f, false, 4, false, 0.0f},
        {"stays ended", 1.0f, false, 6, false, 0.0f},
        {"loop wraps", 1.0f, true, 5, true, 0.25f},
        {"zero length ends at once", 0.0f, false, 1, false, 0.0f},
        {"zero length loop plays on", 0.0f, true, 3, true, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = MakeSource(c.length, c.loop);
        source->Play();
        Frames(c.frames, 0.25f);
        EXPECT_EQ(source->IsPlaying(), c.playing);
        EXPECT_NEAR(source->Time(), c.time, 1e-5f);
        Object::DestroyImmediate(source->GetGameObject());
    }
}

TEST_F(AudioSourceTest, SoundIgnoresTheTimeScale) {
    auto source = MakeSource(1.0f);
    Time::SetTimeScale(0.0f);
    source->Play();
    Frames(2, 0.25f);
    EXPECT_NEAR(source->Time(), 0.5f, 1e-5f);
    Time::SetTimeScale(1.0f);
}

TEST_F(AudioSourceTest, PauseHoldsThePositionAndPlayStartsOver) {
    auto source = MakeSource(2.0f);
    source->Play();
    Frames(2, 0.25f);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->IsPaused());
    Frames(4, 0.25f);
    EXPECT_NEAR(source->Time(), 0.5f, 1e-5f);
    source->UnPause();
    Frames(1, 0.25f);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_NEAR(source->Time(), 0.75f, 1e-5f);
    source->Play();
    EXPECT_EQ(source->Time(), 0.0f);
    EXPECT_EQ(source->PlayCount(), 2);
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->Time(), 0.0f);
}

TEST_F(AudioSourceTest, OneShotsPlayAlongsideAndEndOnTheirOwn) {
    auto source = MakeSource(10.0f);
    auto shortClip = AudioClip::Create("blip", 0.5f);
    source->PlayOneShot(shortClip);
    source->PlayOneShot(shortClip, 0.5f);
    EXPECT_TRUE(source->IsPlaying());  // one-shots alone count as playing
    EXPECT_EQ(source->ActiveOneShots(), 2);
    Frames(1, 0.25f);
    source->PlayOneShot(shortClip);
    Frames(1, 0.25f);
    EXPECT_EQ(source->ActiveOneShots(), 1);
    Frames(1, 0.25f);
    EXPECT_EQ(source->ActiveOneShots(), 0);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->PlayCount(), 0);

    ScopedLogCapture log;
    source->PlayOneShot(nullptr);
    EXPECT_EQ(source->ActiveOneShots(), 0);
    EXPECT_TRUE(log.Sink().Contains("PlayOneShot was called with a null clip"));
}

TEST_F(AudioSourceTest, InactiveOrClipLessSourcesDoNotPlay) {
    auto source = MakeSource(1.0f);
    source->GetGameObject()->SetActive(false);
    ScopedLogCapture log;
    source->Play();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(log.Sink().Contains("cannot play on a disabled or inactive audio source"));

    auto empty = GameObject::Create("Empty")->AddComponent<AudioSource>();
    empty->Play();
    EXPECT_FALSE(empty->IsPlaying());
    EXPECT_EQ(empty->PlayCount(), 0);
}

TEST_F(AudioSourceTest, DisablingStopsAndEnablingPlaysOnAwake) {
    auto source = MakeSource(1.0f);
    source->Play();
    source->SetEnabled(false);
    EXPECT_FALSE(source->IsPlaying());
    source->SetEnabled(true);  // PlayOnAwake is on by default
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->PlayCount(), 2);
    source->SetPlayOnAwake(false);
    source->SetEnabled(false);
    source->SetEnabled(true);
    EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, ChangingTheClipStopsTheMainVoice) {
    auto source = MakeSource(1.0f);
    source->Play();
    source->PlayOneShot(AudioClip::Create("shot", 1.0f));
    source->SetClip(AudioClip::Create("other", 1.0f));
    EXPECT_TRUE(source->IsPlaying());  // the one-shot goes on
    Frames(1, 0.25f);
    EXPECT_EQ(source->Time(), 0.0f);
    source->SetTime(5.0f);
    EXPECT_EQ(source->Time(), 1.0f);
    source->SetVolume(3.0f);
    EXPECT_EQ(source->Volume(), 1.0f);
    source->SetVolume(-1.0f);
    EXPECT_EQ(source->Volume(), 0.0f);
}

TEST_F(AudioSourceTest, DestroyedSourcesAreDroppedSafely) {
    auto source = MakeSource(1.0f);
    source->Play();
    Object::Destroy(source->GetGameObject());
    Frames(3, 0.25f);
    EXPECT_FALSE(Object::IsValid(source));
    Engine::Reset();
    Frames(1, 0.25f);
}

TEST_F(AudioSourceTest, PlayClipAtPointMakesAnObjectThatGoesAwayWhenDone) {
    auto source = AudioSource::PlayClipAtPoint(AudioClip::Create("boom", 0.5f), {1, 2, 3}, 0.5f);
    ASSERT_NE(source, nullptr);
    auto go = GameObject::Find("One shot audio");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go.get(), source->GetGameObject());
    EXPECT_EQ(go->GetTransform()->Position(), Vector3(1, 2, 3));
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_FLOAT_EQ(source->Volume(), 0.5f);
    Frames(1, 0.25f);
    EXPECT_TRUE(Object::IsValid(go));
    Frames(1, 0.25f);
    EXPECT_FALSE(Object::IsValid(go));
    EXPECT_EQ(GameObject::Find("One shot audio"), nullptr);

    ScopedLogCapture log;
    EXPECT_EQ(AudioSource::PlayClipAtPoint(nullptr, {}), nullptr);
    EXPECT_TRUE(log.Sink().Contains("PlayClipAtPoint was called with a null clip"));
}

TEST_F(AudioSourceTest, TemplatesSetSourceFieldsAndPlayOnAwake) {
    TempDir dir;
    dir.Write("Sounds/Theme.wav", MakeWav(1, 1000, 8, 2000));
    dir.Write("Music.template", R"({"template": 1, "root": {"components": [
        {"type": "AudioSource", "fields": {"clip": "Sounds/Theme", "loop": true,
         "volume": 0.25, "mute": true}}]}})");
    Resources::SetRootPath(dir.Path());
    auto go = Instantiate(Resources::Load<GameObjectTemplate>("Music"));
    auto source = go->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->Clip(), nullptr);
    EXPECT_EQ(source->Clip()->Name(), "Theme");
    EXPECT_FLOAT_EQ(source->Clip()->Length(), 2.0f);
    EXPECT_TRUE(source->Loop());
    EXPECT_FLOAT_EQ(source->Volume(), 0.25f);
    EXPECT_TRUE(source->Mute());
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->PlayCount(), 1);
    Frames(9, 0.25f);
    EXPECT_NEAR(source->Time(), 0.25f, 1e-5f);
}

}  // namespace
}  // namespace engine::test
