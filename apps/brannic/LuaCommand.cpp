#include "LuaCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>

#include "ShellBindings.h"
#include "boot/framework/AppFacade.h"
#include "diag/crash/DesktopCrashAgent.h"
#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/native/AppNotices.h"
#include "engine/native/DesktopNative.h"
#include "engine/native/HostSignals.h"
#include "engine/render/RenderComponents.h"
#include "engine/render/ScreenCapture.h"
#include "engine/render/UiDump.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiComponents.h"
#include "events/UG_EventPool.h"
#include "lua/LuaClass.h"
#include "lua/LuaError.h"
#include "lua/LuaFileSource.h"
#include "lua/LuaFunction.h"
#include "script/LuaManager.h"
#include "script/Sharper.h"
#include "ui/timer/TimerTool.h"

namespace fs = std::filesystem;

namespace {

// Host.Step(frames, dt): steps the engine `frames` times (default 1) by `dt` seconds
// (default 1/30). Answers the engine's frame count afterwards.
double HostStep(std::optional<int> frames, std::optional<float> dt) {
    int n = frames.value_or(1);
    float seconds = dt.value_or(1.0f / 30.0f);
    if (n < 0 || !(seconds >= 0.0f)) {
        throw engine::ArgumentError("Host.Step needs a frame count >= 0 and a time >= 0");
    }
    if (engine::Engine::InFrame()) {
        throw engine::InvalidOperationError("Host.Step cannot run inside a frame");
    }
    for (int i = 0; i < n; ++i) {
        engine::Engine::Step(seconds);
    }
    return static_cast<double>(engine::Time::FrameCount());
}

// Host.StepUntil(predicate, maxFrames, dt): steps until `predicate()` is true; answers
// whether it became true within `maxFrames` frames.
bool HostStepUntil(const std::function<bool()>& predicate, std::optional<int> maxFrames,
                   std::optional<float> dt) {
    int limit = maxFrames.value_or(600);
    float seconds = dt.value_or(1.0f / 30.0f);
    for (int i = 0; i < limit; ++i) {
        if (predicate()) {
            return true;
        }
        engine::Engine::Step(seconds);
    }
    return predicate();
}

const char* TargetName(engine::NativeSide::Target target) {
    switch (target) {
        case engine::NativeSide::Target::Activity:
            return "Activity";
        case engine::NativeSide::Target::ActivityStatic:
            return "ActivityStatic";
        case engine::NativeSide::Target::Helper:
            return "Helper";
        case engine::NativeSide::Target::HelperStatic:
            return "HelperStatic";
        case engine::NativeSide::Target::ObjectiveC:
            return "ObjectiveC";
    }
    return "";
}

lua::Any ArgAny(const engine::NativeArg& arg) {
    return std::visit(
        [](const auto& v) -> lua::Any {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return lua::Any();
            } else {
                return lua::Any(v);
            }
        },
        arg);
}

// Host.NativeCalls(method): the calls the desktop's native side recorded (of `method`
// only, when given), oldest first, each {target=, className=, method=, args={...}}; a
// none argument reads as nil.
lua::Any HostNativeCalls(std::optional<std::string> method) {
    auto* desktop = dynamic_cast<engine::DesktopNative*>(&engine::NativeSide::Current());
    lua::Any::Table calls;
    if (desktop == nullptr) {
        return lua::Any(calls);
    }
    for (const auto& record : desktop->Calls()) {
        if (method && record.method != *method) {
            continue;
        }
        lua::Any::Table args;
        for (std::size_t i = 0; i < record.args.size(); ++i) {
            args.emplace_back(lua::Any(static_cast<std::int64_t>(i + 1)), ArgAny(record.args[i]));
        }
        lua::Any::Table call = {
            {lua::Any("target"), lua::Any(TargetName(record.target))},
            {lua::Any("className"), lua::Any(record.className)},
            {lua::Any("method"), lua::Any(record.method)},
            {lua::Any("args"), lua::Any(std::move(args))},
        };
        calls.emplace_back(lua::Any(static_cast<std::int64_t>(calls.size() + 1)),
                           lua::Any(std::move(call)));
    }
    return lua::Any(calls);
}

