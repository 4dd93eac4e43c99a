// `brannic lua FILE [ARGS...]`: runs one Lua file in a fully started, fully bound state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostSetup.h"

struct LuaCommandOptions {
    HostOptions host;
    std::string file;
    std::vector<std::string> args;
    bool bundleMode = false;  // read scripts as a device does (embedded + bundles only)
    PictureOptions pictures;
};

// Answers the process exit code: 0 when the script ran to its end, 1 when it failed (the
// error and its traceback are printed to standard error).
int RunLuaCommand(const LuaCommandOptions& options);
