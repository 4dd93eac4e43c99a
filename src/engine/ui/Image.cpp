#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

// Tiled images with more tiles than this draw as Simple (a mesh of that many quads is
// already far beyond what a screen shows).
constexpr int MAX_TILES = 16384;

void AddQuad(VertexHelper& vh, Vector2 posMin, Vector2 posMax, Vector2 uvMin, Vector2 uvMax,
             Color32 color) {
    const int start = vh.CurrentVertCount();
    vh.AddVert({posMin.x, posMin.y, 0.0f}, color, {uvMin.x, uvMin.y, 0.0f, 0.0f});
    vh.AddVert({posMin.x, posMax.y, 0.0f}, color, {uvMin.x, uvMax.y, 0.0f, 0.0f});
    vh.AddVert({posMax.x, posMax.y, 0.0f}, color, {uvMax.x, uvMax.y, 0.0f, 0.0f});
    vh.AddVert({posMax.x, posMin.y, 0.0f}, color, {uvMax.x, uvMin.y, 0.0f, 0.0f});
    vh.AddTriangle(start, start + 1, start + 2);
    vh.AddTriangle(start + 2, start + 3, start);
}

float Cross(Vector2 a, Vector2 b) {
    return a.x * b.y - a.y * b.x;
}

// Keeps the part of the convex polygon left of the line through `c` along `d`.
std::vector<Vector2> ClipLeftOf(const std::vector<Vector2>& poly, Vector2 c, Vector2 d) {
    std::vector<Vector2> out;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector2 a = poly[i];
        const Vector2 b = poly[(i + 1) % n];
        const float sa = Cross(d, a - c);
        const float sb = Cross(d, b - c);
        if (sa >= 0.0f) {
            out.push_back(a);
        }
        if ((sa >= 0.0f) != (sb >= 0.0f)) {
            const float t = sa / (sa - sb);
            out.push_back(a + (b - a) * t);
        }
    }
    return out;
}

Vector2 Direction(float degrees) {
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    return {std::cos(r), std::sin(r)};
}

// The part of the unit square inside the sector from `from` to `to` degrees
// (counter-clockwise, at most 180 apart) around `c`.
std::vector<Vector2> SectorOfSquare(Vector2 c, float from, float to) {
    std::vector<Vector2> poly = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    poly = ClipLeftOf(poly, c, Direction(from));
    if (poly.empty()) {
        return poly;
    }
    return ClipLeftOf(poly, c, Direction(to) * -1.0f);
}

}  // namespace

void Image::SetSprite(std::shared_ptr<Sprite> sprite) {
    if (sprite == m_sprite) {
        return;
    }
    m_sprite = std::move(sprite);
    SetAllDirty();
}

void Image::SetOverrideSprite(std::shared_ptr<Sprite> sprite) {
    if (sprite == m_overrideSprite) {
        return;
    }
    m_overrideSprite = std::move(sprite);
    SetAllDirty();
}

const std::shared_ptr<Sprite>& Image::ActiveSprite() const {
    return m_overrideSprite ? m_overrideSprite : m_sprite;
}

void Image::SetType(Type type) {
    if (type != m_type) {
        m_type = type;
        SetVerticesDirty();
        SetLayoutDirty();
    }
}

void Image::SetPreserveAspect(bool preserve) {
    if (preserve != m_preserveAspect) {
        m_preserveAspect = preserve;
        SetVerticesDirty();
    }
}

void Image::SetFillCenter(bool fill) {
    if (fill != m_fillCenter) {
        m_fillCenter = fill;
        SetVerticesDirty();
    }
}

void Image::SetFillMethod(FillMethod method) {
    if (method != m_fillMethod) {
        m_fillMethod = method;
        m_fillOrigin = 0;
        SetVerticesDirty();
    }
}

void Image::SetFillAmount(float amount) {
    amount = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
    if (amount != m_fillAmount) {
        m_fillAmount = amount;
        SetVerticesDirty();
    }
}

void Image::SetFillClockwise(bool clockwise) {
    if (clockwise != m_fillClockwise) {
        m_fillClockwise = clockwise;
        SetVerticesDirty();
    }
}

void Image::SetFillOrigin(int origin) {
    if (origin != m_fillOrigin) {
        m_fillOrigin = origin;
        SetVerticesDirty();
    }
}

void Image::SetPixelsPerUnitMultiplier(float m) {
    m = std::isfinite(m) ? std::max(m, 0.01f) : 1.0f;
    if (m != m_pixelsPerUnitMultiplier) {
        m_pixelsPerUnitMultiplier = m;
        SetVerticesDirty();
    }
}

float Image::PixelsPerUnit() const {
    float spritePixels = Sprite::PIXELS_PER_UNIT;
    if (const auto& sprite = ActiveSprite()) {
        spritePixels = sprite->PixelsPerUnit();
    }
    float reference = 100.0f;
    if (const Canvas* canvas = GetCanvas()) {
        reference = canvas->ReferencePixelsPerUnit();
    }
    const float ppu = reference > 0.0f ? spritePixels / reference : 1.0f;
    return ppu * m_pixelsPerUnitMultiplier;
}

