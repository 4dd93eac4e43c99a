// ParticleSystem and ParticleSystemRenderer: small particle effects, drawn as flat
// squares in the plane of the object's x and y axes.
//
// A playing system emits `EmissionRate` particles per second (at most `MaxParticles` alive)
// from a random point of a circle of `ShapeRadius` around the object's origin, each
// moving outward at `StartSpeed` in a random direction of the plane, `StartSize` wide and
// tinted by `StartColor`, until it is `StartLifetime` seconds old. Every frame it
// advances by the scaled frame time; `Simulate` advances it on demand. The random choices
// come from the system's own generator, seeded by `RandomSeed`, so that a given seed
// gives the same effect every run. `PlayOnAwake` starts it when it is created (after
// `PrewarmSeconds` of simulation, for an effect that is already under way).
//
// The renderer draws the particles of the system on its object, in the system's local
// space, with the renderer's sorting layer and order (Renderer.h).
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"
#include "engine/render/Renderer.h"

namespace engine {

class ParticleSystem : public Behaviour {
public:
    struct Particle {
        Vector3 position;  // local
        Vector3 velocity;  // local units per second
        float age = 0.0f;
        float lifetime = 1.0f;
        float size = 1.0f;
        Color color = Color::White();
    };

    int MaxParticles() const { return m_maxParticles; }
    // Below 0 raises ArgumentError (and so do the negative values below).
    void SetMaxParticles(int count);
    float EmissionRate() const { return m_emissionRate; }
    void SetEmissionRate(float perSecond);
    float StartLifetime() const { return m_startLifetime; }
    void SetStartLifetime(float seconds);
    float StartSpeed() const { return m_startSpeed; }
    void SetStartSpeed(float speed) { m_startSpeed = speed; }
    float StartSize() const { return m_startSize; }
    void SetStartSize(float size);
    const Color& StartColor() const { return m_startColor; }
    void SetStartColor(const Color& color) { m_startColor = color; }
    float ShapeRadius() const { return m_shapeRadius; }
    void SetShapeRadius(float radius);
    bool PlayOnAwake() const { return m_playOnAwake; }
    void SetPlayOnAwake(bool play) { m_playOnAwake = play; }
    float PrewarmSeconds() const { return m_prewarm; }
    void SetPrewarmSeconds(float seconds);
    std::uint32_t RandomSeed() const { return m_seed; }
    // Restarts the generator with this seed.
    void SetRandomSeed(std::uint32_t seed);

    void Play();
    void Stop() { m_playing = false; }
    bool IsPlaying() const { return m_playing; }
    // Removes every particle.
    void Clear() { m_particles.clear(); }
    // Emits `count` particles at once (within MaxParticles).
    void Emit(int count);
    // Advances the particles by `seconds`, emitting while playing.
    void Simulate(float seconds);

    const std::vector<Particle>& Particles() const { return m_particles; }
    int ParticleCount() const { return static_cast<int>(m_particles.size()); }

protected:
    void Awake() override;
    void Update() override;

private:
    float Uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_random); }

    int m_maxParticles = 100;
    float m_emissionRate = 10.0f;
    float m_startLifetime = 2.0f;
    float m_startSpeed = 1.0f;
    float m_startSize = 0.2f;
    Color m_startColor = Color::White();
    float m_shapeRadius = 0.0f;
    bool m_playOnAwake = true;
    float m_prewarm = 0.0f;
    std::uint32_t m_seed = 1;
    std::mt19937 m_random{1};
    bool m_playing = false;
    float m_emitDebt = 0.0f;  // particles due but not yet emitted (a fraction)
    std::vector<Particle> m_particles;
};

class ParticleSystemRenderer : public Renderer {
public:
    void PopulateMesh(UIMesh& mesh) const override;
    std::optional<Bounds> LocalBounds() const override;
};

}  // namespace engine
