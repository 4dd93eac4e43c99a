// brannic: the headless host of the shell.
//
//   brannic lua FILE [ARGS...]   run one Lua file in a fully started, fully bound state
//
// `brannic lua` is how game teams test scripts without a device: every class the shell
// registers for scripts is there, with the cjson, cjson.safe, lpeg, socket.core and bit
// modules, the logger and the per-frame beats. The script steps the engine itself with
// Host.Step(frames, dt) and Host.StepUntil(predicate, maxFrames, dt), sends application
// notices with Host.Pause() and the like, and reads what the desktop's native side and
// crash-report agent recorded (Host.NativeCalls, Host.CrashCalls); the native side plays
// --platform and answers as --native FILE says (docs/native_file.md). `arg` holds the
// file name (arg[0]) and the extra arguments. The exit status is 0 when the script ran
// to its end and 1 when it raised an error (printed with its traceback).
//
// Pictures: `--screen WxH` sets the screen size; `--screenshot PATH` writes a PNG of the
// last frame when the script ends, or of frame N with `--at-frame N`; `--screenshot-every
// N DIR` writes DIR/frame_000030.png every N frames; `--ui-dump PATH` writes the UI tree as
// JSON when the script ends; scripts call Host.Screenshot(path). Frames are drawn only
// when a screenshot is due.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "LuaCommand.h"

int main(int argc, char** argv) {
    CLI::App app{"brannic: the headless host of the shell"};
    app.require_subcommand(1);

    LuaCommandOptions lua;
    CLI::App* luaCommand = app.add_subcommand("lua", "Run one Lua file in a started, bound state");
    luaCommand->add_option("file", lua.file, "The Lua file to run")->required();
    luaCommand->add_option("args", lua.args, "Arguments for the script (arg[1], arg[2], ...)");
    luaCommand->add_option("--app", lua.host.appDir,
                           "An app directory (StreamingAssets/, Resources/) to run against");
    luaCommand->add_option("--persistent", lua.host.persistentDir,
                           "The persistent data directory (default: under $XDG_DATA_HOME)");
    luaCommand->add_option("--platform", lua.host.platform, "android, ios, windows or linux")
        ->capture_default_str();
    luaCommand->add_option("--native", lua.host.nativeFile,
                           "A native file: what the desktop's native side answers");
    luaCommand->add_flag("--bundle-mode", lua.bundleMode,
                         "Read scripts from embedded resources and script bundles only");
    luaCommand->add_flag("--debug", lua.host.debug, "Run with the debug build profile");
    std::string screen;
    luaCommand->add_option("--screen", screen, "The screen size, WIDTHxHEIGHT (default 1280x720)");
    luaCommand->add_option("--screenshot", lua.screenshot,
                           "Write a PNG of the last frame (or of --at-frame N) to PATH");
    CLI::Option* atFrame =
        luaCommand->add_option("--at-frame", lua.atFrame, "The frame --screenshot shows");
    std::vector<std::string> every;
    luaCommand->add_option("--screenshot-every", every, "N DIR: a PNG every N frames into DIR")
        ->expected(2);
    luaCommand->add_option("--ui-dump", lua.uiDump, "Write the UI tree as JSON to PATH at the end");
    luaCommand->prefix_command();

    CLI11_PARSE(app, argc, argv);
    if (luaCommand->parsed()) {
        if (!screen.empty()) {
            int w = 0;
            int h = 0;
            char tail = 0;
            if (std::sscanf(screen.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 ||
                w > 16384 || h > 16384) {
                std::fprintf(stderr, "brannic lua: --screen wants WIDTHxHEIGHT, not '%s'\n",
                             screen.c_str());
                return 2;
            }
            lua.host.width = w;
            lua.host.height = h;
        }
        if (atFrame->count() > 0 && (lua.screenshot.empty() || lua.atFrame < 1)) {
            std::fprintf(stderr, "brannic lua: --at-frame needs --screenshot and a frame >= 1\n");
            return 2;
        }
        if (!every.empty()) {
            try {
                lua.screenshotEvery = std::stoi(every[0]);
            } catch (const std::exception&) {
                lua.screenshotEvery = 0;
            }
            if (lua.screenshotEvery <= 0) {
                std::fprintf(stderr, "brannic lua: --screenshot-every wants N >= 1 and DIR\n");
                return 2;
            }
            lua.screenshotDir = every[1];
        }
        return RunLuaCommand(lua);
    }
    return 0;
}
