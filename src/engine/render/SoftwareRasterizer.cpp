#include "engine/render/SoftwareRasterizer.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr std::uint32_t LANES = 0x00FF00FFU;
// How far outside the target triangles are kept before snapping (keeps the fixed-point
// edge functions far from overflow).
constexpr float GUARD = 8192.0f;
constexpr int SUBPIXEL = 16;
// A row that spans more texel columns than this blends them pixel by pixel.
constexpr std::int64_t MAX_ROW_COLUMNS = 4096;

// round(x * y / 255) for x, y in 0..255.
inline std::uint32_t Mul255(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = x * y + 128U;
    return (t + (t >> 8)) >> 8;
}

// Channel by channel product of two premultiplied colours.
inline std::uint32_t Modulate(std::uint32_t a, std::uint32_t b) {
    return Mul255(a & 0xFFU, b & 0xFFU) | (Mul255((a >> 8) & 0xFFU, (b >> 8) & 0xFFU) << 8) |
           (Mul255((a >> 16) & 0xFFU, (b >> 16) & 0xFFU) << 16) | (Mul255(a >> 24, b >> 24) << 24);
}

inline std::uint32_t PremultipliedPack(Color32 c) {
    return Mul255(c.r, c.a) | (Mul255(c.g, c.a) << 8) | (Mul255(c.b, c.a) << 16) |
           (static_cast<std::uint32_t>(c.a) << 24);
}

// Linear blend of two colours with weight w (0..256) of `b`, rounded.
inline std::uint32_t Lerp4(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t iw = 256U - w;
    const std::uint32_t rb = (((a & LANES) * iw + (b & LANES) * w + 0x00800080U) >> 8) & LANES;
    const std::uint32_t ag =
        ((((a >> 8) & LANES) * iw + ((b >> 8) & LANES) * w + 0x00800080U) >> 8) & LANES;
    return rb | (ag << 8);
}

inline int FloorToInt(float f) {
    if (!(f > -1.0e7f)) {
        f = -1.0e7f;  // also NaN
    } else if (f > 1.0e7f) {
        f = 1.0e7f;
    }
    const int i = static_cast<int>(f);
    return f < static_cast<float>(i) ? i - 1 : i;
}

