// The render library's component types for object templates (renderers and particle
// systems, with the fields below); hosts call it once at start-up, with RegisterUiComponentTypes.
//
//   "SpriteRenderer": sprite, color, flipX, flipY, sortingOrder, sortingLayerName
//   "ParticleSystem": maxParticles, emissionRate, startLifetime, startSpeed, startSize,
//       startColor, shapeRadius, playOnAwake, prewarmSeconds, randomSeed
//   "ParticleSystemRenderer": sortingOrder, sortingLayerName
#pragma once

namespace engine {

void RegisterRenderComponentTypes();

}  // namespace engine
