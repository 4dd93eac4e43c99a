// RichTextMarkup: reads the rich-text markup of a label's text, for the text generator
// (and for widgets that need to know which characters are markup).
//
// The text is taken as UTF-16 code units, and every unit is classified: drawn text,
// markup (part of a tag, drawn as nothing), or the first unit of a `quad` tag (drawn as
// a placeholder quad; the tag's other units are markup). The tags:
//
//   <b> ... </b>                  bold
//   <i> ... </i>                  italic
//   <size=N> ... </size>          font size N (1 to 1000, before the canvas scale)
//   <color=C> ... </color>        colour C: "#rrggbb", "#rrggbbaa", the same without the
//                                 "#", or a name (red, green, blue, white, black, yellow,
//                                 cyan, magenta, grey/gray, orange, purple, brown, lime,
//                                 navy, teal, silver, maroon, olive, aqua, fuchsia,
//                                 darkblue, lightblue)
//   <material=M> ... </material>  material index M (0 to 65535); any other value (such as
//                                 the "u" or "u#rrggbb" of underlined spans) is markup too,
//                                 with index 0
//   <quad ATTRS>  or  <quad ATTRS/>   an inline placeholder; ATTRS are name=value pairs,
//                                 separated by spaces or commas, names in any case:
//                                 size (the quad's height, default the size in effect),
//                                 width and height (the uv rectangle's size, default 1;
//                                 the quad is size x width / height wide), x and y (the uv
//                                 rectangle's corner, default 0), material (an index)
//
// Tag names are matched in any case; a value may be quoted ("..." or '...'). A closing
// tag counts only when it closes the innermost open tag of its name; an opening tag only
// when it is closed. Anything else that looks like a tag — unknown names, bad values,
// a closing tag that does not match, an opening tag never closed — is shown as text. With
// rich text off every unit is text.
//
// Plain data; frame thread (the parser keeps its buffers between uses).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"

namespace engine {

class RichTextMarkup {
public:
    // The longest text of one tag, in units; a longer one is text.
    static constexpr std::size_t MAX_TAG_UNITS = 512;
    static constexpr int MAX_SIZE = 1000;

    enum class Unit : std::uint8_t {
        Text = 0,    // drawn
        Markup = 1,  // part of a tag: draws nothing
        Quad = 2,    // the first unit of a quad tag: the placeholder
    };

    // The formatting in effect for a unit.
    struct Style {
        int size = 0;  // 0: the base size
        bool bold = false;
        bool italic = false;
        bool hasColor = false;
        Color32 color;
        int material = 0;

        bool operator==(const Style&) const = default;
    };

    struct Quad {
        int unit = 0;       // index of its first unit
        float size = 0.0f;  // 0: the size in effect
        float x = 0.0f;
        float y = 0.0f;
        float width = 1.0f;
        float height = 1.0f;
        int material = 0;
    };

    // Classifies every unit of `text`.
    void Parse(std::u16string_view text, bool richText);

    const std::vector<Unit>& Units() const { return m_units; }
    // Per unit, the index of its style in Styles() (0 is the base style).
    const std::vector<std::uint32_t>& StyleOf() const { return m_styleOf; }
    const std::vector<Style>& Styles() const { return m_styles; }
    // The quad tags, in text order.
    const std::vector<Quad>& Quads() const { return m_quads; }

    // A colour value as <color=...> takes it, or nothing.
    static std::optional<Color32> ParseColor(std::u16string_view value);

private:
    enum class Kind : std::uint8_t { Bold, Italic, Size, Color, Material, Quad };
    struct Tag {
        std::size_t start = 0;
        std::size_t end = 0;  // one past the '>'
        Kind kind = Kind::Bold;
        bool closing = false;
        bool valid = false;
        int number = 0;  // size or material
        Color32 color;
        Quad quad;
    };

    // The tag in text[start, end) ('<' to '>'), or nothing.
    static std::optional<Tag> ReadTag(std::u16string_view text, std::size_t start, std::size_t end);

    std::vector<Unit> m_units;
    std::vector<std::uint32_t> m_styleOf;
    std::vector<Style> m_styles;
    std::vector<Quad> m_quads;
    std::vector<Tag> m_tags;
    std::vector<std::size_t> m_open;
};

}  // namespace engine
