// PkgInfoText: reading and writing `pkgInfo.txt`, the package list that ships with the
// installer and with every package update.
//
// Line 1 is the number of packages, line 2 the package version, line 3 an integer that
// only has to parse, and every later line names one package: its file name, a blank and
// its size in bytes. Lines end in LF; a CR before the LF is ignored. The extraction
// pipeline reads the lines itself (engine::SplitLines, ParseInt32, PackageNameOfLine); the build
// tooling writes whole files (Format) and checks them (Parse). Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace package {

// A decimal 32-bit integer with optional blanks around it and an optional sign.
// engine::FormatError naming `what` otherwise.
std::int32_t ParseInt32(std::string_view text, std::string_view what);

// The package of a package line: the text before the first blank, without directory and
// extension ("sub/brannic0.pkg 1234" gives "brannic0"). engine::FormatError for a line
// without a blank.
std::string PackageNameOfLine(std::string_view line);

struct PkgInfoPackage {
    std::string fileName;   // "brannic0.pkg"
    std::int64_t size = 0;  // bytes; at most 2^31 - 1
};

struct PkgInfoText {
    std::int32_t count = 0;
    std::int32_t version = 0;
    std::int32_t third = 0;
    std::vector<PkgInfoPackage> packages;

    // The file's text: the three numbers and one line per package, each ending in LF.
    std::string Format() const;
    // Reads a whole file strictly: three integer lines, then exactly `count` package
    // lines of a name and a decimal size; anything else raises engine::FormatError.
    static PkgInfoText Parse(std::string_view text);
};

}  // namespace package