inline int Wrap(int i, int size, bool repeat) {
    if (repeat) {
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

inline std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {  // d > 0
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

struct Plane {
    float c = 0.0f;
    float dx = 0.0f;
    float dy = 0.0f;
    float At(float x, float y) const { return c + dx * x + dy * y; }
};

template <int SAMPLE>  // 0 white, 1 point, 2 bilinear
inline std::uint32_t Sample(const RasterTexture& t, float u, float v) {
    if constexpr (SAMPLE == 0) {
        return 0xFFFFFFFFU;
    } else if constexpr (SAMPLE == 1) {
        const bool repeat = t.wrap == TextureWrapMode::Repeat;
        const int x = Wrap(FloorToInt(u * static_cast<float>(t.width)), t.width, repeat);
        const int y = Wrap(FloorToInt(v * static_cast<float>(t.height)), t.height, repeat);
        return t.texels[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) +
                        static_cast<std::size_t>(x)];
    } else {
        const bool repeat = t.wrap == TextureWrapMode::Repeat;
        const float fu = u * static_cast<float>(t.width) - 0.5f;
        const float fv = v * static_cast<float>(t.height) - 0.5f;
        const int xi = FloorToInt(fu);
        const int yi = FloorToInt(fv);
        const auto wx = static_cast<std::uint32_t>((fu - static_cast<float>(xi)) * 256.0f) & 255U;
        const auto wy = static_cast<std::uint32_t>((fv - static_cast<float>(yi)) * 256.0f) & 255U;
        const int x0 = Wrap(xi, t.width, repeat);
        const int x1 = Wrap(xi + 1, t.width, repeat);
        const int y0 = Wrap(yi, t.height, repeat);
        const int y1 = Wrap(yi + 1, t.height, repeat);
        const std::uint32_t* r0 =
            t.texels + static_cast<std::size_t>(y0) * static_cast<std::size_t>(t.width);
        const std::uint32_t* r1 =
            t.texels + static_cast<std::size_t>(y1) * static_cast<std::size_t>(t.width);
        // Columns first (as the flat fill does), then across.
        const std::uint32_t left = Lerp4(r0[x0], r1[x0], wy);
        const std::uint32_t right = Lerp4(r0[x1], r1[x1], wy);
        return Lerp4(left, right, wx);
    }
}

struct Setup {
    std::int64_t A[3], B[3], K0[3];  // edge i at sample (X, Y): A*X + B*Y + K0 >= 0
    double inv[3];                   // 1 / (A * SUBPIXEL), 0 for A == 0
    int x0, x1, y0, y1;              // pixel bounds (x1, y1 exclusive)
    Plane q, uq, vq, r, g, b, a;
    std::uint32_t color;  // premultiplied, when constant

    // The covered pixels of row `py`: [start, end); false when none. Exact: the
    // estimate from the reciprocal is corrected by the integer edge test.
    bool Span(int py, int& start, int& end) const {
        const std::int64_t Y = std::int64_t{py} * SUBPIXEL + SUBPIXEL / 2;
        std::int64_t lo = x0;
        std::int64_t hi = x1 - 1;
        for (int i = 0; i < 3; ++i) {
            // Covered where step * px + k >= 0.
            const std::int64_t k = B[i] * Y + K0[i] + A[i] * (SUBPIXEL / 2);
            const std::int64_t step = A[i] * SUBPIXEL;
            if (step == 0) {
                if (k < 0) {
                    return false;
                }
                continue;
            }
            const double guess = -static_cast<double>(k) * inv[i];
            if (step > 0) {
                // The smallest px with step * px + k >= 0.
                if (guess > static_cast<double>(hi)) {
                    return false;
                }
                std::int64_t px = guess < static_cast<double>(lo)
                                      ? lo
                                      : static_cast<std::int64_t>(std::ceil(guess));
                while (px > lo && step * (px - 1) + k >= 0) {
                    --px;
                }
                while (px <= hi && step * px + k < 0) {
                    ++px;
                }
                lo = std::max(lo, px);
            } else {
                // The largest px with step * px + k >= 0.
                if (guess < static_cast<double>(lo)) {
                    return false;
                }
                std::int64_t px = guess > static_cast<double>(hi)
                                      ? hi
                                      : static_cast<std::int64_t>(std::floor(guess));
                while (px < hi && step * (px + 1) + k >= 0) {
                    ++px;
                }
                while (px >= lo && step * px + k < 0) {
                    --px;
                }
                hi = std::min(hi, px);
            }
            if (hi < lo) {
                return false;
            }
        }
        start = static_cast<int>(lo);
        end = static_cast<int>(hi) + 1;
        return true;
    }
};

// 16-bit lanes of a colour, for two-at-a-time arithmetic: r, b, g, a.
inline std::uint64_t Expand(std::uint32_t c) {
    return (c & LANES) | (static_cast<std::uint64_t>(c & 0xFF00FF00U) << 24);
}

inline std::uint32_t Compress(std::uint64_t e) {
    return static_cast<std::uint32_t>((e & LANES) | ((e >> 24) & 0xFF00FF00U));
}

constexpr std::uint64_t LANES64 = 0x00FF00FF00FF00FFULL;
constexpr std::uint64_t HALF64 = 0x0080008000800080ULL;

inline std::uint64_t Lerp64(std::uint64_t a, std::uint64_t b, std::uint64_t w) {
    return ((a * (256U - w) + b * w + HALF64) >> 8) & LANES64;
}

// src + round(dst * (255 - src.a) / 255), channel by channel; exact without branches
// (an opaque source gives src, a transparent one dst).
inline std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t sa = src >> 24;
    std::uint64_t t = Expand(dst) * (255U - sa) + HALF64;
    t = ((t + ((t >> 8) & LANES64)) >> 8) & LANES64;
    return src + Compress(t);
}

// The common case, kept lean: flat (affine) geometry, one colour, no stencil, colour
// written. Texel coordinates step in 16.16 fixed point along the row.
template <int SAMPLE, bool REPEAT>
std::uint64_t FillRowsFlat(const Setup& s, const RasterTexture& tex, RenderTarget& target,
                           std::vector<std::uint64_t>& columns) {
    const int width = target.Width();
    auto* pixels = reinterpret_cast<std::uint32_t*>(target.Pixels().data());
    const std::uint32_t color = s.color;
    const bool white = color == 0xFFFFFFFFU;
    const int tw = tex.width;
    const int th = tex.height;
    const std::uint32_t* texels = tex.texels;
    const double scaleU = SAMPLE == 0 ? 0.0 : static_cast<double>(tw) * 65536.0;
    const double scaleV = SAMPLE == 0 ? 0.0 : static_cast<double>(th) * 65536.0;
    const double offset = SAMPLE == 2 ? 32768.0 : 0.0;  // bilinear: texel centres
    // Fixed-point texel coordinates far outside the texture are clamped (repeat: kept
    // within a period of their row), so the 64-bit steps cannot overflow.
    const auto fixedOf = [](double v) {
        return static_cast<std::int64_t>(std::clamp(v, -4.0e15, 4.0e15));
    };
    const std::int64_t du = fixedOf(static_cast<double>(s.uq.dx) * scaleU);
    const std::int64_t dv = fixedOf(static_cast<double>(s.vq.dx) * scaleV);
    std::uint64_t covered = 0;
    for (int py = s.y0; py < s.y1; ++py) {
        int start = 0;
        int end = 0;
        if (!s.Span(py, start, end)) {
            continue;
        }
        covered += static_cast<std::uint64_t>(end - start);
        std::uint32_t* row =
            pixels + static_cast<std::size_t>(py) * static_cast<std::size_t>(width);
        // Ask for the next row's pixels before they are blended.
        if (py + 1 < s.y1) {
            for (int px = start; px < end; px += 16) {
                __builtin_prefetch(row + width + px, 1);
            }
        }
        const float fx = static_cast<float>(start) + 0.5f;
        const float fy = static_cast<float>(py) + 0.5f;
        std::int64_t fu = fixedOf(static_cast<double>(s.uq.At(fx, fy)) * scaleU - offset);
        std::int64_t fv = fixedOf(static_cast<double>(s.vq.At(fx, fy)) * scaleV - offset);
        auto wrap = [](std::int64_t i, int size) {
            if constexpr (REPEAT) {
                const std::int64_t m = i % size;
                return static_cast<int>(m < 0 ? m + size : m);
            } else {
                return static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
            }
        };
        auto rowOf = [&](std::int64_t yi) {
            return texels + static_cast<std::size_t>(wrap(yi, th)) * static_cast<std::size_t>(tw);
        };
        auto put = [&](int px, std::uint32_t src) {
            const std::uint32_t sa = src >> 24;
            if (sa == 255U) {
                row[px] = src;
            } else if (src != 0) {
                row[px] = Over(src, row[px]);
            }
        };
        // A sample, tinted by the colour.
        auto blend = [&](int px, std::uint32_t sample) {
            put(px, white ? sample : Modulate(sample, color));
        };
        if constexpr (SAMPLE == 0) {
            for (int px = start; px < end; ++px) {
                put(px, color);
            }
        } else if constexpr (SAMPLE == 1) {
            for (int px = start; px < end; ++px, fu += du, fv += dv) {
                blend(px, rowOf(fv >> 16)[wrap(fu >> 16, tw)]);
            }
        } else if (dv == 0) {
            // v is the same along the row (an upright quad): the two texel rows and their
            // weight are fixed, and a column's vertical blend serves every pixel that
            // samples it.
            const std::uint32_t* r0 = rowOf(fv >> 16);
            const std::uint32_t* r1 = rowOf((fv >> 16) + 1);
            const std::uint64_t* w0 = tex.wide != nullptr ? tex.wide + (r0 - texels) : nullptr;
            const std::uint64_t* w1 = tex.wide != nullptr ? tex.wide + (r1 - texels) : nullptr;
            const auto wy = static_cast<std::uint64_t>((fv >> 8) & 0xFF);
            auto column = [&](std::int64_t xi) {
                const int x = wrap(xi, tw);
                return w0 != nullptr ? Lerp64(w0[x], w1[x], wy)
                                     : Lerp64(Expand(r0[x]), Expand(r1[x]), wy);
            };
            // Every texel column the row samples, blended vertically once.
            const std::int64_t firstColumn = fu >> 16;
            const std::int64_t lastColumn = (fu + du * (end - 1 - start)) >> 16;
            const std::int64_t lo = std::min(firstColumn, lastColumn);
            const std::int64_t count = std::max(firstColumn, lastColumn) - lo + 2;
            if (count <= MAX_ROW_COLUMNS) {
                columns.resize(static_cast<std::size_t>(count));
                for (std::int64_t k = 0; k < count; ++k) {
                    columns[static_cast<std::size_t>(k)] = column(lo + k);
                }
                const std::uint64_t* cols = columns.data() - lo;
                for (int px = start; px < end; ++px, fu += du) {
                    const std::int64_t xi = fu >> 16;
                    const auto wx = static_cast<std::uint64_t>((fu >> 8) & 0xFF);
                    blend(px, Compress(Lerp64(cols[xi], cols[xi + 1], wx)));
                }
            } else {
                for (int px = start; px < end; ++px, fu += du) {
                    const std::int64_t xi = fu >> 16;
                    const auto wx = static_cast<std::uint64_t>((fu >> 8) & 0xFF);
                    blend(px, Compress(Lerp64(column(xi), column(xi + 1), wx)));
                }
            }
        } else {
            for (int px = start; px < end; ++px, fu += du, fv += dv) {
                const std::int64_t xi = fu >> 16;
                const std::uint32_t* r0 = rowOf(fv >> 16);
                const std::uint32_t* r1 = rowOf((fv >> 16) + 1);
                const int x0 = wrap(xi, tw);
                const int x1 = wrap(xi + 1, tw);
                const auto wx = static_cast<std::uint64_t>((fu >> 8) & 0xFF);
                const auto wy = static_cast<std::uint64_t>((fv >> 8) & 0xFF);
                const std::uint64_t left = Lerp64(Expand(r0[x0]), Expand(r1[x0]), wy);
                const std::uint64_t right = Lerp64(Expand(r0[x1]), Expand(r1[x1]), wy);
                blend(px, Compress(Lerp64(left, right, wx)));
            }
        }
    }
    return covered;
}

template <bool PERSPECTIVE, bool VARYING_COLOR, int SAMPLE>
std::uint64_t FillRows(const Setup& s, const RasterState& state, RenderTarget& target) {
    const int width = target.Width();
    auto* pixels = reinterpret_cast<std::uint32_t*>(target.Pixels().data());
    std::uint8_t* stencil = target.Stencil().data();
    const RasterTexture& tex = state.texture;
    const bool whiteColor = !VARYING_COLOR && s.color == 0xFFFFFFFFU;
    std::uint64_t covered = 0;
    for (int py = s.y0; py < s.y1; ++py) {
        int start = 0;
        int end = 0;
        if (!s.Span(py, start, end)) {
            continue;
        }
        covered += static_cast<std::uint64_t>(end - start);
        const float fx = static_cast<float>(start) + 0.5f;
        const float fy = static_cast<float>(py) + 0.5f;
        float q = s.q.At(fx, fy);
        float uq = s.uq.At(fx, fy);
        float vq = s.vq.At(fx, fy);
        float cr = 0.0f, cg = 0.0f, cb = 0.0f, ca = 0.0f;
        if constexpr (VARYING_COLOR) {
            cr = s.r.At(fx, fy);
            cg = s.g.At(fx, fy);
            cb = s.b.At(fx, fy);
            ca = s.a.At(fx, fy);
        }
        const std::size_t rowStart = static_cast<std::size_t>(py) * static_cast<std::size_t>(width);
        for (int px = start; px < end; ++px) {
            const std::size_t at = rowStart + static_cast<std::size_t>(px);
            const bool skip = state.stencilTest && stencil[at] != state.stencilRef;
            if (!skip) {
                float u = uq;
                float v = vq;
                float w = 1.0f;
                if constexpr (PERSPECTIVE) {
                    w = q > 1e-12f ? 1.0f / q : 0.0f;
                    u *= w;
                    v *= w;
                }
                std::uint32_t src = Sample<SAMPLE>(tex, u, v);
                if constexpr (VARYING_COLOR) {
                    auto ch = [&](float value) {
                        const float f = value * w + 0.5f;
                        return f <= 0.0f ? 0U
                                         : (f >= 255.0f ? 255U : static_cast<std::uint32_t>(f));
                    };
                    std::uint32_t aa = ch(ca);
                    const std::uint32_t color = std::min(ch(cr), aa) | (std::min(ch(cg), aa) << 8) |
                                                (std::min(ch(cb), aa) << 16) | (aa << 24);
                    src = SAMPLE == 0 ? color : Modulate(src, color);
                } else if (!whiteColor) {
                    src = SAMPLE == 0 ? s.color : Modulate(src, s.color);
                }
                const std::uint32_t sa = src >> 24;
                if (state.colorWrite && src != 0) {
                    pixels[at] = Over(src, pixels[at]);
                }
                if (state.stencilOp != StencilOp::Keep && sa > 0) {
                    std::uint8_t& st = stencil[at];
                    if (state.stencilOp == StencilOp::Increment) {
                        st = st == 255 ? st : static_cast<std::uint8_t>(st + 1);
                    } else {
                        st = st == 0 ? st : static_cast<std::uint8_t>(st - 1);
                    }
                }
            }
            if constexpr (PERSPECTIVE) {
                q += s.q.dx;
            }
            uq += s.uq.dx;
            vq += s.vq.dx;
            if constexpr (VARYING_COLOR) {
                cr += s.r.dx;
                cg += s.g.dx;
                cb += s.b.dx;
                ca += s.a.dx;
            }
        }
    }
    return covered;
}

template <bool PERSPECTIVE, bool VARYING_COLOR>
std::uint64_t FillBySample(const Setup& s, const RasterState& state, RenderTarget& target) {
    if (state.texture.white || state.texture.texels == nullptr || state.texture.width <= 0 ||
        state.texture.height <= 0) {
        return FillRows<PERSPECTIVE, VARYING_COLOR, 0>(s, state, target);
    }
    if (state.texture.filter == FilterMode::Point) {
        return FillRows<PERSPECTIVE, VARYING_COLOR, 1>(s, state, target);
    }
    return FillRows<PERSPECTIVE, VARYING_COLOR, 2>(s, state, target);
}

}  // namespace

