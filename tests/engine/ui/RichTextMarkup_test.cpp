// Rich-text markup: which units are text, markup and quad placeholders; nesting and
// mismatched or unclosed tags (shown as text); tag values; the styles in effect.
#include "engine/ui/RichTextMarkup.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/TextUtil.h"

namespace engine::test {
namespace {

using Unit = RichTextMarkup::Unit;

// One letter per unit: T text, M markup, Q quad placeholder.
std::string Classes(const RichTextMarkup& markup) {
    std::string out;
    for (Unit u : markup.Units()) {
        out.push_back(u == Unit::Text ? 'T' : (u == Unit::Markup ? 'M' : 'Q'));
    }
    return out;
}

struct ClassCase {
    const char* text;
    const char* classes;
};

TEST(RichTextMarkupTest, UnitsAreTextMarkupOrPlaceholders) {
    const ClassCase cases[] = {
        {"plain", "TTTTT"},
        {"<b>x</b>", "MMMTMMMM"},
        {"<i>x</i>y", "MMMTMMMMT"},
        {"<B>x</b>", "MMMTMMMM"},  // names in any case
        {"<size=20>x</size>", "MMMMMMMMMTMMMMMMM"},
        {"<color=#ff0000>x</color>", "MMMMMMMMMMMMMMMTMMMMMMMM"},
        {"<color=red>x</color>", "MMMMMMMMMMMTMMMMMMMM"},
        {"<material=2>x</material>", "MMMMMMMMMMMMTMMMMMMMMMMM"},
        {"<material=u#ff0000>x</material>", "MMMMMMMMMMMMMMMMMMMTMMMMMMMMMMM"},
        {"a<quad size=20>b", "TQMMMMMMMMMMMMMT"},
        {"<quad/>", "QMMMMMM"},
        // Nesting: both pairs close properly.
        {"<b><i>x</i></b>", "MMMMMMTMMMMMMMM"},
        {"<b><b>x</b></b>", "MMMMMMTMMMMMMMM"},
        // A closing tag that is not the innermost open one is text, and so is its opener
        // when nothing closes it.
        {"<b><i>x</b></i>", "TTTMMMTTTTTMMMM"},
        {"<b>x</i>", "TTTTTTTT"},
        {"x</b>", "TTTTT"},
        {"<b>unclosed", "TTTTTTTTTTT"},
        {"</b><b>", "TTTTTTT"},
        // Not tags at all.
        {"<u>x</u>", "TTTTTTTT"},
        {"a < b > c", "TTTTTTTTT"},
        {"<<b>x</b>", "TMMMTMMMM"},
        {"<b", "TT"},
        {"<>", "TT"},
        {"<b >x</b >", "TTTTTTTTTT"},
    };
    RichTextMarkup markup;
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.text);
        markup.Parse(Utf8ToUtf16(c.text), true);
        EXPECT_EQ(Classes(markup), c.classes);
        ASSERT_EQ(markup.StyleOf().size(), markup.Units().size());
    }
    // Without rich text, everything is text.
    markup.Parse(u"<b>x</b><quad size=3>", false);
    EXPECT_EQ(Classes(markup), "TTTTTTTTTTTTTTTTTTTTT");
    EXPECT_TRUE(markup.Quads().empty());
}

TEST(RichTextMarkupTest, BadValuesLeaveTheTagAsText) {
    const char* bad[] = {
        "<color=#ff00>x</color>",  "<color=#gg0000>x</color>",
        "<color=nosuch>x</color>", "<color=>x</color>",
        "<color=#>x</color>",      "<size=0>x</size>",
        "<size=-3>x</size>",       "<size=abc>x</size>",
        "<size=1001>x</size>",     "<size=>x</size>",
        "<material=>x</material>", "<quad size=-1>",
        "<quad size=0>",           "<quad foo=1>",
        "<quad width=0>",          "<quad size>",
        "<quad material=1.5>",     "<quad size=20 width=abc>",
        "<quadsize=20>",           "<quad width=1000 height=1>",
    };
    RichTextMarkup markup;
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        markup.Parse(Utf8ToUtf16(text), true);
        for (Unit u : markup.Units()) {
            EXPECT_EQ(u, Unit::Text);
        }
        EXPECT_TRUE(markup.Quads().empty());
    }
}

TEST(RichTextMarkupTest, ColourValues) {
    struct Case {
        const char16_t* value;
        Color32 color;
    };
    const Case good[] = {
        {u"#ff0000", {255, 0, 0, 255}},    {u"#00FF0080", {0, 255, 0, 128}},
        {u"0000ff", {0, 0, 255, 255}},     {u"ffffffff", {255, 255, 255, 255}},
        {u"red", {255, 0, 0, 255}},        {u"White", {255, 255, 255, 255}},
        {u"grey", {128, 128, 128, 255}},   {u"\"#102030\"", {16, 32, 48, 255}},
        {u"'orange'", {255, 165, 0, 255}},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(Utf16ToUtf8(c.value));
        auto color = RichTextMarkup::ParseColor(c.value);
        ASSERT_TRUE(color.has_value());
        EXPECT_EQ(*color, c.color);
    }
    for (const char16_t* bad : {u"", u"#", u"#12345", u"#1234567", u"12345g", u"#red", u"\"red"}) {
        EXPECT_FALSE(RichTextMarkup::ParseColor(bad).has_value()) << Utf16ToUtf8(bad);
    }
}

