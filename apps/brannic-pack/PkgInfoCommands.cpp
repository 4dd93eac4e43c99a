// "brannic-pack pkginfo": write and check pkgInfo.txt, the package list that ships with the
// installer (next to brannic0.pkg, brannic1.pkg, ...) and with each package update.
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/UpkFormat.h"
#include "package/PkgInfoText.h"

namespace fs = std::filesystem;

namespace brannic_pack {

namespace {

struct WriteArgs {
    std::string out;
    std::vector<std::string> packages;
    int version = 0;
    int third = 0;
};

void Write(const WriteArgs& args) {
    package::PkgInfoText info;
    info.version = args.version;
    info.third = args.third;
    for (const std::string& path : args.packages) {
        std::error_code error;
        const auto size = fs::file_size(path, error);
        if (error) {
            throw CommandError("cannot read package '" + path + "': " + error.message());
        }
        if (size > static_cast<std::uintmax_t>(engine::UPK_MAX_SIZE)) {
            throw CommandError("package '" + path + "' is 2 GiB or larger; sizes are 32-bit");
        }
        package::PkgInfoPackage item;
        item.fileName = path.substr(path.find_last_of('/') + 1);
        if (item.fileName.find(' ') != std::string::npos) {
            throw CommandError("package name '" + item.fileName + "' holds a blank");
        }
        item.size = static_cast<std::int64_t>(size);
        info.packages.push_back(std::move(item));
    }
    info.count = static_cast<std::int32_t>(info.packages.size());
    const std::string text = info.Format();
    engine::WriteFileAtomically(args.out, text);
    std::cout << "wrote " << args.out << ": " << info.count << " packages, version " << info.version
              << '\n';
}

void Show(const std::string& path) {
    // pkgInfo.txt is a few short lines.
    const std::string text = engine::ReadWholeFile(path, 1 << 20);
    const package::PkgInfoText info = package::PkgInfoText::Parse(text);
    std::cout << "packages: " << info.count << '\n'
              << "package version: " << info.version << '\n'
              << "line 3: " << info.third << '\n';
    for (const package::PkgInfoPackage& item : info.packages) {
        std::string name = item.fileName;
        name = name.substr(name.find_last_of("/\\") + 1);
        const std::size_t dot = name.find_last_of('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        std::cout << "  " << item.fileName << "  " << DescribeSize(item.size) << "  (extracted as "
                  << stem << ".pkg, UPK " << stem << ".upk)\n";
    }
}

}  // namespace

void AddPkgInfoCommands(CLI::App& app) {
    CLI::App* group = app.add_subcommand("pkginfo", "Write and check pkgInfo.txt");
    group->require_subcommand(1);

    auto write = std::make_shared<WriteArgs>();
    CLI::App* writeCommand = group->add_subcommand(
        "write",
        "Write the package list OUT for the packages PKG... in the order given: their count, "
        "the package version, line 3, and one 'name size' line per package. Shipped packages "
        "must be named brannic0.pkg, brannic1.pkg, ... in that order.");
    writeCommand->add_option("OUT", write->out, "pkgInfo.txt to write")->required();
    writeCommand->add_option("PKG", write->packages, "Packages to list")->required();
    writeCommand->add_option("--version", write->version, "Package version (line 2)")->required();
    writeCommand->add_option("--line3", write->third,
                             "Value of line 3 (read by the update manager, otherwise unused; "
                             "default 0)");
    writeCommand->callback([write] { Write(*write); });

    auto show = std::make_shared<std::string>();
    CLI::App* showCommand = group->add_subcommand(
        "show", "Check pkgInfo.txt strictly and show what the shell reads from it");
    showCommand->add_option("IN", *show, "pkgInfo.txt to read")->required();
    showCommand->callback([show] { Show(*show); });
}

}  // namespace brannic_pack
