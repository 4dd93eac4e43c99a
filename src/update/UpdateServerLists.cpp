#include "update/UpdateServerLists.h"

#include <set>

#include "config/NumberText.h"
#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace update {

namespace {

constexpr std::int64_t MAX_PACKAGE_SIZE = 0x7fffffff;

std::string Shown(std::string_view text) {
    constexpr std::size_t MAX = 80;
    return text.size() <= MAX ? std::string(text) : std::string(text.substr(0, MAX)) + "...";
}

std::int32_t Integer(std::string_view line, std::size_t number, const std::string& what) {
    const auto value = config::NumberText::ParseInt32(line);
    if (!value) {
        throw engine::FormatError(what + ": line " + std::to_string(number) + " (\"" + Shown(line) +
                                  "\") is not a decimal integer");
    }
    return *value;
}

}  // namespace

ServerPackageList ServerPackageList::Parse(std::string_view text, const std::string& what,
                                           const std::string& packageSuffix) {
    if (!engine::IsValidUtf8(text) || text.find('\0') != std::string_view::npos) {
        throw engine::FormatError(what + ": not UTF-8 text");
    }
    const std::vector<std::string> lines = engine::SplitLines(text);
    if (lines.size() < 3) {
        throw engine::FormatError(what + ": " + std::to_string(lines.size()) +
                                  " lines, at least 3 expected");
    }
    ServerPackageList list;
    list.count = Integer(lines[0], 1, what);
    list.version = Integer(lines[1], 2, what);
    list.third = Integer(lines[2], 3, what);
    if (list.count < 0) {
        throw engine::FormatError(what + ": a negative package count (" +
                                  std::to_string(list.count) + ")");
    }
    if (lines.size() - 3 < static_cast<std::size_t>(list.count)) {
        throw engine::FormatError(what + ": " + std::to_string(list.count) +
                                  " packages announced, " + std::to_string(lines.size() - 3) +
                                  " listed");
    }
    std::set<std::string, std::less<>> names;
    for (std::int32_t i = 0; i < list.count; ++i) {
        const std::size_t number = 4 + static_cast<std::size_t>(i);
        const std::string_view line = engine::TrimAsciiWhitespace(lines[3 + i]);
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            throw engine::FormatError(what + ": line " + std::to_string(number) + " (\"" +
                                      Shown(line) + "\") is not a package name and a size");
        }
        const std::string_view name = line.substr(0, blank);
        const std::string_view sizeText = line.substr(blank + 1);
        const std::string pathProblem = engine::CheckRelativePath(name);
        if (!pathProblem.empty()) {
            throw engine::FormatError(what + ": the package name \"" + Shown(name) +
                                      "\" is refused: " + pathProblem);
        }
        if (name.find_first_of("/\\") != std::string_view::npos ||
            !engine::EndsWith(name, packageSuffix) || name.size() == packageSuffix.size()) {
            throw engine::FormatError(what + ": the package name \"" + Shown(name) +
                                      "\" is not a plain file name ending in " + packageSuffix);
        }
        const auto size = config::NumberText::ParseInt64(sizeText);
        if (!size || *size < 0 || *size > MAX_PACKAGE_SIZE) {
            throw engine::FormatError(what + ": the size \"" + Shown(sizeText) + "\" of " +
                                      std::string(name) + " is not a number of bytes");
        }
        if (!names.emplace(name).second) {
            throw engine::FormatError(what + ": the package " + std::string(name) +
                                      " is listed twice");
        }
        list.packages.push_back({std::string(name), *size});
    }
    list.text = std::string(text);
    return list;
}

void CheckServerUpdateList(const UG_FileDataMap& list, const std::string& what) {
    for (const auto& [name, record] : list) {
        const std::string problem = engine::CheckRelativePath(name);
        if (!problem.empty()) {
            throw engine::FormatError(what + ": the BundleName \"" + Shown(name) +
                                      "\" is refused: " + problem);
        }
        if (record == nullptr || record->hash.empty()) {
            throw engine::FormatError(what + ": the entry \"" + Shown(name) + "\" has no Hash");
        }
    }
}

void CheckVersionPath(std::string_view versionPath, const std::string& what) {
    const std::string problem = engine::CheckRelativePath(versionPath);
    if (!problem.empty()) {
        throw engine::FormatError(what + ": the version path \"" + Shown(versionPath) +
                                  "\" is refused: " + problem);
    }
}

}  // namespace update
