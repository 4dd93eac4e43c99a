// What every host command does before the shell runs: the application directories,
// the platform (which the desktop's native side plays, with the answers of a native
// file), the content key and the log sinks.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Application.h"

struct HostOptions {
    std::string appDir;         // APP_DIR (StreamingAssets/, Resources/); empty: none
    std::string persistentDir;  // empty: $XDG_DATA_HOME/brannic/<app> or ~/.local/share/...
    std::string platform = "android";
    std::string nativeFile;  // the native side's answers (docs/native_file.md); empty: built-in
    bool debug = false;
    int width = 1280;
    int height = 720;
};

// Sets the engine's directories and platform from the options, installs a desktop native
// side playing that platform (with the native file's answers when one is given), sets the
// content key from BRANNIC_CONTENT_KEY when set and the build profile's debug switch.
// Raises ArgumentError for an unknown platform name, IOError or FormatError for a native
// file that cannot be read or breaks a rule; the native side then stays as it was.
void ApplyHostOptions(const HostOptions& options);

engine::RuntimePlatform ParsePlatform(const std::string& name);

// The pictures a run writes: a PNG of one frame or of the last, a PNG every N frames, the
// UI tree as JSON at the end. Frames are drawn only when a picture is due.
struct PictureOptions {
    std::string screenshot;     // a PNG of the frame `atFrame`, or of the last frame run
    std::int64_t atFrame = -1;  // -1: when the run has ended
    int screenshotEvery = 0;    // every N frames into screenshotDir (0: never)
    std::string screenshotDir;
    std::string uiDump;  // the UI tree as JSON, when the run has ended
};

// Registers the renderer's component types and the pictures due during the run.
void StartPictures(const PictureOptions& pictures);
// The pictures due at the end of the run. InvalidOperationError when the run ended before
// the frame of --at-frame (no picture was written).
void FinishPictures(const PictureOptions& pictures);