RasterTexture TextureCache::Get(const std::shared_ptr<Texture2D>& texture) {
    RasterTexture out;
    if (!texture || texture->Width() == 0 || texture->Height() == 0) {
        return out;
    }
    Entry& e = m_entries[texture.get()];
    if (e.texture.lock() != texture || e.version != texture->Version() || e.texels.empty()) {
        e.texture = texture;
        e.version = texture->Version();
        const auto& pixels = texture->GetPixels32();
        e.texels.resize(pixels.size());
        e.white = true;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            e.texels[i] = PremultipliedPack(pixels[i]);
            e.white = e.white && e.texels[i] == 0xFFFFFFFFU;
        }
        e.wide.clear();
        if (pixels.size() <= RasterTexture::WIDE_TEXELS) {
            e.wide.resize(pixels.size());
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                e.wide[i] = Expand(e.texels[i]);
            }
        }
    }
    out.width = texture->Width();
    out.height = texture->Height();
    out.filter = texture->GetFilterMode();
    out.wrap = texture->WrapMode();
    out.white = e.white;
    out.texels = e.texels.data();
    out.wide = e.wide.empty() ? nullptr : e.wide.data();
    return out;
}

void TextureCache::Trim() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        it = it->second.texture.expired() ? m_entries.erase(it) : std::next(it);
    }
}

