#include "engine/render/RenderComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Sprite.h"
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
}

}  // namespace engine
