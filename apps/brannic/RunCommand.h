// `brannic run APP_DIR`: runs an app directory from its first frame through the whole
// boot — configuration, permission request, first-run extraction with the loading screen,
// the Lua entry script — and on, frame by frame, headless.
#pragma once

#include <cstdint>
#include <string>

#include "HostSetup.h"

struct RunCommandOptions {
    HostOptions host;         // host.appDir is required
    std::int64_t frames = 0;  // stop after this many frames (0: no limit)
    bool untilLua = false;    // stop once Lua's Main has run
    double seconds = 0.0;     // stop after this much game time (0: no limit)
    int fps = 30;             // paced frames per second; 0 runs frames as fast as possible
    std::string traceFile;    // every notification to Lua as one JSON line
    PictureOptions pictures;
};

// Exit codes: 0 the run ended as asked; 1 a Lua error stopped the boot (the entry script
// or its Main); 2 the app directory or an option is unusable; 3 the boot did not reach
// Lua before the frame or time limit (with --until-lua).
int RunRunCommand(const RunCommandOptions& options);
