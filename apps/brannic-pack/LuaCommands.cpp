// "brannic-pack lua": encrypted script bundles with their files.txt, and embedded scripts,
// from a folder of Lua sources.
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "script/ScriptBundleWriter.h"
#include "script/Sharper.h"

namespace brannic_pack {

namespace {

struct BundleArgs {
    std::string source;
    std::string out;
    std::string key;
    std::string keyEnv;
    std::string platform = "android";
    std::string groupBy = "folder";
};

struct EmbedArgs {
    std::string source;
    std::string appDir;
};

// The content key the options select, and where it came from (never the key itself).
std::pair<std::string, std::string> ContentKey(const BundleArgs& args) {
    std::string key = Sharper::DEFAULT_KEY;
    std::string origin = "the default content key";
    if (!args.keyEnv.empty()) {
        const char* value = std::getenv(args.keyEnv.c_str());
        if (value == nullptr || *value == '\0') {
            throw CommandError("the environment variable " + args.keyEnv +
                               " (--key-env) is not set or empty");
        }
        key = value;
        origin = "the key in $" + args.keyEnv;
    } else if (!args.key.empty()) {
        key = args.key;
        origin = "the key given with --key";
    }
    const std::string problem = script_tools::CheckContentKey(key);
    if (!problem.empty()) {
        throw CommandError(problem + " (" + origin + ")");
    }
    return {key, origin};
}

void Bundle(const BundleArgs& args) {
    const auto [key, origin] = ContentKey(args);
    std::vector<std::string> skipped;
    const std::vector<script_tools::LuaSource> sources =
        script_tools::CollectLuaSources(args.source, &skipped);
    const std::vector<script_tools::BuiltBundle> bundles =
        script_tools::BuildScriptBundles(sources, args.platform, key);
    script_tools::WriteScriptBundles(bundles, args.out);
    std::cout << "bundled " << sources.size() << " scripts into " << bundles.size()
              << " bundles for " << args.platform << ", encrypted with " << origin << '\n';
    for (const script_tools::BuiltBundle& bundle : bundles) {
        std::cout << "  " << bundle.name << "  " << bundle.assets.size() << " scripts, "
                  << DescribeSize(static_cast<long long>(bundle.bytes.size())) << '\n';
    }
    std::cout << "wrote " << args.out << "/files.txt\n";
    if (!skipped.empty()) {
        std::cout << "not scripts, left out: " << skipped.size() << " files\n";
    }
}

void Embed(const EmbedArgs& args) {
    const std::vector<script_tools::LuaSource> sources =
        script_tools::CollectLuaSources(args.source);
    script_tools::WriteEmbeddedScripts(sources, args.appDir);
    std::cout << "embedded " << sources.size() << " scripts in " << args.appDir
              << "/Resources/Lua_LFV2\n";
    for (const script_tools::LuaSource& source : sources) {
        std::cout << "  " << source.scriptName << ".lua.bytes\n";
    }
}

}  // namespace

void AddLuaCommands(CLI::App& app) {
    CLI::App* lua = app.add_subcommand("lua", "Script bundles and embedded scripts");
    lua->require_subcommand(1);

    auto bundle = std::make_shared<BundleArgs>();
    CLI::App* bundleCommand = lua->add_subcommand(
        "bundle",
        "Turn the Lua sources below SRC_DIR into encrypted script bundles in OUT_DIR and list "
        "them in OUT_DIR/files.txt (OUT_DIR is the resource tree's root). The scripts of one "
        "folder share a bundle: Game/Core/Thing.lua goes into <platform>/game_core.lab as "
        "Assets/TempLuaTxt/Game/Core/Thing.lua.bytes, where require \"Game.Core.Thing\" "
        "finds it; a script at the top, such as Network.lua, gets <platform>/network.lab, and "
        "Main.lua is also placed where the shell runs the entry file. Every source must "
        "compile; nothing is written otherwise.");
    bundleCommand->add_option("SRC_DIR", bundle->source, "Folder of .lua sources")->required();
    bundleCommand->add_option("OUT_DIR", bundle->out, "Resource tree to write into")->required();
    CLI::Option* keyOption = bundleCommand->add_option(
        "--key", bundle->key,
        "Content key (16, 24 or 32 ASCII characters; default: the shell's default key). "
        "Prefer --key-env: a command line is visible to other users");
    CLI::Option* keyEnvOption = bundleCommand->add_option(
        "--key-env", bundle->keyEnv, "Name of an environment variable that holds the key");
    keyOption->excludes(keyEnvOption);
    keyEnvOption->excludes(keyOption);
    bundleCommand->add_option("--platform", bundle->platform, "android (default), ios or windows")
        ->check(CLI::IsMember({"android", "ios", "windows"}));
    bundleCommand
        ->add_option("--group-by", bundle->groupBy,
                     "How scripts share bundles: folder (the only grouping the loader "
                     "resolves)")
        ->check(CLI::IsMember({"folder"}));
    bundleCommand->callback([bundle] { Bundle(*bundle); });

    auto embed = std::make_shared<EmbedArgs>();
    CLI::App* embedCommand = lua->add_subcommand(
        "embed",
        "Embed the Lua sources below SRC_DIR in the app directory APP_DIR: "
        "Resources/Lua_LFV2/<script>.lua.bytes and the index embed_files.txt (scripts "
        "embedded before stay listed). Embedded scripts win over bundled ones of the same "
        "name.");
    embedCommand->add_option("SRC_DIR", embed->source, "Folder of .lua sources")->required();
    embedCommand->add_option("APP_DIR", embed->appDir, "App directory")->required();
    embedCommand->callback([embed] { Embed(*embed); });
}

}  // namespace brannic_pack
