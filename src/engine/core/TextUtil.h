// Text helpers shared by the engine and the shell: case, trimming, replacing, UTF-8, and
// the rule for relative paths that may be joined under one of the program's own
// directories. Each name says exactly what the function does; nothing here allocates
// unless it answers a new string. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// ASCII letters lowered; other bytes (UTF-8 included) kept.
std::string AsciiLower(std::string_view text);

// Whether the two texts are equal when ASCII letters are compared without case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

inline bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// `text` without the Unicode white space at both ends (the ASCII controls 9 to 13, the
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000), for UTF-8 text: what a text field's own trimming removes.
std::string_view TrimUnicodeWhitespace(std::string_view text);

// `text` without the ASCII white space at both ends (space, tab, CR, LF, VT, FF): what
// number parsing and protocol headers allow around a value.
std::string_view TrimAsciiWhitespace(std::string_view text);

// `text` with every occurrence of `from` replaced by `to`, left to right, without
// rescanning what was inserted. An empty `from` changes nothing.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// Length of the well-formed UTF-8 sequence that starts at `text[at]` (1 to 4), or 0
// when none does there: a stray continuation byte, a cut-off sequence, an overlong
// form, a surrogate or a value above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Whether all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// `text` as UTF-16 code units (characters above U+FFFF as surrogate pairs), appended to
// `out` after clearing it. Each byte that starts no well-formed sequence becomes one
// U+FFFD, so the result never holds a lone surrogate.
void Utf8ToUtf16(std::string_view text, std::u16string& out);
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 code units as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The longest path, and the longest single segment, that the path rule below accepts.
inline constexpr std::size_t MAX_RELATIVE_PATH_BYTES = 4096;
inline constexpr std::size_t MAX_PATH_SEGMENT_BYTES = 255;

// Why `path` may not name a file below a directory it is joined to, or the empty text
// when it may. Refused: the empty path; paths longer than the limits above; a NUL byte;
// text that is not UTF-8; an absolute path (a leading "/" or "\", or a drive letter such
// as "C:"); an empty, "." or ".." segment ("/" and "\" both separate segments); a path
// that ends in a separator. Every name taken from outside input (archive entries, update
// lists, script bundle lists, asset paths) goes through this one rule.
std::string CheckRelativePath(std::string_view path);

inline bool IsSafeRelativePath(std::string_view path) {
    return CheckRelativePath(path).empty();
}

}  // namespace engine
