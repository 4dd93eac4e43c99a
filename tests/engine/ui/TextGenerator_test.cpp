// The text generator: the quad-per-unit contract (degenerate markup, placeholders,
// truncation), exact positions from the font's own metrics (kerning, alignment, line
// spacing, wrapping), preferred sizes, best fit, CJK from the fallback font, styles and
// colours, and when it generates again.
#include "engine/ui/TextGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TextTestSupport.h"
#include "engine/core/Engine.h"
#include "engine/core/TextUtil.h"

namespace engine::test {
namespace {

constexpr int PX = 20;

class TextGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        if (!DejaVuFile().empty()) {
            m_font = Font::FromFile(DejaVuFile());
            m_oracle = std::make_unique<FreeTypeOracle>(DejaVuFile());
            m_ascent = m_oracle->Ascent(PX);
            m_lineHeight =
                std::max(m_oracle->LineHeight(PX), m_oracle->Ascent(PX) + m_oracle->Descent(PX));
        }
    }
    void TearDown() override { Engine::Reset(); }

    // Settings at PX pixels; the rectangle spans x 0..w and y -h..0 (pivot top-left).
    TextGenerationSettings Settings(float w, float h) const {
        TextGenerationSettings s;
        s.font = m_font;
        s.fontSize = PX;
        s.generationExtents = {w, h};
        s.pivot = {0.0f, 1.0f};
        return s;
    }
    static TextGenerationSettings Overflowing(TextGenerationSettings s) {
        s.horizontalOverflow = HorizontalWrapMode::Overflow;
        s.verticalOverflow = VerticalWrapMode::Overflow;
        return s;
    }
    static bool Degenerate(const TextGenerator& g, int unit) {
        const auto& v = g.Verts();
        const Vector3 p = v[static_cast<std::size_t>(unit * 4)].position;
        for (int k = 1; k < 4; ++k) {
            const Vector3 q = v[static_cast<std::size_t>(unit * 4 + k)].position;
            if (q.x != p.x || q.y != p.y) {
                return false;
            }
        }
        return true;
    }
    static Vector3 Corner(const TextGenerator& g, int unit, int k) {
        return g.Verts()[static_cast<std::size_t>(unit * 4 + k)].position;
    }
    // The glyph's origin from its bottom-left corner and FreeType's bitmap offsets.
    Vector2 Origin(const TextGenerator& g, int unit, char32_t ch, int px = PX) {
        const auto glyph = m_oracle->At(ch, px);
        const Vector3 bl = Corner(g, unit, 3);
        return {bl.x - static_cast<float>(glyph.left),
                bl.y - static_cast<float>(glyph.top - glyph.rows)};
    }
    static std::vector<int> LineStarts(const TextGenerator& g) {
        std::vector<int> out;
        for (const auto& line : g.Lines()) {
            out.push_back(line.startCharIdx);
        }
        return out;
    }
    int W(std::u32string_view text, int px = PX) { return m_oracle->Width(text, px); }

    std::shared_ptr<Font> m_font;
    std::unique_ptr<FreeTypeOracle> m_oracle;
    int m_ascent = 0;
    int m_lineHeight = 0;
};

