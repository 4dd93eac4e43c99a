// The resource manager's bookkeeping per request, with 50 and with 5000 bundles in the
// manifest (bench/README.md, "Resources and web requests for scripts"):
//   BM_GetRealAssetPath     a bundle name without "/" resolved through the manifest index
//   BM_ManifestScan         the same answer found by scanning the manifest's list, the way
//                           the name was looked up before the index (the floor it replaces)
//   BM_LoadPrefabServed     LoadPrefab of a loaded bundle, the frames until its callback
//                           (one asynchronous template load), and UnloadAssetBundle
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "boot/framework/AppFacade.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "engine/web/AssetBundleCache.h"
#include "engine/web/WebRequest.h"
#include "script/ResourceManager.h"
#include "script/Util.h"
#include "support/TestFiles.h"

namespace {

std::string BundleName(int i) {
    return "group" + std::to_string(i % 10) + "/bundle" + std::to_string(i) + ".vexel3d";
}

// A manager whose manifest lists `count` bundles; the last one exists and is loaded.
struct Setup {
    explicit Setup(int count) : dir("brannic-bench-res") {
        engine::Engine::Reset();
        AppFacade::Reset();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath(dir.Path());
        engine::AssetBundleCache::SetDirectory(dir.Path() + "/cache");
        std::vector<engine::AssetBundleManifest::BundleInfo> bundles;
        for (int i = 0; i < count; ++i) {
            bundles.push_back({BundleName(i), "ab" + std::to_string(i), {}});
        }
        const auto manifest = engine::AssetBundleManifest::BuildBundle(bundles);
        testsupport::WriteText(Util::DataPath() + "StreamingAssets",
                               std::string(manifest.begin(), manifest.end()));
        last = BundleName(count - 1);
        const auto bundle = engine::AssetBundle::Build(
            last, {{"Panel.template", testsupport::Bytes(R"({"template": 1, "root": {}})")}});
        testsupport::WriteText(Util::DataPath() + last, std::string(bundle.begin(), bundle.end()));
        manager = AppFacade::Instance().AddManager<ResourceManager>("ResourceManager");
        bool ready = false;
        manager->Initialize("StreamingAssets", [&] { ready = true; });
        Until([&] { return ready; });
        shortName = "Bundle" + std::to_string(count - 1);
        bool loaded = false;
        manager->LoadPrefab(shortName, "Panel", [&](const auto&) { loaded = true; });
        Until([&] { return loaded; });
    }
    ~Setup() {
        AppFacade::Reset();
        engine::Engine::Reset();
    }
    static void Until(const std::function<bool()>& done) {
        for (int i = 0; i < 10000 && !done(); ++i) {
            engine::WebRequest::WaitForActivity(10);
            engine::Engine::Step(0.0f);
        }
        if (!done()) {
            throw std::runtime_error("the resource manager did not answer");
        }
    }
    testsupport::TempDir dir;
    std::shared_ptr<ResourceManager> manager;
    std::string last;
    std::string shortName;
};

void BM_GetRealAssetPath(benchmark::State& state) {
    engine::ScopedLogCapture quiet;
    Setup s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.manager->GetRealAssetPath(s.shortName));
    }
    if (s.manager->GetRealAssetPath(s.shortName) != s.last) {
        state.SkipWithError("wrong path");
    }
}
BENCHMARK(BM_GetRealAssetPath)->Arg(50)->Arg(5000);

void BM_ManifestScan(benchmark::State& state) {
    engine::ScopedLogCapture quiet;
    Setup s(static_cast<int>(state.range(0)));
    const std::vector<std::string>& all = s.manager->AllManifest();
    const std::string wanted = engine::AsciiLower(s.shortName) + ".vexel3d";
    for (auto _ : state) {
        const std::string* found = nullptr;
        for (const std::string& entry : all) {
            const std::size_t slash = entry.find_last_of('/');
            if (std::string_view(entry).substr(slash == std::string::npos ? 0 : slash + 1) ==
                wanted) {
                found = &entry;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ManifestScan)->Arg(50)->Arg(5000);

void BM_LoadPrefabServed(benchmark::State& state) {
    engine::ScopedLogCapture quiet;
    Setup s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool served = false;
        s.manager->LoadPrefab(s.shortName, "Panel", [&](const auto& objects) {
            served = objects && !objects->empty() && (*objects)[0];
        });
        while (!served) {
            engine::Engine::Step(0.0f);
        }
        s.manager->UnloadAssetBundle(s.shortName, false);
    }
    AssetBundleInfo* info = s.manager->GetLoadedAssetBundle(s.last);
    if (info == nullptr || info->m_ReferencedCount != 1) {
        state.SkipWithError("the reference count drifted");
    }
}
BENCHMARK(BM_LoadPrefabServed)->Arg(50)->Arg(5000);

}  // namespace

BENCHMARK_MAIN();