void SoftwareRasterizer::DrawTriangles(std::span<const RasterVertex> vertices,
                                       std::span<const std::int32_t> indices,
                                       const RasterState& state) {
    const auto count = static_cast<std::int64_t>(vertices.size());
    auto valid = [count](std::int32_t i) { return i >= 0 && i < count; };
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::int32_t a = indices[i];
        const std::int32_t b = indices[i + 1];
        const std::int32_t c = indices[i + 2];
        if (!valid(a) || !valid(b) || !valid(c)) {
            continue;
        }
        // Two triangles (a, b, c) and (c, d, a) of an upright rectangle draw as one.
        if (i + 5 < indices.size() && indices[i + 3] == c && indices[i + 5] == a &&
            valid(indices[i + 4]) &&
            DrawRectangle(vertices[static_cast<std::size_t>(a)],
                          vertices[static_cast<std::size_t>(b)],
                          vertices[static_cast<std::size_t>(c)],
                          vertices[static_cast<std::size_t>(indices[i + 4])], state)) {
            i += 3;
            continue;
        }
        DrawTriangle(vertices[static_cast<std::size_t>(a)], vertices[static_cast<std::size_t>(b)],
                     vertices[static_cast<std::size_t>(c)], state);
    }
}

bool SoftwareRasterizer::DrawRectangle(const RasterVertex& a, const RasterVertex& b,
                                       const RasterVertex& c, const RasterVertex& d,
                                       const RasterState& state) {
    const RasterVertex* v[4] = {&a, &b, &c, &d};
    for (const RasterVertex* p : v) {
        if (p->q != 1.0f || !(p->color == a.color) || !(std::fabs(p->x) < 1e6f) ||
            !(std::fabs(p->y) < 1e6f)) {
            return false;
        }
    }
    const bool upright = (a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y) ||
                         (a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x);
    // Texture coordinates that are affine over the rectangle (a parallelogram).
    const bool affine =
        std::fabs(a.u + c.u - b.u - d.u) < 1e-6f && std::fabs(a.v + c.v - b.v - d.v) < 1e-6f;
    if (!upright || !affine) {
        return false;
    }
    const auto snap = [](float f) { return std::llround(f * SUBPIXEL); };
    const std::int64_t X0 = snap(std::min(a.x, c.x));
    const std::int64_t X1 = snap(std::max(a.x, c.x));
    const std::int64_t Y0 = snap(std::min(a.y, c.y));
    const std::int64_t Y1 = snap(std::max(a.y, c.y));
    if (X0 == X1 || Y0 == Y1) {
        return true;  // no area: nothing to draw
    }
    // The pixels whose centres (16 px + 8) lie in [X0, X1) x [Y0, Y1).
    const auto first = [](std::int64_t e) { return -FloorDiv(-(e - SUBPIXEL / 2), SUBPIXEL); };
    const std::int64_t limit = 1 << 30;
    const PixelRect rect{static_cast<int>(std::clamp(first(X0), -limit, limit)),
                         static_cast<int>(std::clamp(first(Y0), -limit, limit)),
                         static_cast<int>(std::clamp(first(X1), -limit, limit)),
                         static_cast<int>(std::clamp(first(Y1), -limit, limit))};
    const float alpha = static_cast<float>(a.color.a);
    auto clip = [&](const RasterVertex& p) {
        return ClipVertex{p.x,
                          p.y,
                          1.0f,
                          p.u,
                          p.v,
                          static_cast<float>(p.color.r) * alpha / 255.0f,
                          static_cast<float>(p.color.g) * alpha / 255.0f,
                          static_cast<float>(p.color.b) * alpha / 255.0f,
                          alpha};
    };
    m_constColor = PremultipliedPack(a.color);
    m_haveConstColor = true;
    Rasterize(clip(a), clip(b), clip(c), state, &rect);
    m_haveConstColor = false;
    ++m_triangles;  // the second triangle of the two
    return true;
}

