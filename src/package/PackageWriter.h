// PackageWriter: builds the `.pkg` packages that the extraction pipeline reads, for the
// build tooling (`brannic-pack pkg make`) and for tests.
//
// A package is a 7z archive holding one UPK archive of a resource folder, named after the
// package: `brannic0.pkg` holds `brannic0.upk` at its root. Write7z writes any set of
// files into a 7z archive (LZMA by default, the method the shell's packages use);
// MakePackage packs a folder with UG_UPKFolder and wraps the result. Both write under a
// temporary name and rename at the end, so a failure leaves no output and an earlier one
// intact. Any thread; errors raise engine::IOError or engine::ArgumentError.
//
// Lives in brannic_package_tools, a library the shell itself does not link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace package {

struct SevenZipFile {
    std::string archivePath;  // name inside the archive, "/"-separated
    std::string sourcePath;   // file to read
};

struct SevenZipOptions {
    // libarchive's 7zip "compression" option: "lzma1", "lzma2", "store", ...
    std::string compression = "lzma1";
    // 0 to 9.
    int level = 6;
};

void Write7z(const std::string& outPath, const std::vector<SevenZipFile>& files,
             const SevenZipOptions& options = {});

// The UPK name a package holds: the package's file name without directory and extension,
// followed by ".upk".
std::string UpkNameForPackage(const std::string& packagePath);

// Packs `folder` (UG_UPKFolder::PackFolder rules for the archive paths) into a UPK
// named for `outPath` and writes the package `outPath`. The intermediate UPK is removed.
void MakePackage(const std::string& folder, const std::string& outPath,
                 const SevenZipOptions& options = {});
// The same for the files `fileList` only (full names below `folder`, in list order; an
// empty list packs the whole folder), so that one tree can be split into packages.
void MakePackage(const std::string& folder, const std::vector<std::string>& fileList,
                 const std::string& outPath, const SevenZipOptions& options = {});

}  // namespace package
