#include "engine/core/TextUtil.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The Unicode white-space code point at the front of `s` (its length), or 0.
std::size_t LeadingSpaceLength(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    const auto c0 = static_cast<unsigned char>(s[0]);
    if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) {
        return 1;
    }
    if (c0 == 0xC2 && s.size() >= 2) {
        const auto c1 = static_cast<unsigned char>(s[1]);
        return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    }
    if (s.size() >= 3) {
        const auto c1 = static_cast<unsigned char>(s[1]);
        const auto c2 = static_cast<unsigned char>(s[2]);
        if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) {
            return 3;  // U+1680
        }
        if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
            return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
        }
        if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) {
            return 3;  // U+205F
        }
        if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) {
            return 3;  // U+3000
        }
    }
    return 0;
}

// The code point of the well-formed sequence of `length` bytes at `text[at]`.
char32_t DecodeSequence(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3:
            return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) |
                   (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
                   (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

std::string HexDigits(std::uint32_t value, int minimumDigits) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    while (value != 0 || static_cast<int>(out.size()) < minimumDigits) {
        out.insert(out.begin(), DIGITS[value & 0xF]);
        value >>= 4;
    }
    return out;
}

// Where the last code point of a non-empty `s` starts.
std::size_t LastCodePointStart(std::string_view s) {
    std::size_t i = s.size() - 1;
    while (i > 0 && IsContinuation(static_cast<unsigned char>(s[i]))) {
        --i;
    }
    return i;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimUnicodeWhitespace(std::string_view text) {
    while (std::size_t n = LeadingSpaceLength(text)) {
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t start = LastCodePointStart(text);
        if (LeadingSpaceLength(text.substr(start)) != text.size() - start) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string_view TrimAsciiWhitespace(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return text;
    }
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    const std::size_t left = text.size() - at;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return left >= 2 && IsContinuation(byte(1)) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !IsContinuation(byte(1)) || !IsContinuation(byte(2))) {
            return 0;
        }
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) {
            return 0;  // overlong, or a surrogate
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !IsContinuation(byte(1)) || !IsContinuation(byte(2)) ||
            !IsContinuation(byte(3))) {
            return 0;
        }
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) {
            return 0;  // overlong, or beyond U+10FFFF
        }
        return 4;
    }
    return 0;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        char32_t cp = length == 0 ? char32_t{0xFFFD} : DecodeSequence(text, i, length);
        i += length == 0 ? 1 : length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8ToUtf16(text, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        begin = end + 1;
    }
    return lines;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsControlCodePoint(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\x" + HexDigits(static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        const char32_t c = DecodeSequence(text, i, length);
        if (!IsControlCodePoint(c)) {
            out.append(text.substr(i, length));
        } else if (c < 0x80) {
            out += "\\x" + HexDigits(c, 2);
        } else {
            out += "\\u{" + HexDigits(c, 4) + "}";
        }
        i += length;
    }
    return out;
}

// The first index from `from` on at which `a` and `b` (both at least `n` long) differ, or
// `n`; eight bytes per step, since deep paths share long prefixes.
std::size_t FirstDifference(const char* a, const char* b, std::size_t n, std::size_t from) {
    std::size_t i = from;
    while (i + 8 <= n) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            break;
        }
        i += 8;
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

int CompareTreePaths(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (;;) {
        i = FirstDifference(a.data(), b.data(), common, i);
        if (i == common) {
            return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
        }
        const bool sa = IsSeparator(a[i]);
        const bool sb = IsSeparator(b[i]);
        if (sa != sb) {
            return sa ? -1 : 1;
        }
        if (!sa) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        }
        ++i;  // "/" against "\": the same separator
    }
}

TreeRelation RelateTreePaths(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) {
        return TreeRelation::Unrelated;
    }
    for (std::size_t i = FirstDifference(a.data(), b.data(), a.size(), 0); i < a.size();
         i = FirstDifference(a.data(), b.data(), a.size(), i + 1)) {
        if (!IsSeparator(a[i]) || !IsSeparator(b[i])) {
            return TreeRelation::Unrelated;
        }
    }
    if (a.size() == b.size()) {
        return TreeRelation::Same;
    }
    return IsSeparator(b[a.size()]) ? TreeRelation::Ancestor : TreeRelation::Unrelated;
}

std::string CheckRelativePath(std::string_view path) {
    if (path.empty()) {
        return "empty path";
    }
    if (path.size() > MAX_RELATIVE_PATH_BYTES) {
        return "path longer than " + std::to_string(MAX_RELATIVE_PATH_BYTES) + " bytes";
    }
    if (path.find('\0') != std::string_view::npos) {
        return "path holds a NUL byte";
    }
    if (!IsValidUtf8(path)) {
        return "path is not valid UTF-8";
    }
    for (std::size_t i = 0; i < path.size();) {
        const auto lead = static_cast<unsigned char>(path[i]);
        const std::size_t length = lead < 0x80 ? 1 : Utf8SequenceLength(path, i);
        const char32_t c = length == 1 ? lead : DecodeSequence(path, i, length);
        if ((c < 0x20 || c >= 0x7F) && IsControlCodePoint(c)) {
            return "path holds the control character U+" + HexDigits(c, 4);
        }
        i += length;
    }
    if (IsSeparator(path.front())) {
        return "absolute path";
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return "absolute path (drive letter)";
    }
    if (IsSeparator(path.back())) {
        return "path ends in a separator";
    }
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = begin;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        const std::string_view segment = path.substr(begin, end - begin);
        if (segment.empty()) {
            return "empty path segment";
        }
        if (segment == "..") {
            return "'..' segment";
        }
        if (segment == ".") {
            return "'.' segment";
        }
        if (segment.size() > MAX_PATH_SEGMENT_BYTES) {
            return "path segment longer than " + std::to_string(MAX_PATH_SEGMENT_BYTES) + " bytes";
        }
        begin = end + 1;
    }
    return {};
}

}  // namespace engine
