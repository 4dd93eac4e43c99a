#include "engine/ui/TextGenerator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/TextUtil.h"

namespace engine {

namespace {

constexpr float EPSILON = 0.01f;

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// Closing punctuation: no line starts with it.
bool NoBreakBefore(char32_t c) {
    switch (c) {
        case U'.':
        case U',':
        case U'!':
        case U'?':
        case U';':
        case U':':
        case U')':
        case U']':
        case U'}':
        case U'%':
        case U'\u3001':
        case U'\u3002':
        case U'\uFF0C':
        case U'\uFF0E':
        case U'\uFF01':
        case U'\uFF1F':
        case U'\uFF1B':
        case U'\uFF1A':
        case U'\uFF09':
        case U'\uFF3D':
        case U'\uFF5D':
        case U'\u3009':
        case U'\u300B':
        case U'\u300D':
        case U'\u300F':
        case U'\u3011':
        case U'\u3015':
        case U'\u3017':
        case U'\u3019':
        case U'\u2019':
        case U'\u201D':
        case U'\u2026':
        case U'\u2014':
        case U'\uFF5E':
        case U'\u00B7':
        case U'\u30FC':
        case U'\u3005':
        case U'\uFF05':
            return true;
        default:
            return false;
    }
}

// Opening punctuation: no line ends with it.
bool NoBreakAfter(char32_t c) {
    switch (c) {
        case U'(':
        case U'[':
        case U'{':
        case U'\uFF08':
        case U'\uFF3B':
        case U'\uFF5B':
        case U'\u3008':
        case U'\u300A':
        case U'\u300C':
        case U'\u300E':
        case U'\u3010':
        case U'\u3014':
        case U'\u3016':
        case U'\u3018':
        case U'\u2018':
        case U'\u201C':
            return true;
        default:
            return false;
    }
}

bool IsBreakingSpace(char32_t c) {
    return c == U' ' || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x205F || c == 0x3000;
}

bool IsSpace(char32_t c) {
    return IsBreakingSpace(c) || c == 0xA0 || c == 0x2007 || c == 0x202F;
}

bool IsNewline(char32_t c) {
    return c == U'\n' || c == 0x2028 || c == 0x2029;
}

// Characters that take no room and draw nothing.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

int PixelSize(float units, float scale) {
    const float px = std::round(units * scale);
    if (!(px >= 1.0f)) {
        return 1;
    }
    return px > static_cast<float>(Font::MAX_PIXEL_SIZE) ? Font::MAX_PIXEL_SIZE
                                                         : static_cast<int>(px);
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

UIVertex Vertex(float x, float y, Color32 color, Vector2 uv, float material) {
    UIVertex v;
    v.position = {x, y, 0.0f};
    v.color = color;
    v.uv0 = {uv.x, uv.y, 0.0f, 0.0f};
    v.uv1 = {material, 0.0f, 0.0f, 0.0f};
    return v;
}

}  // namespace

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& settings) {
    Utf8ToUtf16(text, m_units);
    return Generate(m_units, settings, true);
}

bool TextGenerator::PopulateUtf16(std::u16string_view text,
                                  const TextGenerationSettings& settings) {
    return Generate(text, settings, true);
}

float TextGenerator::GetPreferredWidth(std::string_view text,
                                       const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.updateBounds = true;
    Utf8ToUtf16(text, m_units);
    Generate(m_units, s, false);
    return m_rectExtents.width;
}

float TextGenerator::GetPreferredHeight(std::string_view text,
                                        const TextGenerationSettings& settings) {
    TextGenerationSettings s = settings;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.updateBounds = true;
    Utf8ToUtf16(text, m_units);
    Generate(m_units, s, false);
    return m_rectExtents.height;
}

void TextGenerator::Clear() {
    m_verts.clear();
    m_characters.clear();
    m_lines.clear();
    m_visible = 0;
    m_rectExtents = {};
    m_fontSizeUsed = 0;
}

bool TextGenerator::Generate(std::u16string_view text, const TextGenerationSettings& settings,
                             bool emit) {
    if (m_hasLast && !m_dirty && (m_lastEmitted || !emit) && text == m_lastText &&
        settings == m_lastSettings) {
        return settings.font != nullptr;
    }
    m_lastText.assign(text);
    m_lastSettings = settings;
    m_hasLast = true;
    m_lastEmitted = emit;
    ++m_generations;
    Clear();
    if (!settings.font) {
        m_items.clear();
        m_layoutLines.clear();
        m_markup.Parse({}, false);
        m_dirty = false;
        return false;
    }
    const float scale = Finite(settings.scaleFactor);
    m_scale = scale > 0.0f ? std::clamp(scale, 0.001f, 1000.0f) : 1.0f;
    m_width = std::max(0.0f, Finite(settings.generationExtents.x) * m_scale);
    m_height = std::max(0.0f, Finite(settings.generationExtents.y) * m_scale);
    m_markup.Parse(text, settings.richText);

    const int base = settings.fontSize > 0 ? std::min(settings.fontSize, RichTextMarkup::MAX_SIZE)
                                           : settings.font->FontSize();
    int size = base;
    if (settings.resizeTextForBestFit) {
        int lo = std::clamp(settings.resizeTextMinSize, 1, RichTextMarkup::MAX_SIZE);
        int hi = std::clamp(settings.resizeTextMaxSize, lo, RichTextMarkup::MAX_SIZE);
        size = lo;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const Measure m = Layout(text, settings, mid);
            const bool fits = m.height <= m_height + EPSILON && m.maxWidth <= m_width + EPSILON &&
                              m.forcedBreaks == 0;
            if (fits) {
                size = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
    }
    m_fontSizeUsed = size;
    Layout(text, settings, size);
    Emit(settings, emit);
    m_dirty = false;
    return true;
}

TextGenerator::Measure TextGenerator::Layout(std::u16string_view text,
                                             const TextGenerationSettings& settings, int size) {
    BuildItems(text, settings, size);
    Measure m;
    BreakLines(m_width, settings.horizontalOverflow == HorizontalWrapMode::Wrap, m.forcedBreaks);
    MeasureLines(settings, size);
    for (const Line& line : m_layoutLines) {
        const float w =
            settings.alignByGeometry && line.hasInk ? line.inkRight - line.inkLeft : line.width;
        m.maxWidth = std::max(m.maxWidth, w);
    }
    if (!m_layoutLines.empty()) {
        m.height = m_layoutLines.back().top + m_layoutLines.back().height;
    }
    return m;
}

void TextGenerator::BuildItems(std::u16string_view text, const TextGenerationSettings& settings,
                               int size) {
    Font& font = *settings.font;
    const auto& units = m_markup.Units();
    const auto& styleOf = m_markup.StyleOf();
    const auto& styles = m_markup.Styles();
    const auto& quads = m_markup.Quads();
    std::size_t nextQuad = 0;
    m_items.assign(text.size(), Item{});
    const Font::Glyph* previous = nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        Item& item = m_items[i];
        item.style = styleOf[i];
        const RichTextMarkup::Style& style = styles[item.style];
        const float sizeUnits = static_cast<float>(style.size > 0 ? style.size : size);
        item.pixelSize = PixelSize(sizeUnits, m_scale);
        if (units[i] == RichTextMarkup::Unit::Markup) {
            item.kind = Kind::Markup;
            continue;
        }
        if (units[i] == RichTextMarkup::Unit::Quad) {
            while (nextQuad < quads.size() && quads[nextQuad].unit < static_cast<int>(i)) {
                ++nextQuad;
            }
            const RichTextMarkup::Quad& quad = quads[nextQuad];
            item.kind = Kind::Quad;
            item.quadHeight = (quad.size > 0.0f ? quad.size : sizeUnits) * m_scale;
            item.advance = item.quadHeight * quad.width / quad.height;
            item.cjk = true;
            previous = nullptr;
            continue;
        }
        if (i > 0 && m_items[i - 1].kind == Kind::Glyph && text[i] >= 0xDC00 && text[i] <= 0xDFFF &&
            text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF &&
            units[i - 1] == RichTextMarkup::Unit::Text) {
            item.kind = Kind::Continuation;
            continue;
        }
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF && units[i + 1] == RichTextMarkup::Unit::Text) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        FontStyle fontStyle = settings.fontStyle;
        if (style.bold) {
            fontStyle = CombineStyles(fontStyle, FontStyle::Bold);
        }
        if (style.italic) {
            fontStyle = CombineStyles(fontStyle, FontStyle::Italic);
        }
        if (IsNewline(c)) {
            item.kind = Kind::Newline;
            previous = nullptr;
            continue;
        }
        if (c == U'\t') {
            item.kind = Kind::Space;
            item.breakAfterSpace = true;
            item.glyph = font.LookupGlyph(U' ', item.pixelSize, fontStyle);
            item.advance = 4.0f * static_cast<float>(item.glyph->info.advance);
            previous = nullptr;
            continue;
        }
        if (IsControl(c)) {
            item.kind = Kind::Control;
            previous = nullptr;
            continue;
        }
        item.glyph = font.LookupGlyph(c, item.pixelSize, fontStyle);
        item.advance = static_cast<float>(item.glyph->info.advance);
        if (IsSpace(c)) {
            item.kind = Kind::Space;
            item.breakAfterSpace = IsBreakingSpace(c);
        } else {
            item.kind = Kind::Glyph;
            item.cjk = IsCjk(c);
            item.noBreakBefore = NoBreakBefore(c);
            item.noBreakAfter = NoBreakAfter(c);
        }
        if (previous != nullptr) {
            item.kernBefore = static_cast<float>(font.Kerning(*previous, *item.glyph));
        }
        previous = item.glyph;
    }
}

