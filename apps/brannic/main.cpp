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

#include <CLI/CLI.hpp>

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
    luaCommand->prefix_command();

    CLI11_PARSE(app, argc, argv);
    if (luaCommand->parsed()) {
        return RunLuaCommand(lua);
    }
    return 0;
}