TEST_F(TextGeneratorTest, FourVerticesPerUtf16UnitWithDegenerateQuadsForWhatDrawsNothing) {
    REQUIRE_TEST_FONTS();
    struct Case {
        const char* text;
        const char* ink;  // per unit: 'x' draws a glyph or quad, '.' a degenerate quad
    };
    const Case cases[] = {
        {"", ""},
        {"Hello", "xxxxx"},
        {"a b", "x.x"},
        {"a\tb", "x.x"},
        {"a\nb", "x.x"},
        {"<b>x</b>", "...x...."},
        {"<color=red>ab</color>", "...........xx........"},
        {"a<quad size=20 width=1.5>b", "xx.......................x"},
        {"<b>x</i>", "xxxxxxxx"},  // a mismatched pair is text
        {"a\xF0\x9F\x98\x80"
         "b",
         "xx.x"},  // a surrogate pair: glyph, then degenerate
        {"a\xFF"
         "b",
         "xxx"},                             // a malformed byte: one U+FFFD
        {"\xE4\xB8\xAD\xE6\x96\x87", "xx"},  // 中文, from the CJK fallback
        {"a\xE2\x80\x8B"
         "b\xC2\xA0"
         "c",
         "x.x.x"},  // zero-width space, no-break space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextGenerator g;
        ASSERT_TRUE(g.Populate(c.text, Overflowing(Settings(1000, 1000))));
        const std::u16string units = Utf8ToUtf16(c.text);
        ASSERT_EQ(units.size(), std::string(c.ink).size());
        ASSERT_EQ(g.VertexCount(), static_cast<int>(units.size()) * 4);
        EXPECT_EQ(g.CharacterCountVisible(), static_cast<int>(units.size()));
        EXPECT_EQ(g.CharacterCount(), static_cast<int>(units.size()));
        for (std::size_t u = 0; u < units.size(); ++u) {
            EXPECT_EQ(Degenerate(g, static_cast<int>(u)), c.ink[u] == '.') << "unit " << u;
        }
    }
}

TEST_F(TextGeneratorTest, DegenerateQuadsSitAtThePenOnTheBaseline) {
    REQUIRE_TEST_FONTS();
    TextGenerator g;
    // a, space, <color=red>, b, </color>, line break, c; then a surrogate pair.
    const std::string text = "a <color=red>b</color>\nc\xF0\x9F\x98\x80";
    g.Populate(text, Overflowing(Settings(1000, 1000)));
    const int b = static_cast<int>(text.find("b</color>"));
    const int close = b + 1;
    const int lineBreak = static_cast<int>(text.find('\n'));
    const float baseline = static_cast<float>(-m_ascent);
    const float afterA =
        static_cast<float>(m_oracle->Advance(U'a', PX) + m_oracle->Kerning(U'a', U' ', PX));
    EXPECT_EQ(Corner(g, 1, 0), Vector3(afterA, baseline, 0));  // the space
    const float afterSpace = afterA + static_cast<float>(m_oracle->Advance(U' ', PX));
    for (int u = 2; u < b; ++u) {
        EXPECT_EQ(Corner(g, u, 2), Vector3(afterSpace, baseline, 0)) << u;  // <color=red>
    }
    const float originB = afterSpace + static_cast<float>(m_oracle->Kerning(U' ', U'b', PX));
    EXPECT_EQ(Origin(g, b, U'b'), Vector2(originB, baseline));
    const float afterB = originB + static_cast<float>(m_oracle->Advance(U'b', PX));
    for (int u = close; u < lineBreak; ++u) {
        EXPECT_EQ(Corner(g, u, 0), Vector3(afterB, baseline, 0)) << u;  // </color>
    }
    EXPECT_EQ(Corner(g, lineBreak, 1), Vector3(afterB, baseline, 0));  // ends line 0
    const float baseline1 = baseline - static_cast<float>(m_lineHeight);
    EXPECT_EQ(Origin(g, lineBreak + 1, U'c'), Vector2(0, baseline1));
    // The second unit of the pair lies at the pair's origin.
    const int pair = lineBreak + 2;
    EXPECT_FALSE(Degenerate(g, pair));
    EXPECT_TRUE(Degenerate(g, pair + 1));
    const Vector2 origin = Origin(g, pair, U'\U0001F600');
    EXPECT_EQ(Corner(g, pair + 1, 0), Vector3(origin.x, origin.y, 0));
    EXPECT_EQ(origin.y, baseline1);
    // Degenerate quads sample the atlas's empty corner.
    EXPECT_EQ(g.Verts()[4].uv0, Vector4(0, 0, 0, 0));
}

