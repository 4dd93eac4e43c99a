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
#include "engine/core/UpkFormat.h"
#include "package/PackageWriter.h"
#include "package/SafeTree.h"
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

// A fresh directory that is removed with everything in it when the scope ends.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "brannic-pack-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw CommandError("cannot create a temporary directory");
        }
        m_path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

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
        throw CommandError("package '" + args.in + "' is not a file");
    }
    const std::int64_t size = FileSize(args.in);
    const std::vector<package::SevenZipEntry> entries = package::ListSevenZip(args.in);
    const std::string expected = package::UpkNameForPackage(args.in);

    std::cout << "package: " << args.in << '\n'
              << "size: " << DescribeSize(size) << '\n'
              << "pkgInfo.txt line: " << FileName(args.in) << ' ' << size << '\n';
    if (size > engine::UPK_MAX_SIZE) {
        std::cout << "warning: pkgInfo.txt sizes are 32-bit; this package is too large\n";
    }
    std::cout << "7z entries: " << entries.size() << '\n';
    std::vector<std::string> rootUpks;
    bool named = false;
    for (const package::SevenZipEntry& entry : entries) {
        std::cout << "  " << entry.path << (entry.directory ? "/" : "") << "  "
                  << (entry.directory ? std::string("directory") : DescribeSize(entry.size))
                  << '\n';
        if (!entry.directory && entry.path.find('/') == std::string::npos &&
            entry.path.ends_with(".upk")) {
            rootUpks.push_back(entry.path);
            named = named || entry.path == expected;
        }
    }
    std::string upk;
    if (named) {
        upk = expected;
        std::cout << "upk: " << upk << " (named after the package)\n";
    } else if (rootUpks.size() == 1) {
        upk = rootUpks.front();
        std::cout << "upk: " << upk << " (not named " << expected
                  << "; the shell falls back to it only while it is the single .upk file of "
                     "the persistent directory)\n";
    } else {
        throw CommandError("'" + args.in + "' holds " + std::to_string(rootUpks.size()) +
                           " .upk files at its root and none named " + expected +
                           ": the shell would not find its UPK archive");
    }

    TemporaryDirectory scratch;
    std::string extractError;
    const std::int32_t result = package::Extract7z(args.in, scratch.Path(), {}, &extractError);
    if (result != UN7Z_OK) {
        throw CommandError("the shell could not extract '" + args.in + "' (extract7z " +
                           std::to_string(result) + "): " + extractError);
    }
    const std::string upkPath = scratch.Path() + "/" + upk;
    engine::UniqueFd fd = engine::OpenForReading(upkPath);
    engine::FileByteSource source(fd.Get(), upkPath);
    const engine::UpkToc toc = engine::UpkToc::DecodeFrom(source);
    std::cout << "upk entries: " << toc.entries.size() << ", " << DescribeSize(toc.totalSize)
              << " of data\n";
    if (args.entries) {
        for (const engine::UpkEntry& entry : toc.entries) {
            std::printf("  %8d %12d  %s\n", entry.id, entry.size, entry.path.c_str());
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
        "the UPK archive it will unpack and that archive's entries. Fails (exit 1) when the "
        "shell could not use the package.");
    infoCommand->add_option("IN", info->in, "Package to inspect")->required();
    infoCommand->add_flag("--entries", info->entries, "Also list the UPK archive's entries");
    infoCommand->callback([info] { Info(*info); });
}

}  // namespace brannic_pack
