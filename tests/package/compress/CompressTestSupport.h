// The extraction pipeline's fixture: an application layout of its own (installer files in
// StreamingAssets, a persistent directory), fresh managers, recorders for the pipeline's
// events and callback, a frame hook that pumps the managers the way the boot controller
// does, and helpers that build real packages (a UPK archive in a 7z archive).
#pragma once

#include <algorithm>
#include <any>
#include <functional>
#include <map>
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
#include "package/UG_UPKFolder.h"
#include "support/FileFaults.h"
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

    // Ends the process; `stepWorker` false ends it as a kill would, without another frame
    // for the pipeline (a worker that died is never collected).
    void EndProcess(bool stepWorker = true) {
        if (compress) {
            compress->WaitForWorker(60000);
        }
        for (int i = 0; stepWorker && i < 100 && compress && compress->IsExtracting(); ++i) {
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

    // The process is killed (the pipeline sees no further frame) and started again.
    void KillAndRestart() {
        EndProcess(false);
        StartProcess();
    }

    // Moves the persistent directory to `relative` (below the test's directory) for the
    // next process.
    void UsePersistentDirectory(const std::string& relative) {
        m_persistent = relative;
        fs::create_directories(Path(relative));
        Restart();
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

    // Steps frames until `kill` fired on the worker, and no frame after it: the pipeline
    // never learns that its worker died. False when the run ended first.
    bool RunUntilKilled(const testsupport::KillAfterBytes& kill, int maxFrames = 3000) {
        for (int frame = 0; frame < maxFrames && results.empty(); ++frame) {
            if (compress && compress->IsExtracting()) {
                compress->WaitForWorker(60000);
            } else if (engine::WebRequest::RunningCount() > 0) {
                engine::WebRequest::WaitForActivity(50);
            }
            if (kill.Fired()) {
                return true;
            }
            engine::Engine::Step(1.0f / 30.0f);
        }
        return kill.Fired();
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

    // A 7z package at `path` holding exactly `entries` (name -> bytes), made by the
    // package writer with `compression` ("lzma1", "store", ...).
    void MakeRawPackage(const std::string& path, const std::map<std::string, std::string>& entries,
                        const std::string& compression = "lzma1") {
        std::vector<package::SevenZipFile> files;
        int i = 0;
        for (const auto& [name, bytes] : entries) {
            const std::string source = Path("raw-sources/" + std::to_string(i++));
            WriteFile(source, bytes);
            files.push_back({name, source});
        }
        fs::create_directories(fs::path(path).parent_path());
        package::Write7z(path, files, {compression, 6});
    }

    // The bytes of a UPK archive of `files` (path -> contents).
    std::string UpkOf(const std::map<std::string, std::string>& files) {
        const std::string folder = Path("upk-sources") + "/";
        fs::remove_all(folder);
        for (const auto& [name, contents] : files) {
            WriteFile(folder + name, contents);
        }
        Compress::UPK::UG_UPKFolder::PackFolder(folder, Path("upk-out.upk"), {});
        return ReadFile(Path("upk-out.upk"));
    }

    // The shipped configuration of ShipInstaller.
    static constexpr const char* SHIPPED_CONFIG =
        "[GameData]\nAppVersion=3\nPkgVersion=0\nResVersion=4\n";

    // An installer with `count` packages of package version `version`: package i holds
    // Android/p<i>.txt and its own Android/common.txt (the last one wins).
    void ShipInstaller(int count, int version) {
        WriteFile(Shipped() + "/GameConfig.ini", SHIPPED_CONFIG);
        std::string info = std::to_string(count) + "\n" + std::to_string(version) + "\n0\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = "brannic" + std::to_string(i) + ".pkg";
            MakePackage(Shipped() + "/" + name,
                        {{"Android/p" + std::to_string(i) + ".txt", "package " + std::to_string(i)},
                         {"Android/common.txt", "from " + std::to_string(i)},
                         {"Android/big" + std::to_string(i) + ".bin",
                          package::test::Pattern(40000 + 1000 * i, i)}});
            info += name + " " + std::to_string(fs::file_size(Shipped() + "/" + name)) + "\n";
        }
        WriteFile(Shipped() + "/pkgInfo.txt", info);
    }

    void ExpectProgressFromZeroToOne() const {
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front(), 0.0f);
        EXPECT_EQ(progress.back(), 1.0f);
        for (std::size_t i = 1; i < progress.size(); ++i) {
            EXPECT_GE(progress[i], progress[i - 1]) << "event " << i;
            EXPECT_LE(progress[i], 1.0f);
        }
    }

    // Files directly in the persistent directory (packages and UPK files left behind).
    std::vector<std::string> LooseFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Persistent())) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".pkg") || name.ends_with(".upk")) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Persistent() const { return Path(m_persistent); }
    std::string Shipped() const { return Path("app/StreamingAssets"); }
    std::string Bundle() const { return Persistent() + "/brannic"; }

    std::unique_ptr<UG_Compress> compress;
    std::vector<StepRecord> steps;
    std::vector<float> progress;
    std::vector<bool> results;
    int firstCompressEvents = 0;

private:
    int m_hook = -1;
    std::string m_persistent = "persistent";
};

}  // namespace package::test