TEST_F(TextGeneratorTest, GlyphQuadsAreFreeTypesBitmapsAtTheKernedPenWithTheirUvs) {
    REQUIRE_TEST_FONTS();
    TextGenerator g;
    g.Populate("AVATo", Overflowing(Settings(1000, 1000)));
    const std::u32string text = U"AVATo";
    int pen = 0;
    for (std::size_t u = 0; u < text.size(); ++u) {
        SCOPED_TRACE(u);
        if (u > 0) {
            pen += m_oracle->Kerning(text[u - 1], text[u], PX);
        }
        const auto glyph = m_oracle->At(text[u], PX);
        const float x0 = static_cast<float>(pen + glyph.left);
        const float x1 = x0 + static_cast<float>(glyph.width);
        const float y1 = static_cast<float>(-m_ascent + glyph.top);
        const float y0 = y1 - static_cast<float>(glyph.rows);
        const int unit = static_cast<int>(u);
        EXPECT_EQ(Corner(g, unit, 0), Vector3(x0, y1, 0));  // top-left
        EXPECT_EQ(Corner(g, unit, 1), Vector3(x1, y1, 0));  // top-right
        EXPECT_EQ(Corner(g, unit, 2), Vector3(x1, y0, 0));  // bottom-right
        EXPECT_EQ(Corner(g, unit, 3), Vector3(x0, y0, 0));  // bottom-left
        CharacterInfo info;
        ASSERT_TRUE(m_font->GetCharacterInfo(text[u], info, PX));
        const auto& v = g.Verts();
        EXPECT_EQ(Vector2(v[u * 4].uv0.x, v[u * 4].uv0.y), info.uvTopLeft);
        EXPECT_EQ(Vector2(v[u * 4 + 1].uv0.x, v[u * 4 + 1].uv0.y), info.uvTopRight);
        EXPECT_EQ(Vector2(v[u * 4 + 2].uv0.x, v[u * 4 + 2].uv0.y), info.uvBottomRight);
        EXPECT_EQ(Vector2(v[u * 4 + 3].uv0.x, v[u * 4 + 3].uv0.y), info.uvBottomLeft);
        EXPECT_FLOAT_EQ(g.Characters()[u].cursorPos.x, static_cast<float>(pen));
        EXPECT_FLOAT_EQ(g.Characters()[u].charWidth, static_cast<float>(glyph.advance));
        pen += glyph.advance;
    }
    ASSERT_LT(m_oracle->Kerning(U'A', U'V', PX), 0) << "the text must exercise kerning";
}

TEST_F(TextGeneratorTest, AlignmentPlacesEveryLineInTheExtents) {
    REQUIRE_TEST_FONTS();
    // Two lines in a 300 x 100 rectangle centred on the origin.
    const float width = 300.0f;
    const float height = 100.0f;
    const int w0 = W(U"Hi");
    const int w1 = W(U"Wide text");
    const float block = 2.0f * static_cast<float>(m_lineHeight);
    for (int a = 0; a < 9; ++a) {
        const auto anchor = static_cast<TextAnchor>(a);
        SCOPED_TRACE("anchor " + std::to_string(a));
        TextGenerationSettings s = Settings(width, height);
        s.pivot = {0.5f, 0.5f};
        s.textAnchor = anchor;
        TextGenerator g;
        g.Populate("Hi\nWide text", s);
        ASSERT_EQ(g.VertexCount(), 12 * 4);
        const float hf = HorizontalFraction(anchor);
        const float vf = VerticalFractionFromTop(anchor);
        const float offset = (height - block) * vf;
        const float x0 = -width / 2 + std::round((width - static_cast<float>(w0)) * hf);
        const float x1 = -width / 2 + std::round((width - static_cast<float>(w1)) * hf);
        const float b0 = height / 2 - std::round(offset + static_cast<float>(m_ascent));
        const float b1 =
            height / 2 - std::round(offset + static_cast<float>(m_lineHeight + m_ascent));
        EXPECT_EQ(Origin(g, 0, U'H'), Vector2(x0, b0));
        EXPECT_EQ(Origin(g, 3, U'W'), Vector2(x1, b1));
        ASSERT_EQ(g.LineCount(), 2);
        EXPECT_FLOAT_EQ(g.Lines()[1].topY, height / 2 - std::round(offset + m_lineHeight));
    }
    // The pivot moves the rectangle around the origin; trailing spaces do not count.
    TextGenerationSettings s = Settings(200, 50);
    s.pivot = {0.0f, 0.0f};
    s.textAnchor = TextAnchor::LowerRight;
    TextGenerator g;
    g.Populate("ab   ", s);
    EXPECT_EQ(Origin(g, 0, U'a'),
              Vector2(200.0f - static_cast<float>(W(U"ab")),
                      50.0f - std::round(50.0f - static_cast<float>(m_lineHeight) +
                                         static_cast<float>(m_ascent))));
}