bool Image::HasBorder() const {
    const auto& sprite = ActiveSprite();
    return sprite && sprite->HasBorder();
}

void Image::SetNativeSize() {
    const auto& sprite = ActiveSprite();
    RectTransform* rect = GetRectTransform();
    if (!sprite || rect == nullptr) {
        return;
    }
    const float ppu = PixelsPerUnit();
    rect->SetAnchorMax(rect->AnchorMin());
    rect->SetSizeDelta(sprite->Size() / ppu);
    SetAllDirty();
}

std::shared_ptr<Texture2D> Image::MainTexture() const {
    if (const auto& sprite = ActiveSprite(); sprite && sprite->Texture()) {
        return sprite->Texture();
    }
    return Graphic::MainTexture();
}

float Image::MinWidth() const {
    const auto& sprite = ActiveSprite();
    if (!sprite || (m_type != Type::Sliced && m_type != Type::Tiled)) {
        return 0.0f;
    }
    return (sprite->Border().x + sprite->Border().z) / PixelsPerUnit();
}

float Image::PreferredWidth() const {
    const auto& sprite = ActiveSprite();
    return sprite ? sprite->Size().x / PixelsPerUnit() : 0.0f;
}

float Image::MinHeight() const {
    const auto& sprite = ActiveSprite();
    if (!sprite || (m_type != Type::Sliced && m_type != Type::Tiled)) {
        return 0.0f;
    }
    return (sprite->Border().y + sprite->Border().w) / PixelsPerUnit();
}

float Image::PreferredHeight() const {
    const auto& sprite = ActiveSprite();
    return sprite ? sprite->Size().y / PixelsPerUnit() : 0.0f;
}

engine::Rect Image::DrawingRect() const {
    engine::Rect r = GetPixelAdjustedRect();
    const auto& sprite = ActiveSprite();
    if (!m_preserveAspect || !sprite || sprite->Size().x <= 0.0f || sprite->Size().y <= 0.0f ||
        r.width <= 0.0f || r.height <= 0.0f) {
        return r;
    }
    const RectTransform* rect = GetRectTransform();
    const Vector2 pivot = rect != nullptr ? rect->Pivot() : Vector2(0.5f, 0.5f);
    const float spriteRatio = sprite->Size().x / sprite->Size().y;
    const float rectRatio = r.width / r.height;
    if (spriteRatio > rectRatio) {
        const float h = r.width / spriteRatio;
        r.y += (r.height - h) * pivot.y;
        r.height = h;
    } else {
        const float w = r.height * spriteRatio;
        r.x += (r.width - w) * pivot.x;
        r.width = w;
    }
    return r;
}

void Image::OnPopulateMesh(VertexHelper& vh) {
    switch (m_type) {
        case Type::Simple:
            PopulateSimple(vh);
            return;
        case Type::Sliced:
            if (HasBorder()) {
                PopulateSliced(vh);
            } else {
                PopulateSimple(vh);
            }
            return;
        case Type::Tiled:
            PopulateTiled(vh);
            return;
        case Type::Filled:
            PopulateFilled(vh);
            return;
    }
}

void Image::PopulateSimple(VertexHelper& vh) const {
    const engine::Rect r = DrawingRect();
    const auto& sprite = ActiveSprite();
    const Vector4 uv = sprite ? sprite->OuterUV() : Vector4(0, 0, 1, 1);
    AddQuad(vh, r.Min(), r.Max(), {uv.x, uv.y}, {uv.z, uv.w}, Color32(GetColor()));
}

void Image::PopulateSliced(VertexHelper& vh) const {
    const auto& sprite = ActiveSprite();
    const engine::Rect r = GetPixelAdjustedRect();
    const float ppu = PixelsPerUnit();
    Vector4 border = sprite->Border();
    border = {border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu};
    // Borders that do not fit shrink in proportion.
    if (border.x + border.z > r.width && border.x + border.z > 0.0f) {
        const float s = std::max(r.width, 0.0f) / (border.x + border.z);
        border.x *= s;
        border.z *= s;
    }
    if (border.y + border.w > r.height && border.y + border.w > 0.0f) {
        const float s = std::max(r.height, 0.0f) / (border.y + border.w);
        border.y *= s;
        border.w *= s;
    }
    const Vector4 outer = sprite->OuterUV();
    const Vector4 inner = sprite->InnerUV();
    const float xs[4] = {r.XMin(), r.XMin() + border.x, r.XMax() - border.z, r.XMax()};
    const float ys[4] = {r.YMin(), r.YMin() + border.y, r.YMax() - border.w, r.YMax()};
    const float us[4] = {outer.x, inner.x, inner.z, outer.z};
    const float vs[4] = {outer.y, inner.y, inner.w, outer.w};
    const Color32 color(GetColor());
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1 && !m_fillCenter) {
                continue;
            }
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) {
                continue;
            }
            AddQuad(vh, {xs[i], ys[j]}, {xs[i + 1], ys[j + 1]}, {us[i], vs[j]},
                    {us[i + 1], vs[j + 1]}, color);
        }
    }
}