void SoftwareRasterizer::DrawTriangle(const RasterVertex& a, const RasterVertex& b,
                                      const RasterVertex& c, const RasterState& state) {
    ClipVertex v[3];
    const RasterVertex* in[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& s = *in[i];
        const float q = s.q;
        const float alpha = static_cast<float>(s.color.a);
        v[i] = {s.x,
                s.y,
                q,
                s.u * q,
                s.v * q,
                static_cast<float>(s.color.r) * alpha / 255.0f * q,
                static_cast<float>(s.color.g) * alpha / 255.0f * q,
                static_cast<float>(s.color.b) * alpha / 255.0f * q,
                alpha * q};
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(q) || !(q > 0.0f)) {
            return;
        }
    }
    const bool sameColor = a.color == b.color && b.color == c.color;
    ClipVertex first[3] = {v[0], v[1], v[2]};
    if (!sameColor) {
        DrawClipped(first, 3, state);
        return;
    }
    // One colour: keep it exact (the integer premultiplied value) through the fill.
    m_constColor = PremultipliedPack(a.color);
    m_haveConstColor = true;
    DrawClipped(first, 3, state);
    m_haveConstColor = false;
}

void SoftwareRasterizer::DrawClipped(const ClipVertex* v, int count, const RasterState& state) {
    const float w = static_cast<float>(m_target.Width());
    const float h = static_cast<float>(m_target.Height());
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        inside = inside && v[i].x >= -GUARD && v[i].x <= w + GUARD && v[i].y >= -GUARD &&
                 v[i].y <= h + GUARD;
    }
    if (inside) {
        Rasterize(v[0], v[1], v[2], state);
        return;
    }
    // Clip the polygon against the guard band, one side at a time.
    std::vector<ClipVertex> poly(v, v + count);
    std::vector<ClipVertex> next;
    auto lerp = [](const ClipVertex& p, const ClipVertex& q, float t) {
        return ClipVertex{
            p.x + (q.x - p.x) * t,    p.y + (q.y - p.y) * t,    p.q + (q.q - p.q) * t,
            p.uq + (q.uq - p.uq) * t, p.vq + (q.vq - p.vq) * t, p.r + (q.r - p.r) * t,
            p.g + (q.g - p.g) * t,    p.b + (q.b - p.b) * t,    p.a + (q.a - p.a) * t};
    };
    for (int side = 0; side < 4 && !poly.empty(); ++side) {
        auto dist = [&](const ClipVertex& p) {
            switch (side) {
                case 0:
                    return p.x + GUARD;
                case 1:
                    return w + GUARD - p.x;
                case 2:
                    return p.y + GUARD;
                default:
                    return h + GUARD - p.y;
            }
        };
        next.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex& p = poly[i];
            const ClipVertex& q = poly[(i + 1) % poly.size()];
            const float dp = dist(p);
            const float dq = dist(q);
            if (dp >= 0.0f) {
                next.push_back(p);
            }
            if ((dp >= 0.0f) != (dq >= 0.0f)) {
                next.push_back(lerp(p, q, dp / (dp - dq)));
            }
        }
        poly.swap(next);
    }
    for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
        Rasterize(poly[0], poly[i], poly[i + 1], state);
    }
}

