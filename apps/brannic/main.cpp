// brannic: the headless host of the shell.
//
//   brannic run APP_DIR          run an app from its first frame: the whole boot, then the game
//   brannic lua FILE [ARGS...]   run one Lua file in a fully started, fully bound state
//
// `brannic run` is the shell as a device runs it: the configuration, the permission
// request, the first-start extraction of the shipped packages under the extraction screen,
// the update check, the Lua entry script and the game, frame by frame at --fps (0: as fast
// as it goes), until --frames, --seconds or --until-lua says stop, or the app quits
// (SIGTERM, SIGINT). --trace FILE writes every notification to Lua as one JSON line.
//
// `brannic lua` is how game teams test scripts without a device: every class the shell
// registers for scripts is there, with the cjson, cjson.safe, lpeg, socket.core and bit
// modules, the logger and the per-frame beats. The script steps the engine itself with
// Host.Step(frames, dt) and Host.StepUntil(predicate, maxFrames, dt), sends application
// notices with Host.Pause() and the like, and reads what the desktop's native side and
// crash-report agent recorded (Host.NativeCalls, Host.CrashCalls). `arg` holds the file
// name (arg[0]) and the extra arguments. The exit status is 0 when the script ran to its
// end and 1 when it raised an error (printed with its traceback).
//
// Both: the native side plays --platform and answers as --native FILE says
// (docs/native_file.md). Pictures: `--screen WxH` sets the screen size; `--screenshot
// PATH` writes a PNG of the last frame, or of frame N with `--at-frame N`;
// `--screenshot-every N DIR` writes DIR/frame_000030.png every N frames; `--ui-dump PATH`
// writes the UI tree as JSON at the end; scripts call Host.Screenshot(path). Frames are
// drawn only when a picture is due.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "LuaCommand.h"
#include "RunCommand.h"

namespace {

// The options every command takes, and what they read into before checking.
struct SharedOptions {
    HostOptions* host = nullptr;
    PictureOptions* pictures = nullptr;
    std::string screen;
    std::vector<std::string> every;
    CLI::Option* atFrame = nullptr;
};

void AddSharedOptions(CLI::App* command, SharedOptions& shared) {
    HostOptions& host = *shared.host;
    PictureOptions& pictures = *shared.pictures;
    command->add_option("--persistent", host.persistentDir,
                        "The persistent data directory (default: under $XDG_DATA_HOME)");
    command->add_option("--platform", host.platform, "android, ios, windows or linux")
        ->capture_default_str();
    command->add_option("--native", host.nativeFile,
                        "A native file: what the desktop's native side answers");
    command->add_flag("--debug", host.debug, "Run with the debug build profile");
    command->add_option("--screen", shared.screen,
                        "The screen size, WIDTHxHEIGHT (default 1280x720)");
    command->add_option("--screenshot", pictures.screenshot,
                        "Write a PNG of the last frame (or of --at-frame N) to PATH");
    shared.atFrame =
        command->add_option("--at-frame", pictures.atFrame, "The frame --screenshot shows");
    command->add_option("--screenshot-every", shared.every, "N DIR: a PNG every N frames into DIR")
        ->expected(2);
    command->add_option("--ui-dump", pictures.uiDump,
                        "Write the UI tree as JSON to PATH at the end");
}

// Checks and applies what AddSharedOptions read; false (with the reason printed) when an
// option is unusable.
bool FinishSharedOptions(const char* name, SharedOptions& shared) {
    HostOptions& host = *shared.host;
    PictureOptions& pictures = *shared.pictures;
    if (!shared.screen.empty()) {
        int w = 0;
        int h = 0;
        char tail = 0;
        if (std::sscanf(shared.screen.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 ||
            w > 16384 || h > 16384) {
            std::fprintf(stderr, "brannic %s: --screen wants WIDTHxHEIGHT, not '%s'\n", name,
                         shared.screen.c_str());
            return false;
        }
        host.width = w;
        host.height = h;
    }
    if (shared.atFrame->count() > 0 && (pictures.screenshot.empty() || pictures.atFrame < 1)) {
        std::fprintf(stderr, "brannic %s: --at-frame needs --screenshot and a frame >= 1\n", name);
        return false;
    }
    if (!shared.every.empty()) {
        try {
            pictures.screenshotEvery = std::stoi(shared.every[0]);
        } catch (const std::exception&) {
            pictures.screenshotEvery = 0;
        }
        if (pictures.screenshotEvery <= 0) {
            std::fprintf(stderr, "brannic %s: --screenshot-every wants N >= 1 and DIR\n", name);
            return false;
        }
        pictures.screenshotDir = shared.every[1];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"brannic: the headless host of the shell"};
    app.require_subcommand(1);

    RunCommandOptions run;
    SharedOptions runShared{&run.host, &run.pictures};
    CLI::App* runCommand =
        app.add_subcommand("run", "Run an app directory from its first frame, the whole boot");
    runCommand
        ->add_option("app", run.host.appDir, "The app directory (StreamingAssets/, Resources/)")
        ->required();
    AddSharedOptions(runCommand, runShared);
    runCommand->add_option("--frames", run.frames, "Stop after this many frames (0: no limit)");
    runCommand->add_option("--seconds", run.seconds,
                           "Stop after this much game time (0: no limit)");
    runCommand->add_flag("--until-lua", run.untilLua, "Stop once the Lua entry script has run");
    runCommand->add_option("--fps", run.fps, "Frames per second (0: as fast as possible)")
        ->capture_default_str();
    runCommand->add_option("--trace", run.traceFile,
                           "Write every notification to Lua as one JSON line to FILE");

    LuaCommandOptions lua;
    SharedOptions luaShared{&lua.host, &lua.pictures};
    CLI::App* luaCommand = app.add_subcommand("lua", "Run one Lua file in a started, bound state");
    luaCommand->add_option("file", lua.file, "The Lua file to run")->required();
    luaCommand->add_option("args", lua.args, "Arguments for the script (arg[1], arg[2], ...)");
    luaCommand->add_option("--app", lua.host.appDir,
                           "An app directory (StreamingAssets/, Resources/) to run against");
    AddSharedOptions(luaCommand, luaShared);
    luaCommand->add_flag("--bundle-mode", lua.bundleMode,
                         "Read scripts from embedded resources and script bundles only");
    luaCommand->prefix_command();

    CLI11_PARSE(app, argc, argv);
    if (runCommand->parsed()) {
        if (!FinishSharedOptions("run", runShared)) {
            return 2;
        }
        if (run.fps < 0 || run.frames < 0 || run.seconds < 0.0) {
            std::fprintf(stderr,
                         "brannic run: --fps, --frames and --seconds must not be negative\n");
            return 2;
        }
        return RunRunCommand(run);
    }
    if (luaCommand->parsed()) {
        if (!FinishSharedOptions("lua", luaShared)) {
            return 2;
        }
        return RunLuaCommand(lua);
    }
    return 0;
}
