// "brannic-pack bundle": asset bundles (object templates, sprites, sound clips, texts) for
// a game's resource tree, checked by loading every asset the way the game will.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "CommandSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Errors.h"

namespace fs = std::filesystem;

namespace brannic_pack {

namespace {

struct MakeArgs {
    std::string folder;
    std::string out;
    std::string name;
};

// Loads the bundle at `path` and every asset in it as its kind; answers the asset count.
// FormatError for an asset that does not read as its kind.
std::size_t LoadEveryAsset(const std::string& path) {
    std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) {
        throw CommandError("'" + path +
                           "' does not load as an asset bundle (or one of its name is loaded)");
    }
    const std::vector<std::string> names = bundle->GetAllAssetNames();
    try {
        for (const std::string& name : names) {
            if (!bundle->LoadAsset(name)) {
                throw CommandError("'" + path + "': the entry " + name + " does not load");
            }
        }
    } catch (...) {
        bundle->Unload(true);
        throw;
    }
    bundle->Unload(true);
    return names.size();
}

void Make(const MakeArgs& args) {
    std::error_code error;
    if (!fs::is_directory(args.folder, error)) {
        throw CommandError("folder '" + args.folder + "' does not exist or is not a directory");
    }
    const std::string name = args.name.empty() ? fs::path(args.out).filename().string() : args.name;
    const fs::path parent = fs::path(args.out).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, error);
        if (error) {
            throw CommandError("cannot create the folder of '" + args.out +
                               "': " + error.message());
        }
    }
    // Written and checked under a temporary name, so that a bundle that fails its check
    // leaves the earlier one in place.
    std::string temporary = args.out + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        throw CommandError("cannot create a temporary file beside '" + args.out + "'");
    }
    ::close(fd);
    std::size_t count = 0;
    try {
        engine::AssetBundle::Write(args.folder, temporary, name);
        count = LoadEveryAsset(temporary);
        fs::rename(temporary, args.out, error);
        if (error) {
            throw engine::IOError("cannot create '" + args.out + "': " + error.message());
        }
    } catch (...) {
        fs::remove(temporary, error);
        throw;
    }
    std::cout << "made " << args.out << ": bundle '" << name << "', " << count << " assets, "
              << DescribeSize(static_cast<long long>(fs::file_size(args.out))) << '\n';
}

void List(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw CommandError("bundle '" + path + "' is not a file");
    }
    std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path);
    if (!bundle) {
        throw CommandError("'" + path + "' does not load as an asset bundle");
    }
    const std::vector<std::string> names = bundle->GetAllAssetNames();
    std::cout << path << ": bundle '" << bundle->Name() << "', " << names.size() << " assets\n";
    for (const std::string& asset : names) {
        std::cout << "  " << asset << '\n';
    }
    bundle->Unload(true);
}

}  // namespace

void AddBundleCommands(CLI::App& app) {
    CLI::App* group = app.add_subcommand("bundle", "Make and list asset bundles");
    group->require_subcommand(1);

    auto make = std::make_shared<MakeArgs>();
    CLI::App* makeCommand = group->add_subcommand(
        "make",
        "Pack every file below DIR (paths relative to DIR) into the asset bundle OUT, then "
        "load every asset as its kind (.template object templates, .png sprites, .wav/.ogg/"
        ".mp3 sound clips, anything else text) and keep OUT only when all load");
    makeCommand->add_option("DIR", make->folder, "Folder to pack")->required();
    makeCommand->add_option("OUT", make->out, "Bundle file to write")->required();
    makeCommand->add_option("--name", make->name,
                            "The bundle's name (default: OUT's file name); only one bundle of "
                            "a name can be loaded at a time");
    makeCommand->callback([make] { Make(*make); });

    auto list = std::make_shared<std::string>();
    CLI::App* listCommand = group->add_subcommand("list", "List the assets of a bundle");
    listCommand->add_option("IN", *list, "Bundle file")->required();
    listCommand->callback([list] { List(*list); });
}

}  // namespace brannic_pack
