#include "package/PkgInfoText.h"

#include <charconv>

#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace package {

namespace {

template <typename T>
T ParseNumber(std::string_view text, std::string_view what) {
    std::string_view digits = engine::TrimAsciiWhitespace(text);
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    T value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        throw engine::FormatError(std::string(what) + ": '" + std::string(text) +
                                  "' is not a decimal integer");
    }
    return value;
}

}  // namespace

std::int32_t ParseInt32(std::string_view text, std::string_view what) {
    return ParseNumber<std::int32_t>(text, what);
}

std::string PackageNameOfLine(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        throw engine::FormatError("package line '" + std::string(line) +
                                  "' has no blank between name and size");
    }
    std::string_view name = line.substr(0, blank);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string PkgInfoText::Format() const {
    std::string text = std::to_string(count) + "\n" + std::to_string(version) + "\n" +
                       std::to_string(third) + "\n";
    for (const PkgInfoPackage& package : packages) {
        text += package.fileName + " " + std::to_string(package.size) + "\n";
    }
    return text;
}

PkgInfoText PkgInfoText::Parse(std::string_view text) {
    const std::vector<std::string> lines = engine::SplitLines(text);
    if (lines.size() < 3) {
        throw engine::FormatError("pkgInfo.txt needs at least three lines, it has " +
                                  std::to_string(lines.size()));
    }
    PkgInfoText info;
    info.count = ParseInt32(lines[0], "line 1 (package count)");
    info.version = ParseInt32(lines[1], "line 2 (package version)");
    info.third = ParseInt32(lines[2], "line 3");
    if (info.count < 0 || lines.size() - 3 != static_cast<std::size_t>(info.count)) {
        throw engine::FormatError("pkgInfo.txt announces " + std::to_string(info.count) +
                                  " packages and lists " + std::to_string(lines.size() - 3));
    }
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) {
            throw engine::FormatError("line " + std::to_string(i + 1) + " '" + line +
                                      "' is not a package name, a blank and a size");
        }
        PkgInfoPackage package;
        package.fileName = line.substr(0, blank);
        package.size = ParseNumber<std::int32_t>(std::string_view(line).substr(blank + 1),
                                                 "line " + std::to_string(i + 1) + " size");
        if (package.size < 0) {
            throw engine::FormatError("line " + std::to_string(i + 1) + ": negative size");
        }
        info.packages.push_back(std::move(package));
    }
    return info;
}

}  // namespace package
