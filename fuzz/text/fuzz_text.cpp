// Fuzzes the rich-text markup reader and the text generator with a label's text: the
// first byte picks the settings (wrapping, truncation, best fit, rich text, alignment,
// size), the rest is the text, UTF-8 or not. Whatever the text, the markup must classify
// every unit with tags that run from '<' to '>', and the generator must give four
// vertices per unit up to its cut (all of them without truncation), degenerate quads for
// markup, finite positions, and whole lines up to the cut.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/TextUtil.h"
#include "engine/ui/Font.h"
#include "engine/ui/RichTextMarkup.h"
#include "engine/ui/TextGenerator.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "text check failed: %s\n", what);
    std::abort();
}

// A fresh font for every input (the faces are shared), so that one input's glyphs do not
// fill the atlas for the next.
std::shared_ptr<engine::Font> NewFont() {
    // A closed chain: no search through every installed font per odd character.
    engine::Font::SetSearchInstalledFontsForMissingCharacters(false);
    return engine::Font::CreateDynamicFontFromOSFont(engine::Font::DefaultFallbackNames(), 16);
}

void CheckMarkup(const std::u16string& text, const engine::RichTextMarkup& markup) {
    using Unit = engine::RichTextMarkup::Unit;
    const auto& units = markup.Units();
    if (units.size() != text.size() || markup.StyleOf().size() != text.size()) {
        Fail("a unit without a class");
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (markup.StyleOf()[i] >= markup.Styles().size()) {
            Fail("a style index out of range");
        }
        const bool startsTag = units[i] != Unit::Text && (i == 0 || units[i - 1] == Unit::Text);
        if (startsTag && text[i] != u'<') {
            Fail("a tag that does not start with '<'");
        }
        const bool endsTag =
            units[i] != Unit::Text && (i + 1 == units.size() || units[i + 1] == Unit::Text);
        if (endsTag && text[i] != u'>') {
            Fail("a tag that does not end with '>'");
        }
        if (units[i] == Unit::Quad && text[i] != u'<') {
            Fail("a placeholder that is not a tag's first unit");
        }
    }
    for (const auto& quad : markup.Quads()) {
        if (quad.unit < 0 || static_cast<std::size_t>(quad.unit) >= units.size() ||
            units[static_cast<std::size_t>(quad.unit)] != Unit::Quad) {
            Fail("a quad record without its placeholder");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    const std::uint8_t pick = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::u16string units = engine::Utf8ToUtf16(text);

    engine::RichTextMarkup markup;
    markup.Parse(units, (pick & 1) != 0);
    CheckMarkup(units, markup);

    engine::TextGenerationSettings s;
    s.font = NewFont();
    s.richText = (pick & 1) != 0;
    s.horizontalOverflow =
        (pick & 2) != 0 ? engine::HorizontalWrapMode::Wrap : engine::HorizontalWrapMode::Overflow;
    s.verticalOverflow =
        (pick & 4) != 0 ? engine::VerticalWrapMode::Truncate : engine::VerticalWrapMode::Overflow;
    s.resizeTextForBestFit = (pick & 8) != 0;
    s.resizeTextMinSize = 6;
    s.resizeTextMaxSize = 30;
    s.textAnchor = static_cast<engine::TextAnchor>((pick >> 4) % 9);
    s.fontSize = 8 + (pick >> 4);
    s.lineSpacing = (pick & 0x80) != 0 ? 1.5f : 1.0f;
    s.generationExtents = {120.0f, 60.0f};
    s.pivot = {0.5f, 0.5f};

    engine::TextGenerator generator;
    generator.Populate(text, s);
    const auto& verts = generator.Verts();
    const int visible = generator.CharacterCountVisible();
    if (verts.size() % 4 != 0 || verts.size() != static_cast<std::size_t>(visible) * 4) {
        Fail("not four vertices per laid-out unit");
    }
    if (s.verticalOverflow == engine::VerticalWrapMode::Overflow &&
        verts.size() != units.size() * 4) {
        Fail("units without quads although nothing was cut");
    }
    // Truncation keeps whole lines: every laid-out unit has its character record, and
    // the cut comes after the last line's start (only the empty line after a final line
    // break starts at the end).
    if (generator.CharacterCount() != visible) {
        Fail("character records and laid-out units differ");
    }
    if (!generator.Lines().empty()) {
        const int last = generator.Lines().back().startCharIdx;
        if (last > visible || (last == visible && visible != static_cast<int>(units.size()))) {
            Fail("a line after the cut");
        }
    }
    const auto& generatedMarkup = generator.Markup();
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const auto& p = verts[i].position;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            Fail("a position that is not finite");
        }
        const std::size_t unit = i / 4;
        if (generatedMarkup.Units()[unit] == engine::RichTextMarkup::Unit::Markup &&
            (p.x != verts[unit * 4].position.x || p.y != verts[unit * 4].position.y)) {
            Fail("a markup unit with a quad that is not degenerate");
        }
    }
    return 0;
}
