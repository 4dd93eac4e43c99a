#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
void CheckNonNegative(float v, const char* what) {
    if (!(v >= 0.0f)) {
        throw ArgumentError(std::string("a particle system's ") + what + " must be >= 0");
    }
}
}  // namespace

void ParticleSystem::SetMaxParticles(int count) {
    CheckNonNegative(static_cast<float>(count), "particle limit");
    m_maxParticles = count;
}
void ParticleSystem::SetEmissionRate(float perSecond) {
    CheckNonNegative(perSecond, "emission rate");
    m_emissionRate = perSecond;
}
void ParticleSystem::SetStartLifetime(float seconds) {
    CheckNonNegative(seconds, "lifetime");
    m_startLifetime = seconds;
}
void ParticleSystem::SetStartSize(float size) {
    CheckNonNegative(size, "size");
    m_startSize = size;
}
void ParticleSystem::SetShapeRadius(float radius) {
    CheckNonNegative(radius, "shape radius");
    m_shapeRadius = radius;
}
void ParticleSystem::SetPrewarmSeconds(float seconds) {
    CheckNonNegative(seconds, "prewarm time");
    m_prewarm = seconds;
}
void ParticleSystem::SetRandomSeed(std::uint32_t seed) {
    m_seed = seed;
    m_random.seed(seed);
}

void ParticleSystem::Awake() {
    if (m_playOnAwake) {
        Play();
        // The prewarm runs in frame-sized steps, as the effect would have run.
        for (float left = m_prewarm; left > 0.0f; left -= 1.0f / 30.0f) {
            Simulate(std::min(left, 1.0f / 30.0f));
        }
    }
}

void ParticleSystem::Update() {
    if (m_playing || !m_particles.empty()) {
        Simulate(Time::DeltaTime());
    }
}

void ParticleSystem::Play() {
    m_playing = true;
}

void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count && static_cast<int>(m_particles.size()) < m_maxParticles; ++i) {
        const float angle = Uniform() * 2.0f * std::numbers::pi_v<float>;
        const Vector3 direction(std::cos(angle), std::sin(angle), 0.0f);
        Particle p;
        p.position = direction * (m_shapeRadius * std::sqrt(Uniform()));
        p.velocity = direction * m_startSpeed;
        p.lifetime = m_startLifetime;
        p.size = m_startSize;
        p.color = m_startColor;
        m_particles.push_back(p);
    }
}

void ParticleSystem::Simulate(float seconds) {
    if (!(seconds > 0.0f)) {
        return;
    }
    for (Particle& p : m_particles) {
        p.age += seconds;
        p.position += p.velocity * seconds;
    }
    std::erase_if(m_particles, [](const Particle& p) { return p.age >= p.lifetime; });
    if (m_playing) {
        m_emitDebt += m_emissionRate * seconds;
        const float whole = std::floor(m_emitDebt);
        m_emitDebt -= whole;
        Emit(static_cast<int>(std::min(whole, static_cast<float>(m_maxParticles))));
    }
}

void ParticleSystemRenderer::PopulateMesh(UIMesh& mesh) const {
    mesh.Clear();
    const std::shared_ptr<ParticleSystem> system = GetComponent<ParticleSystem>();
    if (!system) {
        return;
    }
    for (const ParticleSystem::Particle& p : system->Particles()) {
        const float h = p.size * 0.5f;
        const Color32 color(p.color);
        const auto base = static_cast<std::int32_t>(mesh.vertices.size());
        const float corners[4][4] = {{-h, -h, 0, 0}, {-h, h, 0, 1}, {h, h, 1, 1}, {h, -h, 1, 0}};
        for (const auto& c : corners) {
            UIVertex v;
            v.position = {p.position.x + c[0], p.position.y + c[1], p.position.z};
            v.color = color;
            v.uv0 = {c[2], c[3], 0.0f, 0.0f};
            mesh.vertices.push_back(v);
        }
        for (std::int32_t k : {0, 1, 2, 2, 3, 0}) {
            mesh.indices.push_back(base + k);
        }
    }
}

std::optional<Bounds> ParticleSystemRenderer::LocalBounds() const {
    const std::shared_ptr<ParticleSystem> system = GetComponent<ParticleSystem>();
    if (!system || system->Particles().empty()) {
        return std::nullopt;
    }
    const auto& particles = system->Particles();
    Bounds bounds(particles.front().position, Vector3());
    for (const ParticleSystem::Particle& p : particles) {
        const float h = p.size * 0.5f;
        bounds.Encapsulate(p.position - Vector3(h, h, 0.0f));
        bounds.Encapsulate(p.position + Vector3(h, h, 0.0f));
    }
    return bounds;
}

}  // namespace engine
