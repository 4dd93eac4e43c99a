#include "CommandSupport.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "package/PackageLimits.h"

namespace brannic_pack {

namespace {

// Engine log lines: warnings and errors always, information only with --verbose.
class StderrSink : public engine::ILogSink {
public:
    explicit StderrSink(const bool* verbose) : m_verbose(verbose) {}
    void Write(engine::LogLevel level, std::string_view message) override {
        if (level == engine::LogLevel::Info && !*m_verbose) {
            return;
        }
        std::cerr << engine::Log::LevelName(level) << ": " << message << '\n';
    }

private:
    const bool* m_verbose;
};

// Installs the sink for one run of the program.
class SinkScope {
public:
    explicit SinkScope(const bool* verbose) : m_sink(std::make_shared<StderrSink>(verbose)) {
        engine::Log::AddSink(m_sink);
    }
    ~SinkScope() { engine::Log::RemoveSink(m_sink); }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

private:
    std::shared_ptr<engine::ILogSink> m_sink;
};

}  // namespace

std::string PrepareDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw engine::IOError("cannot create directory '" + directory + "': " + error.message());
    }
    if (!std::filesystem::is_directory(directory)) {
        throw CommandError("'" + directory + "' is not a directory");
    }
    return directory.ends_with('/') ? directory : directory + "/";
}

std::string DescribeSize(long long bytes) {
    char text[64];
    std::snprintf(text, sizeof(text), "%lld bytes (%.1f MiB)", bytes,
                  static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

int RunBrannicPack(int argc, char** argv) {
    CLI::App app{
        "brannic-pack: content tools for brannic games (UPK archives, .pkg packages, "
        "pkgInfo.txt, script bundles, asset bundles, GameConfig.ini, installers)"};
    app.require_subcommand(1);
    app.footer(
        "Exit codes: 0 success, 1 the input was bad or the operation failed, 2 wrong command "
        "line.\nRun 'brannic-pack COMMAND --help' for the options of a command.");
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show every log line (one per packed file)");
    package::PackageLimits limits = package::PackageLimits::Current();
    app.add_option("--max-entries", limits.maxEntries,
                   "Most entries of one archive the commands accept or write (the shell's "
                   "default: " +
                       std::to_string(limits.maxEntries) + ")")
        ->check(CLI::PositiveNumber);
    app.add_option("--max-bytes", limits.maxExtractedBytes,
                   "Most bytes the entries of one archive may hold (default: " +
                       std::to_string(limits.maxExtractedBytes) + ")")
        ->check(CLI::PositiveNumber);
    app.parse_complete_callback([&limits] { package::PackageLimits::SetCurrent(limits); });
    AddUpkCommands(app);
    AddPkgCommands(app);
    AddPkgInfoCommands(app);
    AddLuaCommands(app);
    AddConfigCommands(app);
    AddBundleCommands(app);
    AddInstallerCommands(app);

    SinkScope sink(&verbose);
    try {
        app.parse(argc, argv);
        return EXIT_OK;
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    } catch (const CommandError& error) {
        std::cerr << "brannic-pack: " << error.what() << '\n';
        return error.ExitCode();
    } catch (const engine::Error& error) {
        std::cerr << "brannic-pack: " << error.what() << '\n';
        return EXIT_FAILED;
    } catch (const std::exception& error) {
        std::cerr << "brannic-pack: unexpected error: " << error.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace brannic_pack
