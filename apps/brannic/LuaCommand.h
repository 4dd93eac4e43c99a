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
    bool bundleMode = false;    // read scripts as a device does (embedded + bundles only)
    std::string screenshot;     // a PNG of the frame `atFrame`, or of the last frame run
    std::int64_t atFrame = -1;  // -1: when the script has ended
    int screenshotEvery = 0;    // every N frames into screenshotDir (0: never)
    std::string screenshotDir;
    std::string uiDump;  // the UI tree as JSON, when the script has ended
};

// Answers the process exit code: 0 when the script ran to its end, 1 when it failed (the
// error and its traceback are printed to standard error).
int RunLuaCommand(const LuaCommandOptions& options);
