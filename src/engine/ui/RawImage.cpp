#include "engine/ui/RawImage.h"

#include <cmath>

#include "engine/core/Texture2D.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void RawImage::SetTexture(std::shared_ptr<Texture2D> texture) {
    if (texture == m_texture) {
        return;
    }
    m_texture = std::move(texture);
    SetVerticesDirty();
    SetMaterialDirty();
}

void RawImage::SetUvRect(const engine::Rect& uv) {
    if (uv == m_uvRect) {
        return;
    }
    m_uvRect = uv;
    SetVerticesDirty();
}

void RawImage::SetNativeSize() {
    RectTransform* rect = GetRectTransform();
    if (!m_texture || rect == nullptr) {
        return;
    }
    const float w = std::round(static_cast<float>(m_texture->Width()) * std::fabs(m_uvRect.width));
    const float h =
        std::round(static_cast<float>(m_texture->Height()) * std::fabs(m_uvRect.height));
    rect->SetAnchorMax(rect->AnchorMin());
    rect->SetSizeDelta({w, h});
}

std::shared_ptr<Texture2D> RawImage::MainTexture() const {
    return m_texture ? m_texture : Graphic::MainTexture();
}

void RawImage::OnPopulateMesh(VertexHelper& vh) {
    const engine::Rect r = GetPixelAdjustedRect();
    const Color32 color(GetColor());
    const engine::Rect& uv = m_uvRect;
    vh.AddVert({r.XMin(), r.YMin(), 0.0f}, color, {uv.XMin(), uv.YMin(), 0.0f, 0.0f});
    vh.AddVert({r.XMin(), r.YMax(), 0.0f}, color, {uv.XMin(), uv.YMax(), 0.0f, 0.0f});
    vh.AddVert({r.XMax(), r.YMax(), 0.0f}, color, {uv.XMax(), uv.YMax(), 0.0f, 0.0f});
    vh.AddVert({r.XMax(), r.YMin(), 0.0f}, color, {uv.XMax(), uv.YMin(), 0.0f, 0.0f});
    vh.AddTriangle(0, 1, 2);
    vh.AddTriangle(2, 3, 0);
}

}  // namespace engine
