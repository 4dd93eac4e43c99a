// UpdateServerLists: the checks the update manager applies to what an update server sends
// before any of it is used: the package list of a package version (pkgInfo.txt), the update
// list of a resource version (UpdateFile.xml, read by UG_Tools::ReadUpdateData), and the
// version paths of the server's VersionDiff section.
//
// Every name the server gives is joined into a save path below the persistent directory,
// so each one goes through engine::CheckRelativePath (and package names must in addition
// be plain file names with the package suffix, because the extraction pipeline finds a
// package by its name alone). A list that fails a check raises engine::FormatError with a
// text that names the list, the line or entry and the reason; nothing has been stored then.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/UG_FileData.h"

namespace update {

// One package of a package list.
struct ServerPackage {
    std::string name;  // a plain file name ending in the package suffix
    std::int64_t size = 0;
};

// A package list as the update flow reads it: line 1 the package count, line 2 the package
// version, line 3 an integer nothing uses, then one line per package (name, a blank, its
// size in bytes). Lines end in LF; a CR before it and blanks around a package line are
// dropped.
struct ServerPackageList {
    std::int32_t count = 0;
    std::int32_t version = 0;
    std::int32_t third = 0;
    std::vector<ServerPackage> packages;
    // The text exactly as the server sent it (saved beside the packages for extraction).
    std::string text;

    // Parses `text` (named `what` in errors). Refused: a text that is not UTF-8 or holds
    // a NUL byte, fewer than three lines, a first three lines that are not decimal 32-bit
    // integers, a negative count, fewer package lines than the count, a package line that
    // is not "name size", a name that is not a safe plain file name ending in
    // `packageSuffix`, a size that is not a decimal number from 0 to 2^31 - 1, and a
    // name listed twice. Lines after the counted ones are ignored, as the flow reads
    // only `count` of them.
    static ServerPackageList Parse(std::string_view text, const std::string& what,
                                   const std::string& packageSuffix);
};

// Checks a server's update list: every entry needs a hash (the local record keeps it) and
// a name that is a safe relative path (ReadUpdateData has refused unsafe names already;
// checked again so that a list made any other way is held to the same rule).
// FormatError naming `what` and the entry otherwise.
void CheckServerUpdateList(const UG_FileDataMap& list, const std::string& what);

// Checks a version path taken from the server's VersionDiff section (the directory part
// of an other-assets path included): a safe relative path. FormatError otherwise.
void CheckVersionPath(std::string_view versionPath, const std::string& what);

}  // namespace update
