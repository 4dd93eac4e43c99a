#include "update/AppConfigText.h"

#include <set>

#include "config/NumberText.h"
#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace update {

namespace {

std::string Shown(std::string_view text) {
    constexpr std::size_t MAX = 80;
    return text.size() <= MAX ? std::string(text) : std::string(text.substr(0, MAX)) + "...";
}

std::vector<std::string_view> SplitAtBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', begin);
        if (blank == std::string_view::npos) {
            fields.push_back(line.substr(begin));
            return fields;
        }
        fields.push_back(line.substr(begin, blank - begin));
        begin = blank + 1;
    }
}

bool IsHexMd5(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<AppPiece> AppConfigText::Parse(std::string_view text, const std::string& what,
                                           const std::string& reservedName) {
    if (!engine::IsValidUtf8(text)) {
        throw engine::FormatError(what + ": not UTF-8 text");
    }
    std::vector<AppPiece> pieces;
    std::set<std::string, std::less<>> names;
    std::size_t begin = 0;
    std::size_t number = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::vector<std::string_view> fields = SplitAtBlanks(line);
        if (fields.size() != 3) {
            continue;
        }
        const std::string where = what + " line " + std::to_string(number);
        const std::string_view name = fields[0];
        const std::string problem = engine::CheckRelativePath(name);
        if (!problem.empty()) {
            throw engine::FormatError(where + ": the piece name \"" + Shown(name) +
                                      "\" is refused: " + problem);
        }
        if (name.find_first_of("/\\") != std::string_view::npos) {
            throw engine::FormatError(where + ": the piece name \"" + Shown(name) +
                                      "\" is not a plain file name");
        }
        if (name == reservedName) {
            throw engine::FormatError(where + ": a piece may not be named " + reservedName);
        }
        if (!names.emplace(name).second) {
            throw engine::FormatError(where + ": the piece " + std::string(name) +
                                      " is listed twice");
        }
        if (!IsHexMd5(fields[1])) {
            throw engine::FormatError(where + ": the MD5 \"" + Shown(fields[1]) + "\" of " +
                                      std::string(name) + " is not 32 hexadecimal digits");
        }
        AppPiece piece;
        piece.name = std::string(name);
        piece.md5 = engine::AsciiLower(fields[1]);
        const auto size = config::NumberText::ParseInt64(fields[2]);
        piece.size = size && *size >= 0 ? *size : 0;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::string AppConfigText::Format(const std::vector<AppPiece>& pieces) {
    std::string text;
    for (const AppPiece& piece : pieces) {
        text += piece.name + " " + piece.md5 + " " + std::to_string(piece.size) + "\n";
    }
    return text;
}

}  // namespace update
