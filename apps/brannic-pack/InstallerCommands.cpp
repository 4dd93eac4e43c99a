// "brannic-pack installer": the shipped files of an installer (StreamingAssets/) from a
// resource tree, in one go.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "engine/core/File.h"
#include "package/InstallerWriter.h"

namespace fs = std::filesystem;

namespace brannic_pack {

namespace {

struct InstallerArgs {
    std::string appDir;
    std::string resources;
    int packages = 1;
    std::optional<int> version;
    std::string config;
    std::vector<std::string> assignments;
    std::string method = "lzma1";
    int level = 6;
};

void Build(const InstallerArgs& args) {
    package::InstallerOptions options;
    options.appDir = args.appDir;
    options.resources = args.resources;
    options.packages = args.packages;
    options.version = args.version;
    options.sevenZip.compression = args.method;
    options.sevenZip.level = args.level;
    if (!args.config.empty()) {
        std::error_code error;
        if (!fs::is_regular_file(args.config, error)) {
            throw CommandError("configuration '" + args.config + "' is not a file");
        }
        options.configBase = engine::ReadWholeFile(args.config, 64 * 1024 * 1024);
        options.configBaseName = args.config;
    }
    for (const std::string& text : args.assignments) {
        options.assignments.push_back(config_tools::ParseAssignment(text));
    }
    const package::InstallerSummary summary = package::WriteInstaller(options);
    std::cout << "wrote " << summary.streamingAssets << ": " << summary.packages.size()
              << " packages, package version " << summary.version << '\n';
    for (const package::InstallerPackage& item : summary.packages) {
        std::cout << "  " << item.fileName << "  " << item.files << " files, "
                  << DescribeSize(item.size) << '\n';
    }
    std::cout << "  pkgInfo.txt\n  GameConfig.ini  version " << summary.config.version << '\n';
    if (summary.hasBundleList) {
        std::cout << "script bundles in files.txt: " << summary.scriptBundles.size() << '\n';
    } else {
        std::cout << "note: the resource tree has no files.txt; scripts can come only from "
                     "embedded scripts\n";
    }
}

}  // namespace

void AddInstallerCommands(CLI::App& app) {
    auto args = std::make_shared<InstallerArgs>();
    CLI::App* command = app.add_subcommand(
        "installer",
        "Build APP_DIR/StreamingAssets/ from the resource tree DIR (what the first start "
        "extracts into <persistent>/brannic/): the packages brannic0.pkg ... (the tree split "
        "into N runs of about equal size, each a UPK in 7z as 'pkg make' makes them), "
        "pkgInfo.txt and a checked GameConfig.ini whose PkgVersion is the package version. "
        "Other files in StreamingAssets/ stay; nothing changes when a check fails.");
    command->add_option("APP_DIR", args->appDir, "App directory to write into")->required();
    command->add_option("--resources", args->resources, "Resource tree to ship")->required();
    command->add_option("--packages", args->packages, "Number of packages (default 1)")
        ->check(CLI::Range(1, 1000));
    command->add_option("--version", args->version,
                        "Package version, 1 or more (default: the configuration's PkgVersion "
                        "when it names one, else 1)");
    command->add_option("--config", args->config,
                        "GameConfig.ini to start from (default: the shell's new file)");
    command->add_option("--set", args->assignments,
                        "A configuration assignment Section.Key=Value, as 'config write' takes "
                        "(repeatable)");
    command->add_option("--method", args->method, "7z compression method (default lzma1)")
        ->check(CLI::IsMember({"lzma1", "lzma2"}));
    command->add_option("--level", args->level, "Compression level 0-9 (default 6)")
        ->check(CLI::Range(0, 9));
    command->callback([args] { Build(*args); });
}

}  // namespace brannic_pack
