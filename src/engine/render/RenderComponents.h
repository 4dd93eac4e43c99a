// The render library's component types for object templates (SpriteRenderer, with the
// fields below); hosts call it once at start-up, with RegisterUiComponentTypes.
//
//   "SpriteRenderer": sprite, color, flipX, flipY, sortingOrder, sortingLayerName
#pragma once

namespace engine {

void RegisterRenderComponentTypes();

}  // namespace engine
