// "brannic-pack upk": pack, unpack and list UPK archives.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "CommandSupport.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "engine/core/UpkFormat.h"
#include "package/PackageLimits.h"
#include "package/UG_UPKFolder.h"

namespace brannic_pack {

namespace {

using Compress::UPK::UG_UPKFolder;

struct Paths {
    std::string in;
    std::string out;
};

void RequireFile(const std::string& path, const char* what) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw CommandError(std::string(what) + " '" + path + "' is not a file");
    }
}

void RequireDirectory(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) {
        throw CommandError("folder '" + path + "' does not exist or is not a directory");
    }
}

engine::UpkToc ReadToc(const std::string& path) {
    engine::UniqueFd fd = engine::OpenForReading(path);
    engine::FileByteSource source(fd.Get(), path);
    return engine::UpkToc::DecodeFrom(source, package::PackageLimits::Current().ForUpk());
}

void Pack(const Paths& paths) {
    RequireDirectory(paths.in);
    UG_UPKFolder::PackFolder(paths.in, paths.out, {});
    const engine::UpkToc toc = ReadToc(paths.out);
    std::cout << "packed " << toc.entries.size() << " files, " << DescribeSize(toc.totalSize)
              << " of data, into " << paths.out << '\n';
}

void Unpack(const Paths& paths) {
    RequireFile(paths.in, "archive");
    const engine::UpkToc toc = ReadToc(paths.in);
    const std::string target = PrepareDirectory(paths.out);
    UG_UPKFolder::UnPackFolder(paths.in, target, {});
    std::cout << "unpacked " << toc.entries.size() << " files, " << DescribeSize(toc.totalSize)
              << ", into " << target << '\n';
}

void List(const std::string& path) {
    RequireFile(path, "archive");
    const engine::UpkToc toc = ReadToc(path);
    std::cout << path << ": " << toc.entries.size() << " entries, " << DescribeSize(toc.totalSize)
              << " of data, archive " << DescribeSize(toc.archiveSize) << '\n';
    if (toc.entries.empty()) {
        return;
    }
    std::printf("%8s %12s %12s  %s\n", "id", "startPos", "size", "path");
    for (const engine::UpkEntry& entry : toc.entries) {
        std::printf("%8d %12d %12d  %s\n", entry.id, entry.startPos, entry.size,
                    engine::PrintableText(entry.path).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

void AddUpkCommands(CLI::App& app) {
    CLI::App* upk = app.add_subcommand("upk", "Pack, unpack and list UPK archives");
    upk->require_subcommand(1);

    auto pack = std::make_shared<Paths>();
    CLI::App* packCommand = upk->add_subcommand(
        "pack",
        "Pack every file below DIR (files ending in .meta excepted) into the UPK archive OUT. "
        "Archive paths start with DIR's own name (\"res\" gives res/a.txt); with a final "
        "slash (\"res/\") they start below it (a.txt).");
    packCommand->add_option("DIR", pack->in, "Folder to pack")->required();
    packCommand->add_option("OUT", pack->out, "Archive to write (replaced when it exists)")
        ->required();
    packCommand->callback([pack] { Pack(*pack); });

    auto unpack = std::make_shared<Paths>();
    CLI::App* unpackCommand = upk->add_subcommand(
        "unpack",
        "Unpack the UPK archive IN into the directory OUTDIR (created when missing). The whole "
        "table of contents is checked before anything is written.");
    unpackCommand->add_option("IN", unpack->in, "Archive to unpack")->required();
    unpackCommand->add_option("OUTDIR", unpack->out, "Directory to unpack into")->required();
    unpackCommand->callback([unpack] { Unpack(*unpack); });

    auto list = std::make_shared<std::string>();
    CLI::App* listCommand =
        upk->add_subcommand("list", "Check the UPK archive IN and list its entries");
    listCommand->add_option("IN", *list, "Archive to list")->required();
    listCommand->callback([list] { List(*list); });
}

}  // namespace brannic_pack
