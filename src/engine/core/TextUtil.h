// Small text helpers shared by the engine and the shell: ASCII lower case, replacing
// every occurrence of a text, suffix tests, and the rule for relative paths that may be
// joined under one of the program's own directories.
#pragma once

#include <string>
#include <string_view>

namespace engine {

// ASCII letters lowered; other bytes (UTF-8 included) kept.
inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// `text` with every occurrence of `from` replaced by `to`, left to right, without
// rescanning what was inserted. An empty `from` changes nothing.
inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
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

inline bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A path that stays below the directory it is joined to: not empty, relative, "/" as
// separator, no NUL and no ".." segment.
inline bool IsSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' ||
        path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (path.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace engine