void TextGenerator::BreakLines(float maxWidth, bool wrap, int& forcedBreaks) {
    m_layoutLines.clear();
    const int n = static_cast<int>(m_items.size());
    if (n == 0) {
        return;
    }
    auto canBreak = [](const Item& before, const Item& after) {
        if (before.kind == Kind::Space) {
            return before.breakAfterSpace && after.kind != Kind::Space;
        }
        if (after.kind == Kind::Space || before.kind == Kind::Control ||
            after.kind == Kind::Control) {
            return false;
        }
        return (before.cjk || after.cjk) && !before.noBreakAfter && !after.noBreakBefore;
    };
    int lineStart = 0;
    float pen = 0.0f;
    float width = 0.0f;
    int lastBreak = -1;
    int previous = -1;
    bool any = false;
    bool hasInk = false;
    auto endLine = [&](int end) {
        Line line;
        line.start = lineStart;
        line.end = end;
        line.width = width;
        m_layoutLines.push_back(line);
        lineStart = end;
        pen = 0.0f;
        width = 0.0f;
        lastBreak = -1;
        previous = -1;
        any = false;
        hasInk = false;
    };
    for (int i = 0; i < n; ++i) {
        Item& item = m_items[static_cast<std::size_t>(i)];
        item.line = static_cast<int>(m_layoutLines.size());
        switch (item.kind) {
            case Kind::Markup:
                item.x = pen;
                continue;
            case Kind::Continuation:
                item.x = m_items[static_cast<std::size_t>(i - 1)].x;
                continue;
            case Kind::Newline:
                item.x = pen;
                endLine(i + 1);
                continue;
            default:
                break;
        }
        if (previous >= 0 && canBreak(m_items[static_cast<std::size_t>(previous)], item)) {
            // Right after the unit before: tags in between start the next line; never
            // between the two units of a surrogate pair.
            lastBreak = previous + 1;
            while (m_items[static_cast<std::size_t>(lastBreak)].kind == Kind::Continuation) {
                ++lastBreak;
            }
        }
        const float x = pen + (any ? item.kernBefore : 0.0f);
        const float right = x + item.advance;
        const bool ink = item.kind == Kind::Glyph || item.kind == Kind::Quad;
        if (wrap && ink && hasInk && right > maxWidth + EPSILON) {
            const bool forced = lastBreak <= lineStart;
            const int at = forced ? i : lastBreak;
            if (forced) {
                ++forcedBreaks;
            }
            endLine(at);
            i = at - 1;
            continue;
        }
        item.x = x;
        pen = right;
        any = true;
        if (ink) {
            hasInk = true;
            width = right;
        }
        previous = i;
    }
    endLine(n);
}

