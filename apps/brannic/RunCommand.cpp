#include "RunCommand.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ShellBindings.h"
#include "boot/Main.h"
#include "boot/framework/AppFacade.h"
#include "boot/game/GameManager.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/native/HostSignals.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "events/UG_ToLuaDelegateEvents.h"

namespace fs = std::filesystem;

namespace {

// Shows the extraction on standard error: a bar on a terminal, plain lines otherwise.
class ProgressDisplay {
public:
    ProgressDisplay() : m_terminal(::isatty(STDERR_FILENO) == 1) {}
    ~ProgressDisplay() { EndBar(); }

    void Progress(int percent) {
        if (percent == m_percent) {
            return;
        }
        m_percent = percent;
        if (m_terminal) {
            const int filled = percent / 5;
            std::fprintf(stderr, "\rextracting [%-20.*s] %3d%%", filled, "####################",
                         percent);
            std::fflush(stderr);
            m_barShown = true;
        } else if (percent % 10 == 0) {
            std::fprintf(stderr, "extracting: %d%%\n", percent);
        }
    }
    void Line(const std::string& text) {
        EndBar();
        std::fprintf(stderr, "%s\n", text.c_str());
    }

private:
    void EndBar() {
        if (m_barShown) {
            std::fprintf(stderr, "\n");
            m_barShown = false;
        }
    }
    bool m_terminal;
    bool m_barShown = false;
    int m_percent = -1;
};

const char* StepName(int step) {
    static const char* names[] = {
        "none",        "checking the packages", "decompressing", "unpacking", "server version",
        "downloading", "applying patch",        "done",          "failed"};
    return step >= 0 && step <= 8 ? names[step] : "unknown step";
}

// The first scene: the main canvas the shell's screens go under, and the boot controller.
void BuildFirstScene() {
    auto canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    engine::GameObject::Create("Main")->AddComponent<Main>();
}

bool CheckAppDir(const std::string& appDir, std::string& problem) {
    if (appDir.empty()) {
        problem = "no app directory given";
        return false;
    }
    if (!fs::is_directory(appDir)) {
        problem = "the app directory " + appDir + " does not exist";
        return false;
    }
    if (!fs::is_regular_file(fs::path(appDir) / "StreamingAssets" / "GameConfig.ini")) {
        problem = appDir + "/StreamingAssets/GameConfig.ini is missing: an installer ships it";
        return false;
    }
    return true;
}

}  // namespace

int RunRunCommand(const RunCommandOptions& options) {
    std::string problem;
    if (!CheckAppDir(options.host.appDir, problem)) {
        std::fprintf(stderr, "brannic run: %s\n", problem.c_str());
        return 2;
    }
    std::unique_ptr<std::ofstream> trace;
    if (!options.traceFile.empty()) {
        trace = std::make_unique<std::ofstream>(options.traceFile, std::ios::trunc);
        if (!*trace) {
            std::fprintf(stderr, "brannic run: cannot write the trace file %s\n",
                         options.traceFile.c_str());
            return 2;
        }
    }
    int status = 0;
    ProgressDisplay display;
    try {
        ApplyHostOptions(options.host);
        engine::HostSignals::Install();  // Ctrl-Z pauses the app, SIGTERM makes it quit
        StartPictures(options.pictures);
        InstallShellBindings();
        UG_ToLuaDelegateEvents::SetTraceObserver(
            [&](std::string_view name, const std::string& msg) {
                if (trace) {
                    nlohmann::json line;
                    line["name"] = name;
                    nlohmann::json data = nlohmann::json::parse(msg, nullptr, false);
                    line["data"] = data.is_discarded() ? nlohmann::json(msg) : data;
                    *trace << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                           << '\n';
                    trace->flush();
                }
                if (name == "CompressProgress" || name == "CompressStep") {
                    const nlohmann::json data = nlohmann::json::parse(msg, nullptr, false);
                    if (data.is_object() && name == "CompressProgress") {
                        display.Progress(data.value("progress", 0));
                    } else if (data.is_object()) {
                        display.Line(std::string("step: ") + StepName(data.value("step", 0)));
                    }
                }
            });
        BuildFirstScene();

        bool luaStarted = false;
        auto done = [&]() -> bool {
            luaStarted = luaStarted || GameManager::initialize;
            if (options.untilLua && luaStarted) {
                return true;
            }
            return options.seconds > 0.0 && engine::Time::TimeSinceStart() >= options.seconds;
        };
        std::int64_t frames = 0;
        if (options.fps > 0) {
            // Paced: Engine::Run steps in real time; the limit checks run after every frame.
            engine::Engine::Run(options.fps, options.frames, [&] {
                ++frames;
                if (done()) {
                    engine::Application::Quit();
                }
            });
        } else {
            const float dt = 1.0f / 30.0f;
            while ((options.frames <= 0 || frames < options.frames) && !engine::Engine::HasQuit()) {
                engine::Engine::Step(dt);
                ++frames;
                if (done()) {
                    break;
                }
            }
        }
        if (options.untilLua && !luaStarted) {
            auto* main = engine::GameObject::Find("Main")
                             ? engine::GameObject::Find("Main")->GetComponent<Main>().get()
                             : nullptr;
            if (main != nullptr && main->CurrentPhase() == Main::Phase::LuaRunning) {
                display.Line("brannic run: the Lua entry script failed (see the error above)");
                status = 1;
            } else {
                display.Line("brannic run: the boot did not reach Lua within the limit");
                status = 3;
            }
        } else {
            display.Line("brannic run: " + std::to_string(frames) + " frames");
        }
        FinishPictures(options.pictures);
    } catch (const std::exception& e) {
        display.Line(std::string("brannic run: ") + e.what());
        status = 2;
    }
    UG_ToLuaDelegateEvents::SetTraceObserver(nullptr);
    engine::HostSignals::Uninstall();
    engine::Engine::Reset();
    AppFacade::Reset();
    return status;
}
