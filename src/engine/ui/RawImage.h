// RawImage: a UI graphic that draws a texture (any Texture2D: a downloaded image, a
// render, a font atlas) over its rectangle, with the part of it given by `UvRect` in
// texture coordinates (the default (0, 0, 1, 1) is the whole texture; other values crop,
// tile with a repeating texture, or flip with a negative size). Without a texture it
// draws its colour.
//
// Frame thread only.
#pragma once

#include <memory>

#include "engine/core/Rect.h"
#include "engine/ui/Graphic.h"

namespace engine {

class RawImage : public MaskableGraphic {
public:
    const std::shared_ptr<Texture2D>& Texture() const { return m_texture; }
    void SetTexture(std::shared_ptr<Texture2D> texture);
    const engine::Rect& UvRect() const { return m_uvRect; }
    void SetUvRect(const engine::Rect& uv);

    // Makes the rectangle the size in pixels of the part of the texture shown.
    void SetNativeSize();

    std::shared_ptr<Texture2D> MainTexture() const override;

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    std::shared_ptr<Texture2D> m_texture;
    engine::Rect m_uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine
