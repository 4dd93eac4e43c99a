// Text helpers shared by the engine and the shell: case, trimming, replacing, UTF-8, and
// the rule for relative paths that may be joined under one of the program's own
// directories. Each name says exactly what the function does; nothing here allocates
// unless it answers a new string. Pure functions: any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF; surrogates are the
// caller's business).
void AppendUtf8(std::string& out, char32_t cp);

// The lines of a text: split at LF, a CR before each LF dropped, and no empty last line
// for a text that ends in LF.
std::vector<std::string> SplitLines(std::string_view text);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(char c);
// Whether a terminal or a log reader would act on the code point `c` instead of showing
// it: the C0 controls, DEL, the C1 controls, the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and
// the line and paragraph separators U+2028 and U+2029.
bool IsControlCodePoint(char32_t c);

// `text` as it may go into a log line or onto a terminal: every code point above written
// as "\x1B" (below U+0080) or "\u{202E}", every byte that is not part of well-formed UTF-8
// as "\xFF", everything else as it is. For names taken from outside input, which may have
// been refused for holding exactly such characters.
std::string PrintableText(std::string_view text);

// The longest path, and the longest single segment, that the path rule below accepts.
inline constexpr std::size_t MAX_RELATIVE_PATH_BYTES = 4096;
inline constexpr std::size_t MAX_PATH_SEGMENT_BYTES = 255;

// Why `path` may not name a file below a directory it is joined to, or the empty text
// when it may. Refused: the empty path; paths longer than the limits above; a NUL byte;
// text that is not UTF-8; a control character (IsControlCodePoint: newlines, terminal
// escapes, bidirectional overrides, which would forge or garble the lines that print the
// name); an absolute path (a leading "/" or "\", or a drive letter such
// as "C:"); an empty, "." or ".." segment ("/" and "\" both separate segments); a path
// that ends in a separator. Every name taken from outside input (archive entries, update
// lists, script bundle lists, asset paths) goes through this one rule.
std::string CheckRelativePath(std::string_view path);

inline bool IsSafeRelativePath(std::string_view path) {
    return CheckRelativePath(path).empty();
}

// One name of a tree about to be written: a file or a directory, by its relative path
// ("/" and "\" both separate segments, as CheckRelativePath reads them).
struct TreeName {
    std::string_view path;
    bool directory = false;
};

// How two names of a tree relate, with "/" and "\" read as the same separator.
enum class TreeRelation {
    Unrelated,
    Same,      // the same path
    Ancestor,  // the first is a directory the second lies below: "a" and "a\b/c"
};
TreeRelation RelateTreePaths(std::string_view a, std::string_view b);

// Orders paths so that every path comes right before the paths below it: byte order,
// with both separators equal and before every other byte. Answers <0, 0 or >0.
int CompareTreePaths(std::string_view a, std::string_view b);

// The first two of `count` names (nameOf(i) gives name i) that cannot both be written to
// one tree: the same path twice (unless both are directories), or a file that another
// name needs as its directory ("a" and "a/b", "a\b" and "a/b/c"). Answers their indices
// (in either order) or nothing. Sorts an index per name: O(n log n) time and four bytes of
// memory per name, whatever the paths hold.
template <typename NameOf>
std::optional<std::pair<std::size_t, std::size_t>> FindTreeClash(std::size_t count, NameOf nameOf) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return CompareTreePaths(TreeName(nameOf(x)).path, TreeName(nameOf(y)).path) < 0;
    });
    for (std::size_t k = 1; k < order.size(); ++k) {
        const TreeName a = nameOf(order[k - 1]);
        const TreeName b = nameOf(order[k]);
        const TreeRelation relation = RelateTreePaths(a.path, b.path);
        if ((relation == TreeRelation::Same && !(a.directory && b.directory)) ||
            (relation == TreeRelation::Ancestor && !a.directory)) {
            return std::make_pair(std::size_t{order[k - 1]}, std::size_t{order[k]});
        }
    }
    return std::nullopt;
}

}  // namespace engine