TEST(RichTextMarkupTest, StylesNestAndUnwind) {
    RichTextMarkup markup;
    const std::u16string text =
        u"A<size=30>B<color=#00ff00><b>C</b></color>D</size>E<i>F</i><material=3>G</material>";
    markup.Parse(text, true);
    auto style = [&](char16_t ch) {
        const auto at = text.find(ch);
        return markup.Styles()[markup.StyleOf()[at]];
    };
    EXPECT_EQ(style(u'A'), RichTextMarkup::Style{});
    EXPECT_EQ(style(u'B').size, 30);
    EXPECT_FALSE(style(u'B').hasColor);
    EXPECT_EQ(style(u'C').size, 30);
    EXPECT_TRUE(style(u'C').bold);
    EXPECT_TRUE(style(u'C').hasColor);
    EXPECT_EQ(style(u'C').color, Color32(0, 255, 0, 255));
    EXPECT_EQ(style(u'D').size, 30);
    EXPECT_FALSE(style(u'D').bold);
    EXPECT_FALSE(style(u'D').hasColor);
    EXPECT_EQ(style(u'E'), RichTextMarkup::Style{});
    EXPECT_TRUE(style(u'F').italic);
    EXPECT_FALSE(style(u'F').bold);
    EXPECT_EQ(style(u'G').material, 3);
}

TEST(RichTextMarkupTest, QuadAttributesInTheFormsWidgetsWriteThem) {
    struct Case {
        const char16_t* text;
        RichTextMarkup::Quad quad;
    };
    const Case cases[] = {
        // size, x, y, width, height, material (unit is 0 for all)
        {u"<quad size=20 width=1.00 />", {0, 20, 0, 0, 1, 1, 0}},
        {u"<quad Size=20 Width=1.5>", {0, 20, 0, 0, 1.5f, 1, 0}},
        {u"<quad Size=24, Width=2>", {0, 24, 0, 0, 2, 1, 0}},
        {u"<quad material=1 size=30 x=0.1 y=0.2 width=0.5 height=0.25>",
         {0, 30, 0.1f, 0.2f, 0.5f, 0.25f, 1}},
        {u"<quad size=\"16\" width='2'/>", {0, 16, 0, 0, 2, 1, 0}},
        {u"<quad>", {0, 0, 0, 0, 1, 1, 0}},
    };
    RichTextMarkup markup;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        markup.Parse(c.text, true);
        ASSERT_EQ(markup.Quads().size(), 1u);
        const auto& q = markup.Quads()[0];
        EXPECT_EQ(q.unit, 0);
        EXPECT_FLOAT_EQ(q.size, c.quad.size);
        EXPECT_FLOAT_EQ(q.x, c.quad.x);
        EXPECT_FLOAT_EQ(q.y, c.quad.y);
        EXPECT_FLOAT_EQ(q.width, c.quad.width);
        EXPECT_FLOAT_EQ(q.height, c.quad.height);
        EXPECT_EQ(q.material, c.quad.material);
        EXPECT_EQ(markup.Units()[0], Unit::Quad);
    }
    markup.Parse(u"ab<quad size=1>cd<quad size=2>", true);
    ASSERT_EQ(markup.Quads().size(), 2u);
    EXPECT_EQ(markup.Quads()[0].unit, 2);
    EXPECT_EQ(markup.Quads()[1].unit, 17);
}

TEST(RichTextMarkupTest, LongAndHostileInputStaysLinear) {
    RichTextMarkup markup;
    // Many openers without closers, and a tag longer than any tag may be.
    std::u16string many;
    for (int i = 0; i < 20000; ++i) {
        many += u"<b>";
    }
    markup.Parse(many, true);
    for (Unit u : markup.Units()) {
        ASSERT_EQ(u, Unit::Text);
    }
    std::u16string closed = many;
    for (int i = 0; i < 20000; ++i) {
        closed += u"</b>";
    }
    markup.Parse(closed, true);
    for (Unit u : markup.Units()) {
        ASSERT_EQ(u, Unit::Markup);
    }
    const std::u16string longTag =
        u"<color=" + std::u16string(RichTextMarkup::MAX_TAG_UNITS, u'f') + u">x</color>";
    markup.Parse(longTag, true);
    EXPECT_EQ(markup.Units().front(), Unit::Text);
}

}  // namespace
}  // namespace engine::test
