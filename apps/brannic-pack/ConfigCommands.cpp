// "brannic-pack config": write GameConfig.ini from assignments or a template, and check
// a file the way the shell reads it.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "config/GameConfigWriter.h"
#include "engine/core/File.h"

namespace fs = std::filesystem;

namespace brannic_pack {

namespace {

constexpr std::uint64_t MAX_CONFIG_BYTES = 64 * 1024 * 1024;

struct WriteArgs {
    std::string out;
    std::string templateFile;
    std::vector<std::string> assignments;
};

void PrintSummary(const config_tools::GameConfigSummary& summary) {
    std::cout << "version: " << summary.version << " (AppVersion " << summary.appVersion
              << ", PkgVersion " << summary.pkgVersion << ", ResVersion " << summary.resVersion
              << ")\n"
              << "reference resolution: " << summary.width << "x" << summary.height << '\n'
              << "web endpoint: " << (summary.webUrl.empty() ? "(none)" : summary.webUrl) << '\n'
              << "update servers: " << summary.servers.size() << '\n';
    for (const std::string& server : summary.servers) {
        std::cout << "  " << server << '\n';
    }
}

void Write(const WriteArgs& args) {
    std::optional<std::string> base;
    std::string baseName = "the new GameConfig.ini";
    if (!args.templateFile.empty()) {
        std::error_code error;
        if (!fs::is_regular_file(args.templateFile, error)) {
            throw CommandError("template '" + args.templateFile + "' is not a file");
        }
        base = engine::ReadWholeFile(args.templateFile, MAX_CONFIG_BYTES);
        baseName = args.templateFile;
    }
    std::vector<config_tools::ConfigAssignment> assignments;
    for (const std::string& text : args.assignments) {
        assignments.push_back(config_tools::ParseAssignment(text));
    }
    const std::string text = config_tools::BuildGameConfig(base, baseName, assignments);
    const config_tools::GameConfigSummary summary = config_tools::CheckGameConfig(text, args.out);
    const fs::path parent = fs::path(args.out).parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) {
            throw CommandError("cannot create the folder of '" + args.out +
                               "': " + error.message());
        }
    }
    engine::WriteFileAtomically(args.out, text);
    std::cout << "wrote " << args.out << '\n';
    PrintSummary(summary);
}

void Check(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw CommandError("'" + path + "' is not a file");
    }
    const config_tools::GameConfigSummary summary =
        config_tools::CheckGameConfig(engine::ReadWholeFile(path, MAX_CONFIG_BYTES), path);
    std::cout << path << ": the shell reads it\n";
    PrintSummary(summary);
}

}  // namespace

void AddConfigCommands(CLI::App& app) {
    CLI::App* group = app.add_subcommand("config", "Write and check GameConfig.ini");
    group->require_subcommand(1);

    auto write = std::make_shared<WriteArgs>();
    CLI::App* writeCommand = group->add_subcommand(
        "write",
        "Write the configuration OUT: the template (default: the new file the shell's "
        "tooling writes) with the assignments applied in order. An assignment is "
        "Section.Key=Value, or Key=Value for a key the template or the new file has; the "
        "value takes the type the key has there (texts need no quotes), and a new key the "
        "type its text shows (a text in double quotes). GameData.Version follows the three "
        "versions unless assigned. The result is checked as the shell reads it; OUT is "
        "written only when it passes.");
    writeCommand->add_option("OUT", write->out, "GameConfig.ini to write")->required();
    writeCommand->add_option("ASSIGNMENT", write->assignments,
                             "Section.Key=Value, e.g. GameData.AppVersion=3 "
                             "Https.WEB_URL=http://127.0.0.1:8080/web");
    writeCommand->add_option("--template", write->templateFile, "GameConfig.ini to start from");
    writeCommand->callback([write] { Write(*write); });

    auto check = std::make_shared<std::string>();
    CLI::App* checkCommand = group->add_subcommand(
        "check",
        "Check a GameConfig.ini the way the shell reads it and show what it reads; exit 1 "
        "with the reason when it would fail or take a value wrong");
    checkCommand->add_option("FILE", *check, "GameConfig.ini to check")->required();
    checkCommand->callback([check] { Check(*check); });
}

}  // namespace brannic_pack