void TextGenerator::MeasureLines(const TextGenerationSettings& settings, int size) {
    Font& font = *settings.font;
    const int basePx = PixelSize(static_cast<float>(size), m_scale);
    const float spacing = Finite(settings.lineSpacing);
    int cachedPx = -1;
    float ascent = 0.0f;
    float descent = 0.0f;
    float lineHeight = 0.0f;
    auto metrics = [&](int px) {
        if (px != cachedPx) {
            cachedPx = px;
            ascent = static_cast<float>(font.Ascent(px));
            descent = static_cast<float>(font.Descent(px));
            lineHeight = static_cast<float>(font.LineHeight(px));
        }
    };
    float top = 0.0f;
    for (Line& line : m_layoutLines) {
        bool found = false;
        float a = 0.0f;
        float d = 0.0f;
        float h = 0.0f;
        float inkLeft = 1e30f;
        float inkRight = -1e30f;
        float inkTop = -1e30f;
        float inkBottom = 1e30f;
        for (int u = line.start; u < line.end; ++u) {
            const Item& item = m_items[static_cast<std::size_t>(u)];
            if (item.kind != Kind::Glyph && item.kind != Kind::Space && item.kind != Kind::Quad) {
                continue;
            }
            found = true;
            metrics(item.pixelSize);
            a = std::max(a, ascent);
            d = std::max(d, descent);
            h = std::max(h, lineHeight);
            if (item.kind == Kind::Quad) {
                a = std::max(a, item.quadHeight);
                inkLeft = std::min(inkLeft, item.x);
                inkRight = std::max(inkRight, item.x + item.advance);
                inkTop = std::max(inkTop, item.quadHeight);
                inkBottom = std::min(inkBottom, 0.0f);
            } else if (item.kind == Kind::Glyph && item.glyph->hasPixels) {
                const CharacterInfo& info = item.glyph->info;
                const float x = std::round(item.x);
                inkLeft = std::min(inkLeft, x + static_cast<float>(info.minX));
                inkRight = std::max(inkRight, x + static_cast<float>(info.maxX));
                inkTop = std::max(inkTop, static_cast<float>(info.maxY));
                inkBottom = std::min(inkBottom, static_cast<float>(info.minY));
            }
        }
        if (!found) {
            metrics(basePx);
            a = ascent;
            d = descent;
            h = lineHeight;
        }
        line.ascent = a;
        line.descent = d;
        line.height = std::max(h, a + d);
        line.hasInk = inkLeft <= inkRight;
        line.inkLeft = line.hasInk ? inkLeft : 0.0f;
        line.inkRight = line.hasInk ? inkRight : 0.0f;
        line.inkTop = line.hasInk ? inkTop : 0.0f;
        line.inkBottom = line.hasInk ? inkBottom : 0.0f;
        line.top = top;
        top += line.height * spacing;
    }
}

