// InstallerWriter: builds the shipped files of an installer, APP_DIR/StreamingAssets/,
// from a resource tree in one go, for the build tooling (`brannic-pack installer`) and
// tests.
//
// The resource tree is what the extraction pipeline (UG_Compress) leaves in
// <persistent>/brannic/ on the first start: files.txt, the script bundles it lists, and
// any other assets. Its files (those ending in ".meta" excepted, as the packer skips
// them) are split, in byte order of their paths, into `packages` runs of about equal size;
// run i becomes the package brannic<i>.pkg (MakePackage: a UPK of the files, paths relative
// to the tree, in 7z). pkgInfo.txt lists the packages with the package version, and
// GameConfig.ini is built and checked by config_tools::BuildGameConfig with its
// PkgVersion set to that version.
//
// The package version must be 1 or more: a device whose resource directory exists skips
// the shipped packages while the preference FIRSTSTART (0 when never set) is at least the
// version. It is `version`, else the configuration's PkgVersion when that is not 0, else
// 1; a configuration whose PkgVersion is neither 0 nor `version` is refused.
//
// The tree is checked first: it must hold a file; every path must be one the unpacker
// takes; files.txt, when present, must list every script bundle as a safe relative path
// of a file that exists in the tree under its lower-case name (where the loader reads
// it), each line ended by a line feed. Everything is written to a staging folder inside
// APP_DIR and moved into StreamingAssets/ at the end, replacing GameConfig.ini,
// pkgInfo.txt and the brannic<N>.pkg files there (older packages beyond the new count are
// removed) and leaving every other file; a failure before that changes nothing. Errors
// raise engine::ArgumentError (bad options), engine::FormatError (a bad tree or
// configuration) or engine::IOError. Uses config_tools, so tooling and tests only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/GameConfigWriter.h"
#include "package/PackageWriter.h"

namespace package {

struct InstallerOptions {
    std::string appDir;
    std::string resources;
    int packages = 1;
    std::optional<std::int32_t> version;
    // GameConfig.ini: a template (the shell's new file when absent) and assignments.
    std::optional<std::string> configBase;
    std::string configBaseName = "the new GameConfig.ini";
    std::vector<config_tools::ConfigAssignment> assignments;
    SevenZipOptions sevenZip;
};

struct InstallerPackage {
    std::string fileName;  // "brannic0.pkg"
    std::int64_t size = 0;
    int files = 0;
};

struct InstallerSummary {
    std::string streamingAssets;  // the folder written
    std::int32_t version = 0;
    std::vector<InstallerPackage> packages;
    std::vector<std::string> scriptBundles;  // as listed in files.txt
    bool hasBundleList = false;
    config_tools::GameConfigSummary config;
};

// The files of a resource tree as the packer takes them (relative paths, byte order)
// split into `count` non-empty runs of about equal size. ArgumentError when `count` is
// below 1 or above the number of files.
std::vector<std::vector<std::string>> SplitIntoPackages(
    const std::vector<std::pair<std::string, std::int64_t>>& files, int count);

InstallerSummary WriteInstaller(const InstallerOptions& options);

}  // namespace package