TEST_F(TextGeneratorTest, LineSpacingMovesEveryLineByItsMultipleOfTheLineHeight) {
    REQUIRE_TEST_FONTS();
    for (float spacing : {1.0f, 1.5f, 2.0f, 0.5f, 1.3f}) {
        SCOPED_TRACE(spacing);
        TextGenerationSettings s = Overflowing(Settings(500, 500));
        s.lineSpacing = spacing;
        TextGenerator g;
        g.Populate("a\nb\nc", s);
        const char32_t letters[] = {U'a', U'b', U'c'};
        for (int line = 0; line < 3; ++line) {
            const float top = static_cast<float>(line) * static_cast<float>(m_lineHeight) * spacing;
            EXPECT_EQ(Origin(g, line * 2, letters[line]),
                      Vector2(0, -std::round(top + static_cast<float>(m_ascent))));
            EXPECT_EQ(g.Lines()[static_cast<std::size_t>(line)].startCharIdx, line * 2);
            EXPECT_FLOAT_EQ(g.Lines()[static_cast<std::size_t>(line)].topY, -std::round(top));
            EXPECT_FLOAT_EQ(g.Lines()[static_cast<std::size_t>(line)].height,
                            static_cast<float>(m_lineHeight) * spacing);
        }
    }
}

TEST_F(TextGeneratorTest, WrappingBreaksAtSpacesAroundCjkAndInsideOverlongWords) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle cjk(CjkFile());
    const int ideograph = cjk.Advance(U'\u4E2D', PX);
    ASSERT_EQ(cjk.Advance(U'\u6587', PX), ideograph);
    const int comma = cjk.Advance(U'\uFF0C', PX);
    ASSERT_GT(2 * comma, ideograph) << "the case below needs a wide full-width comma";
    struct Case {
        const char* text;
        float width;
        std::vector<int> starts;
    };
    const float cjk25 = 2.5f * static_cast<float>(ideograph);
    const Case cases[] = {
        {"aaa aaa aaa", static_cast<float>(W(U"aaa aaa")) + 1, {0, 8}},
        {"aaa aaa aaa", static_cast<float>(W(U"aaa aaa")), {0, 8}},  // exactly fits
        {"aaa aaa aaa", static_cast<float>(W(U"aaa aaa")) - 1, {0, 4, 8}},
        {"aaa   aaa", static_cast<float>(W(U"aaa")) + 1, {0, 6}},    // spaces stay behind
        {"aaaaaaaa", static_cast<float>(W(U"aaa")) + 1, {0, 3, 6}},  // a word wider than a line
        {"aaa <b>bbb</b>", static_cast<float>(W(U"aaa b")) - 1, {0, 4}},  // the tag goes along
        {"a\n\nb", 1000, {0, 2, 3}},
        // 中文字符测试: two ideographs a line; no line starts with the comma of 中文，字.
        {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95",
         cjk25,
         {0, 2, 4}},
        {"\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x8C\xE5\xAD\x97", cjk25, {0, 1, 3}},
        // Hi 世界: between the Latin word and the ideographs, and between ideographs.
        {"Hi\xE4\xB8\x96\xE7\x95\x8C", static_cast<float>(W(U"Hi") + ideograph) + 1, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        TextGenerator g;
        g.Populate(c.text, Settings(c.width, 1000));
        EXPECT_EQ(LineStarts(g), c.starts);
        // Every line starts at the left edge.
        for (std::size_t l = 0; l < g.Lines().size(); ++l) {
            const int start = g.Lines()[l].startCharIdx;
            if (start < g.CharacterCount()) {
                EXPECT_FLOAT_EQ(g.Characters()[static_cast<std::size_t>(start)].cursorPos.x, 0);
            }
        }
    }
    // Overflow keeps the line whole.
    TextGenerationSettings s = Settings(10, 1000);
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    TextGenerator g;
    g.Populate("aaa bbb ccc", s);
    EXPECT_EQ(LineStarts(g), std::vector<int>{0});
}