// Host.CrashCalls(): the calls the desktop's crash-report agent recorded, oldest first,
// each {operation=, args={...}}.
lua::Any HostCrashCalls() {
    auto* desktop = dynamic_cast<DesktopCrashAgent*>(&CrashAgent::Current());
    lua::Any::Table calls;
    if (desktop == nullptr) {
        return lua::Any(calls);
    }
    for (const auto& record : desktop->Calls()) {
        lua::Any::Table args;
        for (std::size_t i = 0; i < record.args.size(); ++i) {
            args.emplace_back(lua::Any(static_cast<std::int64_t>(i + 1)), ArgAny(record.args[i]));
        }
        lua::Any::Table call = {
            {lua::Any("operation"), lua::Any(record.operation)},
            {lua::Any("args"), lua::Any(std::move(args))},
        };
        calls.emplace_back(lua::Any(static_cast<std::int64_t>(calls.size() + 1)),
                           lua::Any(std::move(call)));
    }
    return lua::Any(calls);
}

// Host.Screenshot(path): a PNG of the frame as drawn at the end of the current frame;
// between frames (at the script's top level) of the last frame, at once.
void HostScreenshot(const std::string& path) {
    engine::ScreenCapture::CaptureScreenshot(path);
}

void RegisterHost(lua_State* L, const LuaCommandOptions& options) {
    struct HostTag {};
    using engine::AppNotices;
    lua::LuaClass<HostTag>(L, "Host")
        .StaticFunction<&HostStep>("Step")
        .StaticFunction<&HostStepUntil>("StepUntil")
        .StaticFunction<&AppNotices::Pause>("Pause")
        .StaticFunction<&AppNotices::Resume>("Resume")
        .StaticFunction<&AppNotices::LoseFocus>("LoseFocus")
        .StaticFunction<&AppNotices::GainFocus>("GainFocus")
        .StaticFunction<&AppNotices::GoToBackground>("GoToBackground")
        .StaticFunction<&AppNotices::ComeToForeground>("ComeToForeground")
        .StaticFunction<&AppNotices::Quit>("Quit")
        .StaticFunction<&HostNativeCalls>("NativeCalls")
        .StaticFunction<&HostCrashCalls>("CrashCalls")
        .StaticFunction<&HostScreenshot>("Screenshot");
    lua_createtable(L, static_cast<int>(options.args.size()), 1);
    lua_pushstring(L, options.file.c_str());
    lua_rawseti(L, -2, 0);
    for (std::size_t i = 0; i < options.args.size(); ++i) {
        lua_pushstring(L, options.args[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setglobal(L, "arg");
}

}  // namespace

int RunLuaCommand(const LuaCommandOptions& options) {
    std::string source;
    try {
        source = engine::ReadWholeFile(options.file, lua::LuaFileSource::MAX_SCRIPT_BYTES);
    } catch (const engine::IOError& error) {
        std::fprintf(stderr, "brannic lua: %s\n", error.what());
        return 1;
    }

    int status = 0;
    int timerHook = 0;
    try {
        ApplyHostOptions(options.host);
        engine::HostSignals::Install();  // Ctrl-Z pauses the app, SIGTERM makes it quit
        StartPictures(options.pictures);
        // The shell's subsystems report through the event bus (the download manager's
        // progress); without the boot controller, which builds the pool as it starts,
        // the host builds it for the script.
        UG_EventPool::InitPool();
        InstallShellBindings();
        auto manager = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
        if (!manager->lua || !manager->loader) {
            // Its creation failed; the engine log says why.
            throw engine::InvalidOperationError(
                "the Lua manager could not start (see the error above)");
        }
        manager->loader->beZip = options.bundleMode;
        if (options.bundleMode) {
            Sharper::AddLuaBundles(*manager->loader);  // as the start-up does on a device
        }
        lua::LuaState& state = *manager->lua;
        std::string dir = fs::absolute(options.file).parent_path().string();
        state.AddSearchPath(dir);
        state.Start();
        RegisterHost(state.L(), options);
        manager->StartLooper();
        // As the boot controller does once Lua runs: the script timers start, and every
        // frame advances them by the frame time.
        TimerTool::init();
        timerHook =
            engine::Engine::AddFrameHook([] { TimerTool::tick(engine::Time::DeltaTime()); });
        lua::RunChunk(state.L(), source, "@" + options.file);
        FinishPictures(options.pictures);
    } catch (const lua::LuaError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brannic lua: %s\n", e.what());
        status = 1;
    }
    if (timerHook != 0) {
        engine::Engine::RemoveFrameHook(timerHook);
        TimerTool::init();  // drops the script's timers while their state is still open
    }
    engine::HostSignals::Uninstall();
    AppFacade::Instance().RemoveManager("LuaManager");
    engine::Engine::Reset();
    AppFacade::Reset();
    return status;
}