void Image::PopulateTiled(VertexHelper& vh) const {
    const auto& sprite = ActiveSprite();
    const engine::Rect r = GetPixelAdjustedRect();
    if (!sprite || r.width <= 0.0f || r.height <= 0.0f) {
        PopulateSimple(vh);
        return;
    }
    const float ppu = PixelsPerUnit();
    const float tileW = sprite->Size().x / ppu;
    const float tileH = sprite->Size().y / ppu;
    if (!(tileW > 0.0f) || !(tileH > 0.0f) ||
        std::ceil(r.width / tileW) * std::ceil(r.height / tileH) > MAX_TILES) {
        PopulateSimple(vh);
        return;
    }
    const Vector4 uv = sprite->OuterUV();
    const Color32 color(GetColor());
    for (float y = r.YMin(); y < r.YMax(); y += tileH) {
        const float y1 = std::min(y + tileH, r.YMax());
        const float v1 = uv.y + (uv.w - uv.y) * ((y1 - y) / tileH);
        for (float x = r.XMin(); x < r.XMax(); x += tileW) {
            const float x1 = std::min(x + tileW, r.XMax());
            const float u1 = uv.x + (uv.z - uv.x) * ((x1 - x) / tileW);
            AddQuad(vh, {x, y}, {x1, y1}, {uv.x, uv.y}, {u1, v1}, color);
        }
    }
}

void Image::PopulateFilled(VertexHelper& vh) const {
    if (m_fillAmount <= 0.0f) {
        return;
    }
    const engine::Rect r = DrawingRect();
    const auto& sprite = ActiveSprite();
    const Vector4 uv = sprite ? sprite->OuterUV() : Vector4(0, 0, 1, 1);
    const Color32 color(GetColor());
    // A point of the unit square to its place and texture coordinate.
    auto add = [&](Vector2 p) {
        vh.AddVert({r.x + p.x * r.width, r.y + p.y * r.height, 0.0f}, color,
                   {uv.x + p.x * (uv.z - uv.x), uv.y + p.y * (uv.w - uv.y), 0.0f, 0.0f});
    };
    auto addPolygon = [&](const std::vector<Vector2>& poly) {
        if (poly.size() < 3) {
            return;
        }
        const int start = vh.CurrentVertCount();
        for (Vector2 p : poly) {
            add(p);
        }
        for (int i = 1; i + 1 < static_cast<int>(poly.size()); ++i) {
            vh.AddTriangle(start, start + i, start + i + 1);
        }
    };
    const float a = m_fillAmount;
    if (m_fillMethod == FillMethod::Horizontal || m_fillMethod == FillMethod::Vertical) {
        const bool fromFar = (m_fillOrigin % 2) == 1;
        const float lo = fromFar ? 1.0f - a : 0.0f;
        const float hi = fromFar ? 1.0f : a;
        if (m_fillMethod == FillMethod::Horizontal) {
            addPolygon({{lo, 0}, {lo, 1}, {hi, 1}, {hi, 0}});
        } else {
            addPolygon({{0, lo}, {0, hi}, {1, hi}, {1, lo}});
        }
        return;
    }
    if (a >= 1.0f) {
        addPolygon({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        return;
    }
    Vector2 centre;
    float base = 0.0f;  // the sector's counter-clockwise start when full
    float total = 0.0f;
    const int origin = ((m_fillOrigin % 4) + 4) % 4;
    switch (m_fillMethod) {
        case FillMethod::Radial90: {
            static constexpr Vector2 CENTRES[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            static constexpr float BASES[4] = {0.0f, 270.0f, 180.0f, 90.0f};
            centre = CENTRES[origin];
            base = BASES[origin];
            total = 90.0f;
            break;
        }
        case FillMethod::Radial180: {
            static constexpr Vector2 CENTRES[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
            static constexpr float BASES[4] = {0.0f, 270.0f, 180.0f, 90.0f};
            centre = CENTRES[origin];
            base = BASES[origin];
            total = 180.0f;
            break;
        }
        default: {
            // Radial360: the sweep starts at the origin's edge, pointing from the centre.
            static constexpr float STARTS[4] = {270.0f, 0.0f, 90.0f, 180.0f};
            centre = {0.5f, 0.5f};
            const float sweep = 360.0f * a;
            base = m_fillClockwise ? STARTS[origin] - sweep : STARTS[origin];
            const float mid = base + std::min(sweep, 180.0f);
            addPolygon(SectorOfSquare(centre, base, mid));
            if (sweep > 180.0f) {
                addPolygon(SectorOfSquare(centre, mid, base + sweep));
            }
            return;
        }
    }
    const float sweep = total * a;
    const float from = m_fillClockwise ? base + total - sweep : base;
    addPolygon(SectorOfSquare(centre, from, from + sweep));
}

}  // namespace engine
