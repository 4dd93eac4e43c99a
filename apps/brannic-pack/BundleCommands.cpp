// "brannic-pack bundle": asset bundles (object templates, sprites, sound clips, texts) for
// a game's resource tree, checked by loading every asset the way the game will.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "CommandSupport.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "update/UG_Tools.h"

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

struct ManifestArgs {
    std::string folder;
    std::string out;
    std::vector<std::string> depends;
    std::string extension = ".vexel3d";
};

// "NAME=DEP1,DEP2" -> NAME and its dependencies.
std::pair<std::string, std::vector<std::string>> ParseDepends(const std::string& option) {
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == option.size()) {
        throw CommandError("--depends '" + option + "' is not BUNDLE=DEPENDENCY[,DEPENDENCY...]",
                           EXIT_USAGE);
    }
    std::vector<std::string> list;
    std::size_t start = equals + 1;
    while (start <= option.size()) {
        const std::size_t comma = std::min(option.find(',', start), option.size());
        if (comma == start) {
            throw CommandError("--depends '" + option + "' holds an empty bundle name", EXIT_USAGE);
        }
        list.push_back(option.substr(start, comma - start));
        start = comma + 1;
    }
    return {option.substr(0, equals), list};
}

void Manifest(const ManifestArgs& args) {
    std::error_code error;
    if (!fs::is_directory(args.folder, error)) {
        throw CommandError("folder '" + args.folder + "' does not exist or is not a directory");
    }
    const std::string out =
        args.out.empty()
            ? (fs::path(args.folder) / engine::AssetBundleManifest::BUNDLE_NAME).string()
            : args.out;
    // Every bundle file below the folder, by its path relative to it, in byte order.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(args.folder, error)) {
        if (!entry.is_regular_file() || !entry.path().string().ends_with(args.extension)) {
            continue;
        }
        std::string name = fs::relative(entry.path(), args.folder).generic_string();
        if (name != engine::AsciiLower(name)) {
            throw CommandError("the bundle file '" + name +
                               "' is not named in lower case, as bundle names are");
        }
        files.emplace(std::move(name), entry.path().string());
    }
    if (error) {
        throw CommandError("cannot list '" + args.folder + "': " + error.message());
    }
    if (files.empty()) {
        throw CommandError("no " + args.extension + " files below '" + args.folder + "'");
    }
    std::map<std::string, std::vector<std::string>> dependencies;
    for (const std::string& option : args.depends) {
        auto [name, list] = ParseDepends(option);
        for (const std::string& bundle : list) {
            if (files.count(bundle) == 0) {
                throw CommandError("--depends: '" + bundle + "' is not a bundle below '" +
                                   args.folder + "'");
            }
        }
        if (files.count(name) == 0) {
            throw CommandError("--depends: '" + name + "' is not a bundle below '" + args.folder +
                               "'");
        }
        auto& known = dependencies[name];
        for (std::string& bundle : list) {
            if (std::find(known.begin(), known.end(), bundle) == known.end()) {
                known.push_back(std::move(bundle));
            }
        }
    }
    // Bundles that share a name cannot be loaded together: refuse them here.
    std::map<std::string, std::string> byName;
    std::vector<engine::AssetBundleManifest::BundleInfo> bundles;
    for (const auto& [name, path] : files) {
        std::shared_ptr<engine::AssetBundle> bundle = engine::AssetBundle::LoadFromFile(path);
        if (!bundle) {
            throw CommandError("'" + path + "' does not load as an asset bundle");
        }
        const std::string inner = bundle->Name();
        bundle->Unload(true);
        if (auto [at, fresh] = byName.emplace(inner, name); !fresh) {
            throw CommandError("'" + at->second + "' and '" + name + "' are both named '" + inner +
                               "' and could not be loaded together");
        }
        engine::AssetBundleManifest::BundleInfo info;
        info.name = name;
        info.hash = UG_Tools::GetMD5Hash(path);
        info.dependencies = dependencies[name];
        bundles.push_back(std::move(info));
    }
    const std::vector<std::uint8_t> manifest = engine::AssetBundleManifest::BuildBundle(bundles);
    engine::WriteFileAtomically(
        out, std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
    std::cout << "made " << out << ": manifest of " << bundles.size() << " bundles\n";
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

    auto manifest = std::make_shared<ManifestArgs>();
    CLI::App* manifestCommand = group->add_subcommand(
        "manifest",
        "Write the manifest bundle of every bundle file below DIR: each bundle named by its "
        "path below DIR, with the MD5 of its file as content hash and the dependencies "
        "given with --depends");
    manifestCommand->add_option("DIR", manifest->folder, "Folder holding the bundles")->required();
    manifestCommand->add_option("--out", manifest->out,
                                "Manifest bundle to write (default: DIR/StreamingAssets)");
    manifestCommand->add_option("--depends", manifest->depends,
                                "BUNDLE=DEPENDENCY[,DEPENDENCY...]: bundles that BUNDLE needs "
                                "loaded first (repeatable)");
    manifestCommand->add_option("--ext", manifest->extension,
                                "Extension of the bundle files (default: .vexel3d)");
    manifestCommand->callback([manifest] { Manifest(*manifest); });
}

}  // namespace brannic_pack
