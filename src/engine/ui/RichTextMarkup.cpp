#include "engine/ui/RichTextMarkup.h"

#include <charconv>
#include <cmath>
#include <string>

namespace engine {

namespace {

struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};

constexpr NamedColor NAMED_COLORS[] = {
    {"aqua", 0x00FFFF},    {"black", 0x000000},    {"blue", 0x0000FF},      {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},    {"darkblue", 0x00008B}, {"fuchsia", 0xFF00FF},   {"green", 0x008000},
    {"grey", 0x808080},    {"gray", 0x808080},     {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},
    {"magenta", 0xFF00FF}, {"maroon", 0x800000},   {"navy", 0x000080},      {"olive", 0x808000},
    {"orange", 0xFFA500},  {"purple", 0x800080},   {"red", 0xFF0000},       {"silver", 0xC0C0C0},
    {"teal", 0x008080},    {"white", 0xFFFFFF},    {"yellow", 0xFFFF00},
};

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualsAscii(std::u16string_view text, std::string_view ascii) {
    if (text.size() != ascii.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != static_cast<char16_t>(ascii[i])) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A value without its quotes (matching ones only).
std::u16string_view Unquote(std::u16string_view s) {
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

std::optional<float> Number(std::u16string_view s) {
    s = Unquote(s);
    if (s.empty() || s.size() > 32) {
        return std::nullopt;
    }
    std::string ascii;
    for (char16_t c : s) {
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+')) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c));
    }
    const char* begin = ascii.data() + (ascii.front() == '+' ? 1 : 0);
    float value = 0.0f;
    auto [end, ec] = std::from_chars(begin, ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> WholeNumber(std::u16string_view s, int lo, int hi) {
    auto value = Number(s);
    if (!value || std::trunc(*value) != *value || *value < static_cast<float>(lo) ||
        *value > static_cast<float>(hi)) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    c = Lower(c);
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

}  // namespace

std::optional<Color32> RichTextMarkup::ParseColor(std::u16string_view value) {
    value = Unquote(value);
    std::u16string_view digits = value;
    if (!digits.empty() && digits.front() == u'#') {
        digits.remove_prefix(1);
    }
    if (digits.size() == 6 || digits.size() == 8) {
        std::uint8_t channel[4] = {0, 0, 0, 255};
        bool ok = true;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = HexDigit(digits[i]);
            const int lo = HexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0) {
                ok = false;
                break;
            }
            channel[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        if (ok) {
            return Color32(channel[0], channel[1], channel[2], channel[3]);
        }
    }
    if (value.empty() || value.front() == u'#') {
        return std::nullopt;
    }
    for (const NamedColor& named : NAMED_COLORS) {
        if (EqualsAscii(value, named.name)) {
            return Color32(static_cast<std::uint8_t>(named.rgb >> 16),
                           static_cast<std::uint8_t>((named.rgb >> 8) & 0xFF),
                           static_cast<std::uint8_t>(named.rgb & 0xFF), 255);
        }
    }
    return std::nullopt;
}

std::optional<RichTextMarkup::Tag> RichTextMarkup::ReadTag(std::u16string_view text,
                                                           std::size_t start, std::size_t end) {
    Tag tag;
    tag.start = start;
    tag.end = end;
    std::u16string_view body = text.substr(start + 1, end - start - 2);
    if (!body.empty() && body.front() == u'/') {
        tag.closing = true;
        const std::u16string_view name = body.substr(1);
        if (EqualsAscii(name, "b")) {
            tag.kind = Kind::Bold;
        } else if (EqualsAscii(name, "i")) {
            tag.kind = Kind::Italic;
        } else if (EqualsAscii(name, "size")) {
            tag.kind = Kind::Size;
        } else if (EqualsAscii(name, "color")) {
            tag.kind = Kind::Color;
        } else if (EqualsAscii(name, "material")) {
            tag.kind = Kind::Material;
        } else {
            return std::nullopt;
        }
        return tag;
    }
    if (EqualsAscii(body, "b")) {
        tag.kind = Kind::Bold;
        return tag;
    }
    if (EqualsAscii(body, "i")) {
        tag.kind = Kind::Italic;
        return tag;
    }
    const std::size_t eq = body.find(u'=');
    const std::u16string_view name = body.substr(0, std::min(eq, body.size()));
    if (eq != std::u16string_view::npos && EqualsAscii(name, "size")) {
        auto size = Number(body.substr(eq + 1));
        if (!size || *size < 1.0f || *size > static_cast<float>(MAX_SIZE)) {
            return std::nullopt;
        }
        tag.kind = Kind::Size;
        tag.number = static_cast<int>(std::lround(*size));
        return tag;
    }
    if (eq != std::u16string_view::npos && EqualsAscii(name, "color")) {
        auto color = ParseColor(body.substr(eq + 1));
        if (!color) {
            return std::nullopt;
        }
        tag.kind = Kind::Color;
        tag.color = *color;
        return tag;
    }
    if (eq != std::u16string_view::npos && EqualsAscii(name, "material")) {
        const std::u16string_view value = Unquote(body.substr(eq + 1));
        if (value.empty()) {
            return std::nullopt;
        }
        tag.kind = Kind::Material;
        tag.number = WholeNumber(value, 0, 65535).value_or(0);
        return tag;
    }
    if (body.size() >= 4 && EqualsAscii(body.substr(0, 4), "quad") &&
        (body.size() == 4 || IsSpace(body[4]) || body[4] == u'/')) {
        tag.kind = Kind::Quad;
        std::u16string_view attrs = Trim(body.substr(4));
        if (!attrs.empty() && attrs.back() == u'/') {
            attrs.remove_suffix(1);
        }
        std::size_t i = 0;
        while (i < attrs.size()) {
            while (i < attrs.size() && (IsSpace(attrs[i]) || attrs[i] == u',')) {
                ++i;
            }
            if (i >= attrs.size()) {
                break;
            }
            std::size_t j = i;
            bool quoted = false;
            while (j < attrs.size() && (quoted || !(IsSpace(attrs[j]) || attrs[j] == u','))) {
                if (attrs[j] == u'"' || attrs[j] == u'\'') {
                    quoted = !quoted;
                }
                ++j;
            }
            const std::u16string_view pair = attrs.substr(i, j - i);
            i = j;
            const std::size_t sep = pair.find(u'=');
            if (sep == std::u16string_view::npos) {
                return std::nullopt;
            }
            const std::u16string_view key = pair.substr(0, sep);
            const std::u16string_view value = pair.substr(sep + 1);
            if (EqualsAscii(key, "material")) {
                auto m = WholeNumber(value, 0, 65535);
                if (!m) {
                    return std::nullopt;
                }
                tag.quad.material = *m;
                continue;
            }
            auto number = Number(value);
            if (!number) {
                return std::nullopt;
            }
            const float v = *number;
            if (EqualsAscii(key, "size")) {
                if (v <= 0.0f || v > static_cast<float>(MAX_SIZE)) {
                    return std::nullopt;
                }
                tag.quad.size = v;
            } else if (EqualsAscii(key, "width") || EqualsAscii(key, "height")) {
                if (v <= 0.0f || v > 1000.0f) {
                    return std::nullopt;
                }
                (EqualsAscii(key, "width") ? tag.quad.width : tag.quad.height) = v;
            } else if (EqualsAscii(key, "x") || EqualsAscii(key, "y")) {
                if (std::fabs(v) > 1000.0f) {
                    return std::nullopt;
                }
                (EqualsAscii(key, "x") ? tag.quad.x : tag.quad.y) = v;
            } else {
                return std::nullopt;
            }
        }
        // A quad's size must stay drawable: no more than MAX_SIZE wide either.
        if (tag.quad.width / tag.quad.height > 100.0f) {
            return std::nullopt;
        }
        return tag;
    }
    return std::nullopt;
}

void RichTextMarkup::Parse(std::u16string_view text, bool richText) {
    m_units.assign(text.size(), Unit::Text);
    m_styleOf.assign(text.size(), 0);
    m_styles.clear();
    m_styles.push_back(Style{});
    m_quads.clear();
    m_tags.clear();
    m_open.clear();
    if (!richText) {
        return;
    }
    // Candidate tags: '<' up to the next '>', unless another '<' comes first.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'<') {
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != u'>' && text[j] != u'<' && j - i < MAX_TAG_UNITS) {
            ++j;
        }
        if (j >= text.size() || text[j] != u'>') {
            i = j - 1;  // the next candidate starts at text[j] at the earliest
            continue;
        }
        if (auto tag = ReadTag(text, i, j + 1)) {
            m_tags.push_back(*tag);
        }
        i = j;
    }
    // Pairing: a closing tag closes the innermost open tag when it has its name.
    for (std::size_t t = 0; t < m_tags.size(); ++t) {
        Tag& tag = m_tags[t];
        if (tag.kind == Kind::Quad) {
            tag.valid = true;
        } else if (!tag.closing) {
            m_open.push_back(t);
        } else if (!m_open.empty() && m_tags[m_open.back()].kind == tag.kind) {
            tag.valid = true;
            m_tags[m_open.back()].valid = true;
            m_open.pop_back();
        }
    }
    // Styles: each valid opening tag starts a style from the one in effect.
    m_open.clear();  // now: the stack of style indices
    m_open.push_back(0);
    std::size_t unit = 0;
    auto fill = [&](std::size_t until) {
        const auto style = static_cast<std::uint32_t>(m_open.back());
        for (; unit < until; ++unit) {
            m_styleOf[unit] = style;
        }
    };
    for (const Tag& tag : m_tags) {
        if (!tag.valid) {
            continue;
        }
        fill(tag.start);
        for (std::size_t k = tag.start; k < tag.end; ++k) {
            m_units[k] = Unit::Markup;
            m_styleOf[k] = static_cast<std::uint32_t>(m_open.back());
        }
        unit = tag.end;
        if (tag.kind == Kind::Quad) {
            m_units[tag.start] = Unit::Quad;
            Quad quad = tag.quad;
            quad.unit = static_cast<int>(tag.start);
            m_quads.push_back(quad);
            continue;
        }
        if (tag.closing) {
            m_open.pop_back();
            continue;
        }
        Style style = m_styles[m_open.back()];
        switch (tag.kind) {
            case Kind::Bold:
                style.bold = true;
                break;
            case Kind::Italic:
                style.italic = true;
                break;
            case Kind::Size:
                style.size = tag.number;
                break;
            case Kind::Color:
                style.hasColor = true;
                style.color = tag.color;
                break;
            case Kind::Material:
                style.material = tag.number;
                break;
            case Kind::Quad:
                break;
        }
        m_styles.push_back(style);
        m_open.push_back(m_styles.size() - 1);
    }
    fill(text.size());
}

}  // namespace engine
