// What every host command does before the shell runs: the application directories,
// the platform, the content key and the log sinks.
#pragma once

#include <string>

#include "engine/core/Application.h"

struct HostOptions {
    std::string appDir;         // APP_DIR (StreamingAssets/, Resources/); empty: none
    std::string persistentDir;  // empty: $XDG_DATA_HOME/brannic/<app> or ~/.local/share/...
    std::string platform = "android";
    bool debug = false;
    int width = 1280;
    int height = 720;
};

// Sets the engine's directories and platform from the options, the content key from
// BRANNIC_CONTENT_KEY when set, and the build profile's debug switch. Raises
// ArgumentError for an unknown platform name.
void ApplyHostOptions(const HostOptions& options);

engine::RuntimePlatform ParsePlatform(const std::string& name);
