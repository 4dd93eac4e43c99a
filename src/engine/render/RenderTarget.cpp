#include "engine/render/RenderTarget.h"

#include <algorithm>
#include <cmath>

namespace engine {

PixelRect PixelRect::Intersect(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

Color32 Premultiply(const Color& c) {
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    const float a = unit(c.a);
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {byte(unit(c.r) * a), byte(unit(c.g) * a), byte(unit(c.b) * a), byte(a)};
}

RenderTarget::RenderTarget(int width, int height)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)) {
    const std::size_t count =
        static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    m_pixels.assign(count, Color32(0, 0, 0, 0));
    m_stencil.assign(count, 0);
}

Color32 RenderTarget::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return {0, 0, 0, 0};
    }
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                    static_cast<std::size_t>(x)];
}

std::uint8_t RenderTarget::StencilAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return 0;
    }
    return m_stencil[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                     static_cast<std::size_t>(x)];
}

void RenderTarget::Clear(const PixelRect& area, Color32 premultiplied) {
    const PixelRect r = area.Intersect(Bounds());
    if (r.Empty()) {
        return;
    }
    for (int y = r.y0; y < r.y1; ++y) {
        auto* row =
            m_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width);
        std::fill(row + r.x0, row + r.x1, premultiplied);
    }
}

void RenderTarget::ClearStencil() {
    std::fill(m_stencil.begin(), m_stencil.end(), 0);
}

std::vector<Color32> RenderTarget::ToImage() const {
    std::vector<Color32> out(m_pixels.size());
    for (std::size_t i = 0; i < m_pixels.size(); ++i) {
        const Color32 p = m_pixels[i];
        out[i] = Color32(p.r, p.g, p.b, 255);
    }
    return out;
}

}  // namespace engine
