#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/Material.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"

namespace engine {

namespace {

std::vector<Renderer*>& EnabledRenderers() {
    static std::vector<Renderer*> renderers;
    return renderers;
}

}  // namespace

std::shared_ptr<Texture2D> Renderer::MainTexture() const {
    if (m_material) {
        if (auto texture = m_material->MainTexture()) {
            return texture;
        }
    }
    return Texture2D::WhiteTexture();
}

std::vector<Renderer*> Renderer::AllRenderers() {
    std::vector<Renderer*> out;
    for (Renderer* r : EnabledRenderers()) {
        if (r->IsAlive()) {
            out.push_back(r);
        }
    }
    return out;
}

void Renderer::OnEnable() {
    EnabledRenderers().push_back(this);
}

void Renderer::OnDisable() {
    auto& list = EnabledRenderers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void SpriteRenderer::PopulateMesh(UIMesh& mesh) const {
    mesh.Clear();
    if (!m_sprite) {
        return;
    }
    const float ppu = m_sprite->PixelsPerUnit();
    const Vector2 size = m_sprite->Size() / ppu;
    const Vector2 min = Vector2::Scale(m_sprite->Pivot(), size) * -1.0f;
    const Vector2 max = min + size;
    Vector4 uv = m_sprite->OuterUV();
    if (m_flipX) {
        std::swap(uv.x, uv.z);
    }
    if (m_flipY) {
        std::swap(uv.y, uv.w);
    }
    const Color32 color(m_color);
    auto vertex = [&](float x, float y, float u, float v) {
        UIVertex vert;
        vert.position = {x, y, 0.0f};
        vert.color = color;
        vert.uv0 = {u, v, 0.0f, 0.0f};
        mesh.vertices.push_back(vert);
    };
    vertex(min.x, min.y, uv.x, uv.y);
    vertex(min.x, max.y, uv.x, uv.w);
    vertex(max.x, max.y, uv.z, uv.w);
    vertex(max.x, min.y, uv.z, uv.y);
    mesh.indices = {0, 1, 2, 2, 3, 0};
}

std::shared_ptr<Texture2D> SpriteRenderer::MainTexture() const {
    if (m_sprite && m_sprite->Texture()) {
        return m_sprite->Texture();
    }
    return Renderer::MainTexture();
}

}  // namespace engine
