// "brannic-pack pkg": make `.pkg` packages (a UPK archive inside a 7z archive) and show
// what the shell will read from one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "engine/core/TextUtil.h"
#include "engine/core/UpkFormat.h"
#include "package/PackageLimits.h"
#include "package/PackageWriter.h"
#include "package/un7z/Un7z.h"

namespace fs = std::filesystem;

namespace brannic_pack {

namespace {

struct MakeArgs {
    std::string folder;
    std::string out;
    std::string method = "lzma1";
    int level = 6;
};

struct InfoArgs {
    std::string in;
    bool entries = false;
};

std::string FileName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

std::int64_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) {
        throw CommandError("cannot read '" + path + "': " + error.message());
    }
    return static_cast<std::int64_t>(size);
}

void Make(const MakeArgs& args) {
    std::error_code error;
    if (!fs::is_directory(args.folder, error)) {
        throw CommandError("folder '" + args.folder + "' does not exist or is not a directory");
    }
    if (!FileName(args.out).ends_with(".pkg")) {
        throw CommandError("the package name '" + args.out +
                               "' should end in .pkg (the shell looks for <name>.pkg)",
                           EXIT_USAGE);
    }
    package::SevenZipOptions options;
    options.compression = args.method;
    options.level = args.level;
    package::MakePackage(args.folder, args.out, options);
    const std::int64_t size = FileSize(args.out);
    std::cout << "made " << args.out << ": " << package::UpkNameForPackage(args.out) << " in 7z ("
              << args.method << "), package " << DescribeSize(size) << '\n'
              << "pkgInfo.txt line: " << FileName(args.out) << ' ' << size << '\n';
}

void Info(const InfoArgs& args) {
    std::error_code error;
    if (!fs::is_regular_file(args.in, error)) {
        throw CommandError("package '" + engine::PrintableText(args.in) + "' is not a file");
    }
    const std::int64_t size = FileSize(args.in);
    const std::string expected = package::UpkNameForPackage(args.in);
    const package::PackageLimits limits = package::PackageLimits::Current();
    package::Un7zOptions options;
    options.maxBytes = limits.maxExtractedBytes;
    options.maxEntries = limits.maxEntries;
    options.upkName = expected;
    package::PackageContents contents;
    std::string reason;
    const std::int32_t result =
        package::InspectPackage(args.in, options, limits.ForUpk(), &contents, &reason);
    if (result == UN7Z_BAD_ARCHIVE && contents.entries.empty()) {
        throw CommandError("'" + engine::PrintableText(args.in) +
                           "' is not a readable 7z archive: " + reason);
    }

    std::cout << "package: " << engine::PrintableText(args.in) << '\n'
              << "size: " << DescribeSize(size) << '\n'
              << "pkgInfo.txt line: " << engine::PrintableText(FileName(args.in)) << ' ' << size
              << '\n';
    if (size > engine::UPK_MAX_SIZE) {
        std::cout << "warning: pkgInfo.txt sizes are 32-bit; this package is too large\n";
    }
    std::cout << "7z entries: " << contents.entries.size() << '\n';
    for (const package::PackageContents::Item& entry : contents.entries) {
        std::cout << "  " << engine::PrintableText(entry.path) << (entry.directory ? "/" : "")
                  << "  " << (entry.directory ? std::string("directory") : DescribeSize(entry.size))
                  << '\n';
    }
    if (result != UN7Z_OK) {
        throw CommandError("the shell could not use '" + engine::PrintableText(args.in) +
                           "' (extract7z " + std::to_string(result) + "): " + reason);
    }
    if (contents.upkEntry == expected) {
        std::cout << "upk: " << expected << " (named after the package)\n";
    } else {
        std::cout << "upk: " << engine::PrintableText(contents.upkEntry) << " (not named "
                  << expected << "; the shell takes it, the only .upk file at the root, as "
                  << expected << ")\n";
    }
    if (contents.entries.size() > 1) {
        std::cout << "note: the shell extracts only the UPK archive and ignores the "
                  << contents.entries.size() - 1 << " other entries\n";
    }
    const engine::UpkToc& toc = contents.toc;
    std::cout << "upk entries: " << toc.entries.size() << ", " << DescribeSize(toc.totalSize)
              << " of data\n";
    if (args.entries) {
        for (const engine::UpkEntry& entry : toc.entries) {
            std::printf("  %8d %12d  %s\n", entry.id, entry.size,
                        engine::PrintableText(entry.path).c_str());
        }
        std::fflush(stdout);
    }
}

}  // namespace

void AddPkgCommands(CLI::App& app) {
    CLI::App* pkg = app.add_subcommand("pkg", "Make and inspect .pkg packages");
    pkg->require_subcommand(1);

    auto make = std::make_shared<MakeArgs>();
    CLI::App* makeCommand = pkg->add_subcommand(
        "make",
        "Pack DIR into a UPK archive and compress it into the package OUT (a 7z archive). The "
        "UPK inside is named after the package: brannic0.pkg holds brannic0.upk. UPK paths "
        "follow 'upk pack': \"res\" gives res/..., \"res/\" gives the files below it.");
    makeCommand->add_option("DIR", make->folder, "Folder to pack")->required();
    makeCommand->add_option("OUT", make->out, "Package to write, ending in .pkg")->required();
    makeCommand
        ->add_option("--method", make->method,
                     "7z compression method (default lzma1, as the "
                     "shell's packages use)")
        ->check(CLI::IsMember({"lzma1", "lzma2"}));
    makeCommand->add_option("--level", make->level, "Compression level 0-9 (default 6)")
        ->check(CLI::Range(0, 9));
    makeCommand->callback([make] { Make(*make); });

    auto info = std::make_shared<InfoArgs>();
    CLI::App* infoCommand = pkg->add_subcommand(
        "info",
        "Show what the shell reads from the package IN: its pkgInfo.txt line, the 7z entries, "
        "the UPK archive it will unpack and that archive's entries. Only the UPK archive's "
        "table of contents is decompressed, nothing is written, so damage to the data behind "
        "the table shows only when the package is extracted. Fails (exit 1) when the shell "
        "could not use the package.");
    infoCommand->add_option("IN", info->in, "Package to inspect")->required();
    infoCommand->add_flag("--entries", info->entries, "Also list the UPK archive's entries");
    infoCommand->callback([info] { Info(*info); });
}

}  // namespace brannic_pack
