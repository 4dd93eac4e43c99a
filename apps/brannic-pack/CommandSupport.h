// What every brannic-pack command shares.
//
// Each command group lives in its own file and adds itself to the program with an
// Add...Commands function declared here; RunBrannicPack builds the command line, runs
// the chosen command and turns its failures into exit codes and one clear message on
// standard error. Commands report failures by throwing: CommandError for a refusal with
// its own exit code, engine::Error (bad input, I/O) for a failed operation.
#pragma once

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

namespace brannic_pack {

// Exit codes of the program.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the input was bad or the operation failed
inline constexpr int EXIT_USAGE = 2;   // the command line was wrong

class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& message, int exitCode = EXIT_FAILED)
        : std::runtime_error(message), m_exitCode(exitCode) {}
    int ExitCode() const { return m_exitCode; }

private:
    int m_exitCode;
};

// "upk pack", "upk unpack", "upk list".
void AddUpkCommands(CLI::App& app);
// "pkg make", "pkg info".
void AddPkgCommands(CLI::App& app);
// "pkginfo write", "pkginfo show".
void AddPkgInfoCommands(CLI::App& app);
// "lua bundle", "lua embed".
void AddLuaCommands(CLI::App& app);
// "config write", "config check".
void AddConfigCommands(CLI::App& app);
// "bundle make", "bundle list", "bundle manifest".
void AddBundleCommands(CLI::App& app);
// "installer".
void AddInstallerCommands(CLI::App& app);

// Runs the program; answers its exit code.
int RunBrannicPack(int argc, char** argv);

// A directory argument as the unpackers take it: created when missing, ending in "/".
std::string PrepareDirectory(const std::string& directory);

// Bytes as "N bytes (x.y MiB)".
std::string DescribeSize(long long bytes);

}  // namespace brannic_pack
