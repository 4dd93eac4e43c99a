#include "engine/render/RenderComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Sprite.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"

namespace engine {

void RegisterRenderComponentTypes() {
    ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer")
        .Field("sprite", &SpriteRenderer::SetSprite)
        .Field("color", &SpriteRenderer::SetColor)
        .Field("flipX", &SpriteRenderer::SetFlipX)
        .Field("flipY", &SpriteRenderer::SetFlipY)
        .Field("sortingOrder", &Renderer::SetSortingOrder)
        .Field("sortingLayerName", &Renderer::SetSortingLayerName);
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem")
        .Field("maxParticles", &ParticleSystem::SetMaxParticles)
        .Field("emissionRate", &ParticleSystem::SetEmissionRate)
        .Field("startLifetime", &ParticleSystem::SetStartLifetime)
        .Field("startSpeed", &ParticleSystem::SetStartSpeed)
        .Field("startSize", &ParticleSystem::SetStartSize)
        .Field("startColor", &ParticleSystem::SetStartColor)
        .Field("shapeRadius", &ParticleSystem::SetShapeRadius)
        .Field("playOnAwake", &ParticleSystem::SetPlayOnAwake)
        .Field("prewarmSeconds", &ParticleSystem::SetPrewarmSeconds)
        .Field("randomSeed", &ParticleSystem::SetRandomSeed);
    ComponentRegistry::Register<ParticleSystemRenderer>("ParticleSystemRenderer")
        .Field("sortingOrder", &Renderer::SetSortingOrder)
        .Field("sortingLayerName", &Renderer::SetSortingLayerName);
}

}  // namespace engine