TEST_F(TextGeneratorTest, TruncationCutsTheVerticesAtTheFirstLineThatDoesNotFit) {
    REQUIRE_TEST_FONTS();
    const float lh = static_cast<float>(m_lineHeight);
    struct Case {
        float height;
        VerticalWrapMode mode;
        bool outOfBounds;
        int verts;
        int visible;
    };
    const Case cases[] = {
        {3 * lh, VerticalWrapMode::Truncate, false, 20, 5},
        {2 * lh, VerticalWrapMode::Truncate, false, 16, 4},  // "a\nb\n"
        {2 * lh - 1, VerticalWrapMode::Truncate, false, 8, 2},
        {lh - 1, VerticalWrapMode::Truncate, false, 0, 0},
        {lh - 1, VerticalWrapMode::Overflow, false, 20, 5},
        {2 * lh, VerticalWrapMode::Truncate, true, 20, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        TextGenerationSettings s = Settings(500, c.height);
        s.verticalOverflow = c.mode;
        s.generateOutOfBounds = c.outOfBounds;
        TextGenerator g;
        g.Populate("a\nb\nc", s);
        EXPECT_EQ(g.VertexCount(), c.verts);
        EXPECT_EQ(g.CharacterCountVisible(), c.visible);
    }
    // Wrapped lines are cut the same way.
    TextGenerator g;
    g.Populate("aaa aaa aaa", Settings(static_cast<float>(W(U"aaa")) + 1, 2 * lh));
    EXPECT_EQ(g.VertexCount(), 8 * 4);
    EXPECT_EQ(g.CharacterCountVisible(), 8);
}

TEST_F(TextGeneratorTest, AQuadTagGetsOnePlaceholderOfItsSizeOnTheBaseline) {
    REQUIRE_TEST_FONTS();
    struct Case {
        const char* tag;
        float scale;
        float width, height;   // in pixels
        Vector2 uvMin, uvMax;  // the uv rectangle (x, y)..(x + width, y + height)
    };
    const Case cases[] = {
        {"<quad size=20 width=1.5>", 1, 30, 20, {0, 0}, {1.5f, 1}},
        {"<quad Size=20 Width=1.5>", 1, 30, 20, {0, 0}, {1.5f, 1}},
        {"<quad size=20, width=2>", 2, 80, 40, {0, 0}, {2, 1}},
        {"<quad size=20 width=1.00 />", 1, 20, 20, {0, 0}, {1, 1}},
        {"<quad size=10 x=0.25 y=0.5 width=0.5 height=0.25/>",
         1,
         20,
         10,
         {0.25f, 0.5f},
         {0.75f, 0.75f}},
        {"<quad>", 1, PX, PX, {0, 0}, {1, 1}},  // the size in effect, square
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TextGenerationSettings s = Overflowing(Settings(1000, 1000));
        s.scaleFactor = c.scale;
        const std::string text = std::string("a") + c.tag + "b";
        TextGenerator g;
        g.Populate(text, s);
        const int units = static_cast<int>(text.size());
        ASSERT_EQ(g.VertexCount(), units * 4);
        const int px = static_cast<int>(PX * c.scale);
        const float left = static_cast<float>(m_oracle->Advance(U'a', px));
        const float ascent = std::max(static_cast<float>(m_oracle->Ascent(px)), c.height);
        const float baseline = -std::round(ascent);
        EXPECT_EQ(Corner(g, 1, 0), Vector3(left, baseline + c.height, 0));
        EXPECT_EQ(Corner(g, 1, 1), Vector3(left + c.width, baseline + c.height, 0));
        EXPECT_EQ(Corner(g, 1, 2), Vector3(left + c.width, baseline, 0));
        EXPECT_EQ(Corner(g, 1, 3), Vector3(left, baseline, 0));
        const auto& v = g.Verts();
        EXPECT_EQ(Vector2(v[4].uv0.x, v[4].uv0.y), Vector2(c.uvMin.x, c.uvMax.y));
        EXPECT_EQ(Vector2(v[6].uv0.x, v[6].uv0.y), Vector2(c.uvMax.x, c.uvMin.y));
        for (int u = 2; u < units - 1; ++u) {
            EXPECT_TRUE(Degenerate(g, u)) << u;
        }
        const int b = m_oracle->At(U'b', px).left;
        EXPECT_FLOAT_EQ(Corner(g, units - 1, 3).x, std::round(left + c.width) + b);
    }
    // The material attribute rides in uv1.
    TextGenerator g;
    g.Populate("<quad material=3 size=10>", Settings(100, 100));
    EXPECT_EQ(g.Verts()[0].uv1.x, 3.0f);
}

TEST_F(TextGeneratorTest, PreferredSizesAreTheLongestLineAndTheWrappedHeight) {
    REQUIRE_TEST_FONTS();
    TextGenerator g;
    const TextGenerationSettings s = Settings(0, 0);
    EXPECT_FLOAT_EQ(g.GetPreferredWidth("Hello world", s), W(U"Hello world"));
    EXPECT_FLOAT_EQ(g.GetPreferredWidth("Hi\nHello world\nab", s), W(U"Hello world"));
    EXPECT_FLOAT_EQ(g.GetPreferredWidth("Hello   ", s), W(U"Hello"));
    EXPECT_FLOAT_EQ(g.GetPreferredWidth("", s), 0);
    EXPECT_FLOAT_EQ(g.GetPreferredHeight("Hello world", Settings(1000, 0)), m_lineHeight);
    EXPECT_FLOAT_EQ(g.GetPreferredHeight("", s), 0);
    // At a width that wraps the text onto two lines; at width 0 every glyph is a line.
    TextGenerationSettings narrow = Settings(static_cast<float>(W(U"Hello")) + 2, 0);
    EXPECT_FLOAT_EQ(g.GetPreferredHeight("Hello Hello", narrow), 2 * m_lineHeight);
    narrow.lineSpacing = 1.5f;
    EXPECT_FLOAT_EQ(g.GetPreferredHeight("Hello Hello", narrow), 2.5f * m_lineHeight);
    EXPECT_FLOAT_EQ(g.GetPreferredHeight("Hi", s), 2 * m_lineHeight);
    // In pixels: twice the scale, the size of twice the font size.
    TextGenerationSettings scaled = s;
    scaled.scaleFactor = 2;
    EXPECT_FLOAT_EQ(g.GetPreferredWidth("Hello world", scaled), W(U"Hello world", 2 * PX));
    // Measuring draws nothing into the atlas.
    CharacterInfo info;
    EXPECT_FALSE(m_font->GetCharacterInfo(U'w', info, 2 * PX));
}

TEST_F(TextGeneratorTest, BestFitChoosesTheLargestSizeThatFits) {
    REQUIRE_TEST_FONTS();
    // One word, so the text fits when it is no wider than the rectangle and one line is
    // no higher than it.
    auto fits = [&](int px, float w, float h) {
        const int line =
            std::max(m_oracle->LineHeight(px), m_oracle->Ascent(px) + m_oracle->Descent(px));
        return static_cast<float>(W(U"Hello", px)) <= w && static_cast<float>(line) <= h;
    };
    struct Case {
        float width, height;
        int min, max;
    };
    const Case cases[] = {{150, 30, 10, 60}, {150, 300, 10, 60}, {1000, 1000, 10, 40},
                          {5, 5, 10, 40},    {80, 18, 8, 50},    {60, 200, 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        int expected = c.min;
        for (int px = c.min; px <= c.max; ++px) {
            if (fits(px, c.width, c.height)) {
                expected = px;
            }
        }
        TextGenerationSettings s = Settings(c.width, c.height);
        s.resizeTextForBestFit = true;
        s.resizeTextMinSize = c.min;
        s.resizeTextMaxSize = c.max;
        s.horizontalOverflow = HorizontalWrapMode::Overflow;  // one line, to measure below
        s.generateOutOfBounds = true;
        TextGenerator g;
        g.Populate("Hello", s);
        EXPECT_EQ(g.FontSizeUsedForBestFit(), expected);
        EXPECT_EQ(Corner(g, 1, 3).x - Corner(g, 0, 3).x,
                  static_cast<float>(
                      m_oracle->Advance(U'H', expected) + m_oracle->Kerning(U'H', U'e', expected) +
                      m_oracle->At(U'e', expected).left - m_oracle->At(U'H', expected).left));
    }
    // Words are not broken to fit: two words take two lines at a smaller size instead.
    TextGenerationSettings s = Settings(static_cast<float>(W(U"Hello", 30)), 200);
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 10;
    s.resizeTextMaxSize = 60;
    TextGenerator g;
    g.Populate("Hello Hello", s);
    EXPECT_EQ(g.FontSizeUsedForBestFit(), 30);
    EXPECT_EQ(LineStarts(g), (std::vector<int>{0, 6}));
}

TEST_F(TextGeneratorTest, CjkTextDrawsFromTheFallbackWithoutKerningAcrossFaces) {
    REQUIRE_TEST_FONTS();
    FreeTypeOracle cjk(CjkFile());
    TextGenerator g;
    g.Populate("A\xE4\xB8\xAD\xE6\x96\x87", Overflowing(Settings(1000, 1000)));  // A中文
    ASSERT_EQ(g.VertexCount(), 12);
    const float baseline = static_cast<float>(-m_ascent);
    const auto zh = cjk.At(U'\u4E2D', PX);
    const float x = static_cast<float>(m_oracle->Advance(U'A', PX));
    EXPECT_EQ(Corner(g, 1, 3), Vector3(x + zh.left, baseline + zh.top - zh.rows, 0));
    EXPECT_EQ(Corner(g, 2, 3).x, x + zh.advance + cjk.At(U'\u6587', PX).left);
}

TEST_F(TextGeneratorTest, ColoursSizesStylesAndMaterialsFromTheMarkup) {
    REQUIRE_TEST_FONTS();
    TextGenerationSettings s = Overflowing(Settings(1000, 1000));
    s.color = Color(1, 1, 1, 128.0f / 255.0f);
    const std::string text =
        "<color=#ff000080>a</color>b<size=40>c</size><b>H</b>H<material=3>m</material>";
    const auto at = [&](const char* what) { return static_cast<int>(text.find(what)); };
    TextGenerator g;
    g.Populate(text, s);
    const auto& v = g.Verts();
    auto colorOf = [&](int unit) { return v[static_cast<std::size_t>(unit * 4)].color; };
    EXPECT_EQ(colorOf(at("a</color>")), Color32(255, 0, 0, 64));  // tag alpha x text alpha
    EXPECT_EQ(colorOf(at("b<size")), Color32(255, 255, 255, 128));
    // c at 40 pixels.
    const int c = at("c</size>");
    EXPECT_EQ(Corner(g, c, 1).x - Corner(g, c, 0).x,
              static_cast<float>(m_oracle->At(U'c', 40).width));
    // The bold H is the font's bold glyph.
    const int boldH = at("H</b>");
    const int plainH = at("H<material");
    CharacterInfo bold;
    CharacterInfo plain;
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', bold, PX, FontStyle::Bold));
    ASSERT_TRUE(m_font->GetCharacterInfo(U'H', plain, PX));
    EXPECT_EQ(Vector2(v[boldH * 4].uv0.x, v[boldH * 4].uv0.y), bold.uvTopLeft);
    EXPECT_EQ(Vector2(v[plainH * 4].uv0.x, v[plainH * 4].uv0.y), plain.uvTopLeft);
    EXPECT_FALSE(bold.uvTopLeft == plain.uvTopLeft);
    EXPECT_EQ(v[static_cast<std::size_t>(at("m</material>") * 4)].uv1.x, 3.0f);
    EXPECT_EQ(v[static_cast<std::size_t>(plainH * 4)].uv1.x, 0.0f);
    // The line is as high as its largest size.
    ASSERT_EQ(g.LineCount(), 1);
    EXPECT_FLOAT_EQ(g.Lines()[0].height,
                    static_cast<float>(std::max(m_oracle->LineHeight(40),
                                                m_oracle->Ascent(40) + m_oracle->Descent(40))));
}

TEST_F(TextGeneratorTest, PopulateGeneratesOnlyForNewTextSettingsOrAfterInvalidate) {
    REQUIRE_TEST_FONTS();
    TextGenerator g;
    const auto s = Settings(200, 100);
    EXPECT_TRUE(g.Populate("one", s));
    EXPECT_TRUE(g.Populate("one", s));
    EXPECT_EQ(g.GenerationCount(), 1u);
    g.Invalidate();
    g.Populate("one", s);
    EXPECT_EQ(g.GenerationCount(), 2u);
    g.Populate("two", s);
    EXPECT_EQ(g.GenerationCount(), 3u);
    auto moved = s;
    moved.generationExtents.x = 201;
    g.Populate("two", moved);
    EXPECT_EQ(g.GenerationCount(), 4u);
    moved.color = Color::Red();
    g.Populate("two", moved);
    EXPECT_EQ(g.GenerationCount(), 5u);
    // Without a font: nothing, and false.
    TextGenerationSettings none = s;
    none.font = nullptr;
    EXPECT_FALSE(g.Populate("two", none));
    EXPECT_EQ(g.VertexCount(), 0);
    EXPECT_EQ(g.LineCount(), 0);
}

TEST_F(TextGeneratorTest, RectExtentsAreTheTextsBoundsOrTheRectangle) {
    REQUIRE_TEST_FONTS();
    TextGenerationSettings s = Settings(300, 100);
    s.pivot = {0.5f, 0.5f};
    s.textAnchor = TextAnchor::MiddleCenter;
    TextGenerator g;
    g.Populate("Hello", s);
    EXPECT_EQ(g.RectExtents(), engine::Rect(-150, -50, 300, 100));
    s.updateBounds = true;
    g.Populate("Hello", s);
    const float w = static_cast<float>(W(U"Hello"));
    const float lh = static_cast<float>(m_lineHeight);
    const float top = 50 - std::round((100 - lh) * 0.5f);
    EXPECT_EQ(g.RectExtents(), engine::Rect(-150 + std::round((300 - w) * 0.5f), top - lh, w, lh));
}

}  // namespace
}  // namespace engine::test
