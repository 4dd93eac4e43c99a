// TextGenerator: lays out a text with rich-text markup in a rectangle and makes the quads
// that draw it. Text labels keep two (one for their mesh, one for layout sizes); widgets
// that place things over a text's characters read the same output.
//
// Output contract (rich-text widgets index quads by character, so they depend on it):
//
// - The text is UTF-8 (or UTF-16 units); it is taken as UTF-16 code units, a byte of
//   malformed UTF-8 being one unit U+FFFD. Vertices come four per unit, in text order:
//   quad n (vertices 4n..4n+3) belongs to unit n, so Verts().size() is 4 x the units
//   laid out, and no quad follows the last unit.
// - Vertex order in a quad: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
// - A unit that draws a glyph gets the glyph's box, with the atlas uv coordinates in
//   uv0, the colour in effect and uv1 = (material index in effect, 0).
// - Every unit that draws nothing gets a degenerate quad (all four vertices at one
//   point, uv0 = (0, 0), which samples the atlas's empty texel) at its pen position on
//   the baseline: markup units (the characters of tags), whitespace (spaces, tabs, line
//   breaks, zero-width and control characters), glyphs without coverage, and the second
//   unit of a surrogate pair (at the same point as the first, which carries the glyph).
//   A line break sits at the end of the line it ends.
// - The first unit of a <quad> tag gets the placeholder: a quad of the tag's size (its
//   height the size attribute, default the size in effect, its width size x width /
//   height, both times scaleFactor) standing on the baseline at the pen position, its
//   uv0 the tag's uv rectangle (x, y)..(x + width, y + height) — the unit square by
//   default — its colour the one in effect and uv1 = (its material attribute, 0); the
//   rest of the tag is markup. The pen moves on by the quad's width.
// - Units cut off by truncation (verticalOverflow Truncate, lines below the extents)
//   get nothing: the vertices stop at the first unit of the first line that does not fit.
//   CharacterCountVisible() is the number of units on the lines that fit; with
//   generateOutOfBounds the lines below get their quads all the same.
//
// Positions are in pixels (layout units x scaleFactor) relative to the pivot: the
// extents rectangle spans -pivot x size .. (1 - pivot) x size. Glyph origins are snapped
// to whole pixels from the rectangle's left edge and top. A line's height is the largest
// of the font's line height, and of its ascent plus descent, over the sizes on the line
// (with a quad's height in place of the ascent when it is taller); lines follow each
// other at that height times lineSpacing, the first line's top at the top of the text
// block, each baseline one ascent below its line's top. The block is as high as the
// last line's top plus its height. Line
// breaks (with Wrap) fall after spaces, before and after CJK characters and quads (not
// before closing punctuation nor after opening punctuation), and inside a word that is
// longer than a line; trailing spaces do not count for alignment. Kerning applies between
// consecutive glyphs of one face and size. Best fit searches the largest size in
// [resizeTextMinSize, resizeTextMaxSize] at which the text fits the extents without
// breaking a word (binary search; the smallest size when none fits).
//
// Populate does nothing when the text and settings are those of the last call and the
// generator was not invalidated (Invalidate: the font's atlas moved); GenerationCount
// counts real generations. Without a font Populate answers false and the output is empty.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Rect.h"
#include "engine/ui/Font.h"
#include "engine/ui/RichTextMarkup.h"
#include "engine/ui/TextGenerationSettings.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

// A laid-out unit: its pen position (x) and the top of its line (y), and its advance.
struct UICharInfo {
    Vector2 cursorPos;
    float charWidth = 0.0f;
};

// A laid-out line: its first unit, its height (the line box: line height x lineSpacing),
// the y of its top, and the space between its glyphs' extent and its line height.
struct UILineInfo {
    int startCharIdx = 0;
    float height = 0.0f;
    float topY = 0.0f;
    float leading = 0.0f;
};

class TextGenerator {
public:
    TextGenerator() = default;

