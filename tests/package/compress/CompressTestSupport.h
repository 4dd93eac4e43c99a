// The extraction pipeline's fixture: an application layout of its own (installer files in
// StreamingAssets, a persistent directory), fresh managers, recorders for the pipeline's
// events and callback, a frame hook that pumps the managers the way the boot controller
// does, and helpers that build real packages (a UPK archive in a 7z archive).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../PackageTestSupport.h"
#include "config/UG_Config.h"
#include "config/UG_GameConfig.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Prefs.h"
#include "engine/web/WebRequest.h"
#include "events/UG_CoroutinerManager.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "events/UG_Events.h"
#include "package/PackageWriter.h"
#include "package/UG_Compress.h"
#include "update/UG_DownLoadManager.h"

namespace package::test {

struct StepRecord {
    UG_CompressStep step;
    UG_CompressErrorType error;
};

class CompressTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* dir : {"persistent", "app/StreamingAssets", "app/Data", "cache"}) {
            fs::create_directories(Path(dir));
        }
        StartProcess();
    }

    void TearDown() override {
        EndProcess();
        TempDirTest::TearDown();
    }

    // What a new process of the application starts with: the directories, fresh managers
    // and settings, the configuration loaded from the persistent copy when there is one
    // (as the boot does before it takes the pipeline), and a pipeline from nothing.
    void StartProcess() {
        engine::Prefs::Close();
        engine::Application::SetPersistentDataPath(Persistent());
        engine::Application::SetStreamingAssetsPath(Shipped());
        engine::Application::SetDataPath(Path("app/Data"));
        engine::Application::SetTemporaryCachePath(Path("cache"));
        engine::Engine::Reset();
        UG_EventPool::InitPool();
        UG_EventManager::ResetInstance();
        UG_DownLoadManager::ResetInstance();
        UG_CoroutinerManager::ResetInstance();
        UG_GameConfig::ResetInstance();
        UG_Config::ResetState();
        UG_Compress::waitUncompressFiles.clear();
        UG_Compress::uncompressTotalCount = 0;
        if (fs::exists(Persistent() + "/GameConfig.ini")) {
            UG_Config::GetData(false);
        }
        steps.clear();
        progress.clear();
        results.clear();
        firstCompressEvents = 0;

        auto& bus = UG_EventManager::Instance();
        bus.AddListener(UG_EventManager::EventDelegate<UG_CompressStepEvent>::Make(
                            this, &steps,
                            [this](const UG_CompressStepEvent& e) {
                                steps.push_back({e.Setp(), e.ErrorType()});
                            }),
                        UG_EventManager::BROADCAST);
        bus.AddListener(
            UG_EventManager::EventDelegate<UG_CompressProgressEvent>::Make(
                this, &progress,
                [this](const UG_CompressProgressEvent& e) { progress.push_back(e.Progress()); }),
            UG_EventManager::BROADCAST);
        bus.AddListener(UG_EventManager::EventDelegate<UG_FristCompressEvent>::Make(
                            this, &firstCompressEvents,
                            [this](const UG_FristCompressEvent&) { ++firstCompressEvents; }),
                        UG_EventManager::BROADCAST);
        compress = std::make_unique<UG_Compress>();
        // The boot controller's per-frame order: scheduler, downloads, scheduler, pipeline.
        m_hook = engine::Engine::AddFrameHook([this] {
            UG_CoroutinerManager::Instance().Update();
            UG_DownLoadManager::Instance().Update();
            UG_CoroutinerManager::Instance().Update();
            if (compress) {
                compress->Update();
            }
        });
    }

    void EndProcess() {
        if (compress) {
            compress->WaitForWorker(60000);
        }
        for (int i = 0; i < 100 && compress && compress->IsExtracting(); ++i) {
            engine::Engine::Step(1.0f / 30.0f);
        }
        engine::Engine::RemoveFrameHook(m_hook);
        compress.reset();
        EXPECT_TRUE(UG_Compress::WaitForAllWorkers(60000));
        UG_DownLoadManager::Instance().ClearAllDoanload();
        for (int i = 0; i < 1000 && engine::WebRequest::RunningCount() > 0; ++i) {
            engine::WebRequest::WaitForActivity(50);
            engine::Engine::Step(1.0f / 30.0f);
        }
        UG_DownLoadManager::ResetInstance();
        UG_CoroutinerManager::ResetInstance();
        UG_EventManager::ResetInstance();
        UG_Config::ResetState();
        UG_GameConfig::ResetInstance();
        UG_Compress::waitUncompressFiles.clear();
        engine::Prefs::Close();
        engine::Engine::Reset();
    }

    void Restart() {
        EndProcess();
        StartProcess();
    }

    // A completion callback that records the boxed success flag.
    UG_DefineCB Callback() {
        return UG_DefineCB::Make(this, &results, [this](const std::any& value) {
            results.push_back(std::any_cast<bool>(value));
        });
    }

    // Steps frames until `done` holds, at most `maxFrames`. Between frames it blocks on what
    // the pipeline waits for: a running worker, or the web transfers of the shipped files.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        for (int frame = 0; frame < maxFrames; ++frame) {
            if (done()) {
                return true;
            }
            if (compress && compress->IsExtracting()) {
                compress->WaitForWorker(60000);
            } else if (engine::WebRequest::RunningCount() > 0) {
                engine::WebRequest::WaitForActivity(50);
            }
            engine::Engine::Step(1.0f / 30.0f);
        }
        return done();
    }

    bool RunUntilCalledBack() {
        return RunUntil([this] { return !results.empty(); });
    }

    // Steps until no download is queued or running, then a few frames more.
    void RunUntilIdle() {
        RunUntil([] {
            return UG_DownLoadManager::Instance().TaskCount() == 0 &&
                   engine::WebRequest::RunningCount() == 0;
        });
        for (int i = 0; i < 5; ++i) {
            engine::Engine::Step(1.0f / 30.0f);
        }
    }

    std::vector<UG_CompressStep> StepValues() const {
        std::vector<UG_CompressStep> values;
        for (const StepRecord& record : steps) {
            values.push_back(record.step);
        }
        return values;
    }

    // A package at `path` holding a UPK of `files` (path -> contents) at the resource
    // root.
    void MakePackage(const std::string& path, const std::map<std::string, std::string>& files) {
        const std::string folder = Path("sources/" + fs::path(path).filename().string()) + "/";
        fs::remove_all(folder);
        for (const auto& [name, contents] : files) {
            WriteFile(folder + name, contents);
        }
        fs::create_directories(fs::path(path).parent_path());
        package::MakePackage(folder, path);
    }

    std::string Persistent() const { return Path("persistent"); }
    std::string Shipped() const { return Path("app/StreamingAssets"); }
    std::string Bundle() const { return Persistent() + "/brannic"; }

    std::unique_ptr<UG_Compress> compress;
    std::vector<StepRecord> steps;
    std::vector<float> progress;
    std::vector<bool> results;
    int firstCompressEvents = 0;

private:
    int m_hook = -1;
};

}  // namespace package::test