void TextGenerator::Emit(const TextGenerationSettings& settings, bool emit) {
    const int n = static_cast<int>(m_items.size());
    const int lineCount = static_cast<int>(m_layoutLines.size());
    int kept = lineCount;
    if (settings.verticalOverflow == VerticalWrapMode::Truncate) {
        kept = 0;
        while (kept < lineCount && m_layoutLines[static_cast<std::size_t>(kept)].top +
                                           m_layoutLines[static_cast<std::size_t>(kept)].height <=
                                       m_height + EPSILON) {
            ++kept;
        }
    }
    const int shown =
        settings.verticalOverflow == VerticalWrapMode::Truncate && !settings.generateOutOfBounds
            ? kept
            : lineCount;
    auto unitsOf = [&](int lines) {
        return lines >= lineCount ? n : m_layoutLines[static_cast<std::size_t>(lines)].start;
    };
    m_visible = unitsOf(kept);
    const int emitUnits = unitsOf(shown);

    const float hFraction = HorizontalFraction(settings.textAnchor);
    const float vFraction = VerticalFractionFromTop(settings.textAnchor);
    const float rectLeft = -Finite(settings.pivot.x) * m_width;
    const float rectTop = (1.0f - Finite(settings.pivot.y)) * m_height;
    const float spacing = Finite(settings.lineSpacing);

    float blockHeight = 0.0f;
    float offsetY = 0.0f;
    if (shown > 0) {
        const Line& last = m_layoutLines[static_cast<std::size_t>(shown - 1)];
        blockHeight = last.top + last.height;
        offsetY = (m_height - blockHeight) * vFraction;
        if (settings.alignByGeometry) {
            const Line& first = m_layoutLines.front();
            const float inkTop = first.hasInk ? first.ascent - first.inkTop : 0.0f;
            const float inkBottom =
                last.hasInk ? last.top + last.ascent - last.inkBottom : blockHeight;
            offsetY = (m_height - (inkBottom - inkTop)) * vFraction - inkTop;
        }
    }

    if (emit) {
        m_requests.clear();
        for (int u = 0; u < emitUnits; ++u) {
            const Item& item = m_items[static_cast<std::size_t>(u)];
            if (item.kind == Kind::Glyph && item.glyph->hasPixels) {
                m_requests.push_back(item.glyph);
            }
        }
        settings.font->RequestGlyphs(m_requests);
        m_verts.reserve(static_cast<std::size_t>(emitUnits) * 4);
    }
    m_characters.reserve(static_cast<std::size_t>(emitUnits));
    m_lines.reserve(static_cast<std::size_t>(shown));

    const Color32 baseColor(settings.color);
    const auto& styles = m_markup.Styles();
    const auto& quads = m_markup.Quads();
    std::size_t nextQuad = 0;
    float boundsLeft = 1e30f;
    float boundsWidth = 0.0f;
    for (int l = 0; l < shown; ++l) {
        const Line& line = m_layoutLines[static_cast<std::size_t>(l)];
        const bool byInk = settings.alignByGeometry && line.hasInk;
        const float lineWidth = byInk ? line.inkRight - line.inkLeft : line.width;
        const float leftOffset =
            std::round((m_width - lineWidth) * hFraction) - (byInk ? line.inkLeft : 0.0f);
        const float lineX = rectLeft + leftOffset;
        const float lineTop = rectTop - std::round(offsetY + line.top);
        const float baseline = rectTop - std::round(offsetY + line.top + line.ascent);
        boundsLeft = std::min(boundsLeft, rectLeft + std::round((m_width - lineWidth) * hFraction));
        boundsWidth = std::max(boundsWidth, lineWidth);

        UILineInfo info;
        info.startCharIdx = line.start;
        info.height = line.height * spacing;
        info.topY = lineTop;
        info.leading = line.height - (line.ascent + line.descent);
        m_lines.push_back(info);

        const int end = std::min(line.end, emitUnits);
        for (int u = line.start; u < end; ++u) {
            const Item& item = m_items[static_cast<std::size_t>(u)];
            const float x = lineX + std::round(item.x);
            const bool takesRoom =
                item.kind == Kind::Glyph || item.kind == Kind::Space || item.kind == Kind::Quad;
            m_characters.push_back({{x, lineTop}, takesRoom ? item.advance : 0.0f});
            if (!emit) {
                continue;
            }
            const RichTextMarkup::Style& style = styles[item.style];
            Color32 color = baseColor;
            if (style.hasColor) {
                color = style.color;
                color.a = static_cast<std::uint8_t>((style.color.a * baseColor.a + 127) / 255);
            }
            const auto material = static_cast<float>(style.material);
            if (item.kind == Kind::Glyph && item.glyph->hasPixels && item.glyph->inAtlas) {
                const CharacterInfo& g = item.glyph->info;
                const float x0 = x + static_cast<float>(g.minX);
                const float x1 = x + static_cast<float>(g.maxX);
                const float y0 = baseline + static_cast<float>(g.minY);
                const float y1 = baseline + static_cast<float>(g.maxY);
                m_verts.push_back(Vertex(x0, y1, color, g.uvTopLeft, material));
                m_verts.push_back(Vertex(x1, y1, color, g.uvTopRight, material));
                m_verts.push_back(Vertex(x1, y0, color, g.uvBottomRight, material));
                m_verts.push_back(Vertex(x0, y0, color, g.uvBottomLeft, material));
            } else if (item.kind == Kind::Quad) {
                while (nextQuad < quads.size() && quads[nextQuad].unit < u) {
                    ++nextQuad;
                }
                const RichTextMarkup::Quad& q = quads[nextQuad];
                const auto quadMaterial = static_cast<float>(q.material);
                const float x1 = x + item.advance;
                const float y1 = baseline + item.quadHeight;
                m_verts.push_back(Vertex(x, y1, color, {q.x, q.y + q.height}, quadMaterial));
                m_verts.push_back(
                    Vertex(x1, y1, color, {q.x + q.width, q.y + q.height}, quadMaterial));
                m_verts.push_back(Vertex(x1, baseline, color, {q.x + q.width, q.y}, quadMaterial));
                m_verts.push_back(Vertex(x, baseline, color, {q.x, q.y}, quadMaterial));
            } else {
                const UIVertex v = Vertex(x, baseline, color, {0.0f, 0.0f}, material);
                m_verts.insert(m_verts.end(), 4, v);
            }
        }
    }
    if (settings.updateBounds) {
        const float top = rectTop - std::round(offsetY);
        m_rectExtents = shown > 0
                            ? engine::Rect(boundsLeft, top - blockHeight, boundsWidth, blockHeight)
                            : engine::Rect(rectLeft, rectTop, 0.0f, 0.0f);
    } else {
        m_rectExtents = engine::Rect(rectLeft, rectTop - m_height, m_width, m_height);
    }
}

}  // namespace engine