    // Lays out `text` and makes its quads. False (and empty output) without a font.
    bool Populate(std::string_view text, const TextGenerationSettings& settings);
    bool PopulateUtf16(std::u16string_view text, const TextGenerationSettings& settings);
    // The width of the longest line with horizontal overflow, and the height of the text
    // laid out in the given extents' width with vertical overflow, in pixels.
    float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
    float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);
    // The next Populate generates even with unchanged text and settings.
    void Invalidate() { m_dirty = true; }

    const std::vector<UIVertex>& Verts() const { return m_verts; }
    const std::vector<UICharInfo>& Characters() const { return m_characters; }
    const std::vector<UILineInfo>& Lines() const { return m_lines; }
    int VertexCount() const { return static_cast<int>(m_verts.size()); }
    int CharacterCount() const { return static_cast<int>(m_characters.size()); }
    int LineCount() const { return static_cast<int>(m_lines.size()); }
    int CharacterCountVisible() const { return m_visible; }
    // The text's bounds (updateBounds) or the extents, in pixels around the pivot.
    const engine::Rect& RectExtents() const { return m_rectExtents; }
    // The size (layout units) the text was laid out at: best fit's choice, or the size.
    int FontSizeUsedForBestFit() const { return m_fontSizeUsed; }
    // The markup of the last text (which units are tags and quads).
    const RichTextMarkup& Markup() const { return m_markup; }
    std::uint64_t GenerationCount() const { return m_generations; }

private:
    enum class Kind : std::uint8_t { Glyph, Space, Control, Newline, Markup, Continuation, Quad };
    struct Item {
        Kind kind = Kind::Control;
        bool breakAfterSpace = false;  // a breaking space
        bool cjk = false;              // breaks are allowed around it
        bool noBreakBefore = false;
        bool noBreakAfter = false;
        int pixelSize = 0;
        float advance = 0.0f;
        float kernBefore = 0.0f;
        float quadHeight = 0.0f;
        const Font::Glyph* glyph = nullptr;
        std::uint32_t style = 0;
        // Filled by line breaking:
        float x = 0.0f;
        int line = 0;
    };
    struct Line {
        int start = 0;
        int end = 0;  // one past the last unit
        float width = 0.0f;
        float inkLeft = 0.0f;
        float inkRight = 0.0f;
        float inkTop = 0.0f;     // highest glyph edge above the baseline
        float inkBottom = 0.0f;  // lowest glyph edge (negative below the baseline)
        bool hasInk = false;
        float ascent = 0.0f;
        float descent = 0.0f;
        float height = 0.0f;
        float top = 0.0f;  // distance of the line's top below the block's top
    };
    struct Measure {
        float maxWidth = 0.0f;
        float height = 0.0f;
        int forcedBreaks = 0;
    };

    bool Generate(std::u16string_view text, const TextGenerationSettings& settings, bool emit);
    // Items, lines and line metrics for a base size in layout units.
    Measure Layout(std::u16string_view text, const TextGenerationSettings& settings, int size);
    void BuildItems(std::u16string_view text, const TextGenerationSettings& settings, int size);
    void BreakLines(float maxWidth, bool wrap, int& forcedBreaks);
    void MeasureLines(const TextGenerationSettings& settings, int size);
    void Emit(const TextGenerationSettings& settings, bool emit);
    void Clear();

    RichTextMarkup m_markup;
    std::u16string m_units;
    std::u16string m_lastText;
    TextGenerationSettings m_lastSettings;
    bool m_lastEmitted = false;
    bool m_dirty = true;
    bool m_hasLast = false;

    std::vector<Item> m_items;
    std::vector<Line> m_layoutLines;
    std::vector<const Font::Glyph*> m_requests;
    float m_scale = 1.0f;
    float m_width = 0.0f;
    float m_height = 0.0f;

    std::vector<UIVertex> m_verts;
    std::vector<UICharInfo> m_characters;
    std::vector<UILineInfo> m_lines;
    int m_visible = 0;
    engine::Rect m_rectExtents;
    int m_fontSizeUsed = 0;
    std::uint64_t m_generations = 0;
};

}  // namespace engine