void SoftwareRasterizer::Rasterize(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                                   const RasterState& state, const PixelRect* rect) {
    const ClipVertex* v[3] = {&a, &b, &c};
    std::int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llround(v[i]->x * SUBPIXEL);
        Y[i] = std::llround(v[i]->y * SUBPIXEL);
    }
    std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0) {
        return;
    }
    if (area < 0) {  // make it counter-clockwise
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(v[1], v[2]);
        area = -area;
    }
    ++m_triangles;
    Setup s;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const std::int64_t dx = X[j] - X[i];
        const std::int64_t dy = Y[j] - Y[i];
        // E = dx * (Y - Yi) - dy * (X - Xi); left edges and horizontal bottom edges
        // include their pixels (E >= 0), the others need E > 0, that is E - 1 >= 0.
        const bool inclusive = dy < 0 || (dy == 0 && dx > 0);
        s.A[i] = -dy;
        s.B[i] = dx;
        s.K0[i] = dy * X[i] - dx * Y[i] - (inclusive ? 0 : 1);
        s.inv[i] = dy != 0 ? 1.0 / static_cast<double>(-dy * SUBPIXEL) : 0.0;
    }
    const std::int64_t minX = std::min({X[0], X[1], X[2]});
    const std::int64_t maxX = std::max({X[0], X[1], X[2]});
    const std::int64_t minY = std::min({Y[0], Y[1], Y[2]});
    const std::int64_t maxY = std::max({Y[0], Y[1], Y[2]});
    PixelRect box{static_cast<int>(FloorDiv(minX, SUBPIXEL)),
                  static_cast<int>(FloorDiv(minY, SUBPIXEL)),
                  static_cast<int>(FloorDiv(maxX, SUBPIXEL)) + 1,
                  static_cast<int>(FloorDiv(maxY, SUBPIXEL)) + 1};
    if (rect != nullptr) {
        // A whole upright rectangle: its pixels are known, every edge test passes.
        box = *rect;
        for (int i = 0; i < 3; ++i) {
            s.A[i] = 0;
            s.B[i] = 0;
            s.K0[i] = 0;
            s.inv[i] = 0.0;
        }
    }
    box = box.Intersect(m_target.Bounds()).Intersect(state.scissor);
    if (box.Empty()) {
        return;
    }
    s.x0 = box.x0;
    s.x1 = box.x1;
    s.y0 = box.y0;
    s.y1 = box.y1;

    // Attribute planes over the snapped positions.
    const double x0 = static_cast<double>(X[0]) / SUBPIXEL;
    const double y0 = static_cast<double>(Y[0]) / SUBPIXEL;
    const double e1x = static_cast<double>(X[1] - X[0]) / SUBPIXEL;
    const double e1y = static_cast<double>(Y[1] - Y[0]) / SUBPIXEL;
    const double e2x = static_cast<double>(X[2] - X[0]) / SUBPIXEL;
    const double e2y = static_cast<double>(Y[2] - Y[0]) / SUBPIXEL;
    const double det = e1x * e2y - e2x * e1y;
    auto plane = [&](float ClipVertex::*field) {
        const double a0 = v[0]->*field;
        const double d1 = v[1]->*field - a0;
        const double d2 = v[2]->*field - a0;
        const double dx = (d1 * e2y - d2 * e1y) / det;
        const double dy = (d2 * e1x - d1 * e2x) / det;
        return Plane{static_cast<float>(a0 - dx * x0 - dy * y0), static_cast<float>(dx),
                     static_cast<float>(dy)};
    };
    const bool perspective = v[0]->q != v[1]->q || v[1]->q != v[2]->q || v[0]->q != 1.0f;
    s.q = plane(&ClipVertex::q);
    s.uq = plane(&ClipVertex::uq);
    s.vq = plane(&ClipVertex::vq);
    const bool varying = !m_haveConstColor;
    if (varying) {
        s.r = plane(&ClipVertex::r);
        s.g = plane(&ClipVertex::g);
        s.b = plane(&ClipVertex::b);
        s.a = plane(&ClipVertex::a);
    }
    s.color = m_constColor;
    std::uint64_t covered = 0;
    const bool plain = !state.stencilTest && state.stencilOp == StencilOp::Keep && state.colorWrite;
    const RasterTexture& tex = state.texture;
    const bool sampled = !tex.white && tex.texels != nullptr && tex.width > 0 && tex.height > 0;
    if (!perspective && !varying && plain) {
        const bool repeat = tex.wrap == TextureWrapMode::Repeat;
        if (!sampled) {
            covered = FillRowsFlat<0, false>(s, tex, m_target, m_columns);
        } else if (tex.filter == FilterMode::Point) {
            covered = repeat ? FillRowsFlat<1, true>(s, tex, m_target, m_columns)
                             : FillRowsFlat<1, false>(s, tex, m_target, m_columns);
        } else {
            covered = repeat ? FillRowsFlat<2, true>(s, tex, m_target, m_columns)
                             : FillRowsFlat<2, false>(s, tex, m_target, m_columns);
        }
    } else if (perspective) {
        covered = varying ? FillBySample<true, true>(s, state, m_target)
                          : FillBySample<true, false>(s, state, m_target);
    } else {
        covered = varying ? FillBySample<false, true>(s, state, m_target)
                          : FillBySample<false, false>(s, state, m_target);
    }
    m_pixels += covered;
}

}  // namespace engine
