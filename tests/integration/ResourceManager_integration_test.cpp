// ResourceManager against real files in the data directory (the manifest, through file://)
// and bundles served by nginx: names, one load for queued requests, shared and transitive
// dependencies loaded once and unloaded with their last dependent, cycles, the bundle
// cache, every failure path with its callback, Lua callbacks, debug builds and the atlas
// loader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebTestSupport.h"
#include "boot/framework/AppConst.h"
#include "boot/framework/AppFacade.h"
#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/SpriteAtlas.h"
#include "engine/core/Texture2D.h"
#include "engine/web/AssetBundleCache.h"
#include "script/LuaManager.h"
#include "script/ResourceManager.h"
#include "script/Util.h"
#include "script/lua/ResourceBinding.h"
#include "script/lua/ScriptBinding.h"

namespace brannic::test {
namespace {

namespace fs = std::filesystem;
using Info = engine::AssetBundleManifest::BundleInfo;
using Objects = std::optional<ResourceManager::ObjectArray>;

class ResourceManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_served = new testsupport::TempDir("brannic-res-served");
        s_nginx = new NginxServer(s_served->Path());
        s_nginx->Start();
    }
    static void TearDownTestSuite() {
        delete s_nginx;
        delete s_served;
    }

    void SetUp() override {
        engine::Engine::Reset();
        AppFacade::Reset();
        m_root = std::make_unique<testsupport::TempDir>("brannic-res");
        m_test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        engine::Application::SetPlatform(engine::RuntimePlatform::Android);
        engine::Application::SetPersistentDataPath(m_root->Path() + "/persistent");
        engine::Application::SetStreamingAssetsPath(m_root->Path() + "/streaming");
        engine::AssetBundleCache::SetDirectory(m_root->Path() + "/cache");
        fs::create_directories(Util::DataPath());
        AppConst::DebugMode = false;
        m_log = std::make_unique<engine::ScopedLogCapture>();
    }
    void TearDown() override {
        m_log.reset();
        AppFacade::Reset();
        engine::Engine::Reset();
        engine::AssetBundleCache::SetDirectory("");
        LuaManager::ClearBindingRegistrars();
        engine::Resources::Reset();
        AppConst::DebugMode = false;
    }

    // A bundle of templates, in the data directory and below this test's folder on nginx.
    void Bundle(const std::string& name, const std::vector<std::string>& templates) {
        const auto bytes = TemplateBundle(name, templates);
        const std::string text(bytes.begin(), bytes.end());
        testsupport::WriteText(Util::DataPath() + name, text);
        testsupport::WriteText(s_served->Path() + "/" + m_test + "/" + name, text);
    }
    void RemoveBundle(const std::string& name) {
        fs::remove(Util::DataPath() + name);
        fs::remove(s_served->Path() + "/" + m_test + "/" + name);
    }
    void Manifest(std::vector<Info> bundles) {
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            if (bundles[i].hash.empty()) {
                bundles[i].hash = "a" + std::to_string(1000 + i);
            }
        }
        const auto bytes = engine::AssetBundleManifest::BuildBundle(bundles);
        testsupport::WriteText(Util::DataPath() + "StreamingAssets",
                               std::string(bytes.begin(), bytes.end()));
    }
    // The manager, initialised from the data directory; its bundles then come from nginx
    // when `fromNginx`.
    std::shared_ptr<ResourceManager> Start(bool fromNginx = true) {
        auto manager = AppFacade::Instance().AddManager<ResourceManager>("ResourceManager");
        bool ready = false;
        manager->Initialize("StreamingAssets", [&] { ready = true; });
        EXPECT_TRUE(StepUntil([&] { return ready; })) << "initOK";
        if (fromNginx) {
            manager->m_BaseDownloadingURL = s_nginx->Url("/" + m_test + "/");
        }
        return manager;
    }
    int Gets(const std::string& name, int status = 200) {
        SettleAccessLog(*s_nginx);
        return CountGets(*s_nginx, "/" + m_test + "/" + name, status);
    }
    static int Count(const std::shared_ptr<ResourceManager>& m, const std::string& path) {
        AssetBundleInfo* info = m->GetLoadedAssetBundle(path);
        return info ? info->m_ReferencedCount : -1;
    }
    // Loads `name` and waits for its callback; answers what the callback received.
    Objects Load(const std::shared_ptr<ResourceManager>& m, const std::string& name,
                 const std::vector<std::string>& assets) {
        bool called = false;
        Objects got;
        m->LoadPrefab(name, assets, [&](const Objects& objects) {
            called = true;
            got = objects;
        });
        EXPECT_TRUE(StepUntil([&] { return called; })) << "callback of " << name;
        return got;
    }
    int Lines(const std::string& text) const {
        return m_log->Sink().Count(engine::LogLevel::Info, text) +
               m_log->Sink().Count(engine::LogLevel::Warning, text) +
               m_log->Sink().Count(engine::LogLevel::Error, text);
    }

    static inline testsupport::TempDir* s_served = nullptr;
    static inline NginxServer* s_nginx = nullptr;
    std::unique_ptr<testsupport::TempDir> m_root;
    std::unique_ptr<engine::ScopedLogCapture> m_log;
    std::string m_test;
};

TEST_F(ResourceManagerTest, InitializeReadsTheManifestAndNamesResolveThroughIt) {
    Manifest({{"ui/login.vexel3d", "", {}},
              {"common/login.vexel3d", "", {}},
              {"ui/shop.vexel3d", "", {}}});
    auto m = Start(false);
    EXPECT_EQ(m->m_BaseDownloadingURL, "file:///" + Util::DataPath());
    ASSERT_TRUE(m->m_AssetBundleManifest);
    EXPECT_EQ(m->AllManifest().size(), 3u);
    EXPECT_EQ(Count(m, "StreamingAssets"), 1) << "the manifest bundle, served once";
    struct Case {
        const char* name;
        std::optional<std::string> path;
    };
    for (const Case& c :
         {Case{"UI/Login", "ui/login.vexel3d"},  // a "/": not looked up
          Case{"Login", "ui/login.vexel3d"},     // the first entry of that name
          Case{"shop.vexel3d", "ui/shop.vexel3d"}, Case{"StreamingAssets", "StreamingAssets"},
          Case{"Other/None", "other/none.vexel3d"}, Case{"nowhere", std::nullopt}}) {
        EXPECT_EQ(m->GetRealAssetPath(c.name), c.path) << c.name;
    }
    EXPECT_EQ(
        m_log->Sink().Count(engine::LogLevel::Error, "GetRealAssetPath Error:>>nowhere.vexel3d"),
        1);
}

TEST_F(ResourceManagerTest, RequestsInOneFrameShareOneLoadAndAreServedInOrder) {
    Bundle("ui/panel.vexel3d", {"Panel", "Other"});
    Manifest({{"ui/panel.vexel3d", "", {}}});
    auto m = Start();
    std::vector<std::string> order;
    Objects first;
    m->LoadPrefab("Panel", "Panel", [&](const Objects& o) {
        order.push_back("first");
        first = o;
    });
    m->LoadPrefab("panel", std::vector<std::string>{"Other", "Missing", "Panel"},
                  [&](const Objects& o) {
                      order.push_back("second");
                      ASSERT_TRUE(o);
                      ASSERT_EQ(o->size(), 3u);
                      EXPECT_EQ((*o)[0]->Name(), "Other");
                      EXPECT_EQ((*o)[1], nullptr) << "a missing template is none in its slot";
                      EXPECT_EQ((*o)[2]->Name(), "Panel");
                  });
    EXPECT_EQ(m->m_LoadRequests.size(), 1u);
    EXPECT_EQ(m->m_LoadRequests.at("ui/panel.vexel3d").size(), 2u);
    ASSERT_TRUE(StepUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(first && first->size() == 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<engine::GameObjectTemplate>((*first)[0]));
    EXPECT_EQ(Count(m, "ui/panel.vexel3d"), 2);
    EXPECT_TRUE(m->m_LoadRequests.empty());
    EXPECT_EQ(Gets("ui/panel.vexel3d"), 1);

    m->UnloadAssetBundle("Panel", false);
    EXPECT_EQ(Count(m, "ui/panel.vexel3d"), 1) << "the first release keeps it";
    EXPECT_EQ(Lines("2 assetbundle(s) in memory before unloading ui/panel.vexel3d"), 1);
    EXPECT_EQ(Lines("2 assetbundle(s) in memory after unloading ui/panel.vexel3d"), 1);
    m->UnloadAssetBundle("Panel", false);
    EXPECT_EQ(Count(m, "ui/panel.vexel3d"), -1);
    EXPECT_EQ(Lines("ui/panel.vexel3d has been unloaded successfully"), 1);
    EXPECT_EQ(Lines("1 assetbundle(s) in memory after unloading ui/panel.vexel3d"), 1);
    m->UnloadAssetBundle("Panel", false);  // not loaded: nothing happens
    EXPECT_EQ(Lines("ui/panel.vexel3d has been unloaded successfully"), 1);
}

TEST_F(ResourceManagerTest, SharedDependencyIsLoadedOnceAndUnloadedWithItsLastDependent) {
    Bundle("ui/a.vexel3d", {"A"});
    Bundle("ui/b.vexel3d", {"B"});
    Bundle("common/d.vexel3d", {"D"});
    Manifest({{"ui/a.vexel3d", "", {"common/d.vexel3d"}},
              {"ui/b.vexel3d", "", {"common/d.vexel3d"}},
              {"common/d.vexel3d", "", {}}});
    auto m = Start();
    ASSERT_TRUE(Load(m, "a", {"A"}));
    ASSERT_TRUE(Load(m, "b", {"B"}));
    EXPECT_EQ(Gets("common/d.vexel3d"), 1);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 2) << "one reference for each bundle that needs it";
    EXPECT_EQ(m->m_Dependencies.at("ui/a.vexel3d"), std::vector<std::string>{"common/d.vexel3d"});

    m->UnloadAssetBundle("a", false);
    EXPECT_EQ(Count(m, "ui/a.vexel3d"), -1);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 1) << "b still needs it";
    EXPECT_NE(m->GetLoadedAssetBundle("ui/b.vexel3d"), nullptr);
    EXPECT_FALSE(m->m_Dependencies.contains("ui/a.vexel3d"));
    // b keeps working, and a loads again (with d from memory) after its release.
    ASSERT_TRUE(Load(m, "b", {"B"}));
    ASSERT_TRUE(Load(m, "a", {"A"}));
    EXPECT_EQ(Gets("common/d.vexel3d"), 1);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 2);

    m->UnloadAssetBundle("a", false);
    m->UnloadAssetBundle("b", false);
    EXPECT_EQ(Count(m, "ui/b.vexel3d"), 1);
    m->UnloadAssetBundle("b", false);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), -1);
    EXPECT_EQ(m->LoadedCount(), 1) << "only the manifest bundle is left";
    EXPECT_TRUE(m->m_Dependencies.empty());
    EXPECT_EQ(Lines("common/d.vexel3d has been unloaded successfully"), 1);
}

TEST_F(ResourceManagerTest, TransitiveDependenciesAndCyclesUnloadCompletely) {
    Bundle("ui/top.vexel3d", {"Top"});
    Bundle("ui/mid.vexel3d", {"Mid"});
    Bundle("common/base.vexel3d", {"Base"});
    Bundle("x/ping.vexel3d", {"Ping"});
    Bundle("x/pong.vexel3d", {"Pong"});
    Manifest({{"ui/top.vexel3d", "", {"ui/mid.vexel3d"}},
              {"ui/mid.vexel3d", "", {"common/base.vexel3d"}},
              {"common/base.vexel3d", "", {}},
              {"x/ping.vexel3d", "", {"x/pong.vexel3d"}},
              {"x/pong.vexel3d", "", {"x/ping.vexel3d"}}});
    auto m = Start();
    ASSERT_TRUE(Load(m, "top", {"Top"}));
    EXPECT_EQ(m->LoadedCount(), 4);
    EXPECT_EQ(Count(m, "common/base.vexel3d"), 2) << "held by top and by mid";
    m->UnloadAssetBundle("top", true);
    EXPECT_EQ(m->LoadedCount(), 1);
    EXPECT_TRUE(m->m_Dependencies.empty());

    const Objects ping = Load(m, "ping", {"Ping"});
    ASSERT_TRUE(ping && (*ping)[0]);
    EXPECT_EQ(Count(m, "x/pong.vexel3d"), 1);
    m->UnloadAssetBundle("ping", false);
    EXPECT_EQ(m->LoadedCount(), 1) << "the cycle is broken where it closes";
    ASSERT_TRUE(Load(m, "pong", {"Pong"}));
    m->UnloadAssetBundle("pong", false);
    EXPECT_EQ(m->LoadedCount(), 1);
    EXPECT_EQ(Gets("x/ping.vexel3d"), 1) << "the second time from the cache";
}

TEST_F(ResourceManagerTest, BundlesNeedingOneDependencyAtOnceShareItsLoad) {
    Bundle("ui/a.vexel3d", {"A"});
    Bundle("ui/b.vexel3d", {"B"});
    Bundle("common/d.vexel3d", {"D"});
    Manifest({{"ui/a.vexel3d", "", {"common/d.vexel3d"}},
              {"ui/b.vexel3d", "", {"common/d.vexel3d"}},
              {"common/d.vexel3d", "", {}}});
    auto m = Start();
    int called = 0;
    m->LoadPrefab("a", "A", [&](const Objects& o) { called += o && (*o)[0] ? 1 : 100; });
    m->LoadPrefab("b", "B", [&](const Objects& o) { called += o && (*o)[0] ? 1 : 100; });
    m->LoadPrefab("common/d", "D", [&](const Objects& o) { called += o && (*o)[0] ? 1 : 100; });
    ASSERT_TRUE(StepUntil([&] { return called >= 3; }));
    EXPECT_EQ(called, 3);
    EXPECT_EQ(Gets("common/d.vexel3d"), 1);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 3) << "a, b and the request for d itself";
    EXPECT_FALSE(m_log->Sink().Contains("already loaded"));
}

TEST_F(ResourceManagerTest, CacheServesAnUnchangedBundleAndANewHashFetchesAgain) {
    Bundle("ui/panel.vexel3d", {"Panel"});
    Manifest({{"ui/panel.vexel3d", "0123abcd", {}}});
    {
        auto m = Start();
        ASSERT_TRUE(Load(m, "panel", {"Panel"}));
        m->UnloadAssetBundle("panel", false);
        ASSERT_TRUE(Load(m, "panel", {"Panel"}));
        EXPECT_EQ(Gets("ui/panel.vexel3d"), 1) << "the second load read the cache";
        AppFacade::Instance().RemoveManager("ResourceManager");
        engine::Engine::Reset();
        AppFacade::Reset();
    }
    Manifest({{"ui/panel.vexel3d", "0123abce", {}}});
    auto m = Start();
    ASSERT_TRUE(Load(m, "panel", {"Panel"}));
    EXPECT_EQ(Gets("ui/panel.vexel3d"), 2) << "a new content hash is a new entry";
}

TEST_F(ResourceManagerTest, FailedLoadsCallBackWithNoneAndLeaveNothingBehind) {
    Bundle("ui/a.vexel3d", {"A"});
    Bundle("common/d.vexel3d", {"D"});
    Bundle("ui/c.vexel3d", {"C"});
    Manifest({{"ui/a.vexel3d", "", {"common/d.vexel3d", "common/gone.vexel3d"}},
              {"common/d.vexel3d", "", {}},
              {"common/gone.vexel3d", "", {}},
              {"ui/missing.vexel3d", "", {}},
              {"ui/c.vexel3d", "", {"common/d.vexel3d"}}});
    auto m = Start();
    // A bundle that is not there: every waiting request hears of it.
    int nones = 0;
    for (int i = 0; i < 2; ++i) {
        m->LoadPrefab("missing", "X", [&](const Objects& o) { nones += o ? 0 : 1; });
    }
    ASSERT_TRUE(StepUntil([&] { return nones == 2; }));
    EXPECT_EQ(m_log->Sink().Count(engine::LogLevel::Error, "OnLoadAsset--->>>ui/missing.vexel3d"),
              1);
    EXPECT_TRUE(m->m_LoadRequests.empty());

    // A dependency that is not there: the record and the references it took go back.
    EXPECT_FALSE(Load(m, "a", {"A"}));
    EXPECT_FALSE(m->m_Dependencies.contains("ui/a.vexel3d"));
    EXPECT_EQ(Count(m, "common/d.vexel3d"), -1) << "d was loaded for a only, and went with it";
    EXPECT_EQ(Gets("ui/a.vexel3d", 200), 0) << "a itself is not fetched";
    Bundle("common/gone.vexel3d", {"Gone"});
    const Objects retried = Load(m, "a", {"A"});
    ASSERT_TRUE(retried && (*retried)[0]) << "a retry loads without a stale record";
    EXPECT_FALSE(m_log->Sink().Contains("already has a dependency record"));

    // A dependent whose own fetch fails gives its dependency back.
    RemoveBundle("ui/c.vexel3d");
    EXPECT_FALSE(Load(m, "c", {"C"}));
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 1) << "only a's reference is left";

    // Unknown names are raised to the caller; no callback.
    bool called = false;
    EXPECT_THROW(m->LoadPrefab("nowhere", "X", [&](const Objects&) { called = true; }),
                 engine::ArgumentError);
    EXPECT_THROW(m->UnloadAssetBundle("nowhere", false), engine::ArgumentError);
    StepFrames(3);
    EXPECT_FALSE(called);

    // An inactive manager runs no routines: its request is answered with none at once.
    m->GetGameObject()->SetActive(false);
    bool none = false;
    m->LoadPrefab("a", "A", [&](const Objects& o) { none = !o; });
    EXPECT_TRUE(none);
    EXPECT_TRUE(m->m_LoadRequests.empty());
    m->GetGameObject()->SetActive(true);
}

TEST_F(ResourceManagerTest, CallbackErrorsAreLoggedAndTheOthersStillServed) {
    Bundle("ui/panel.vexel3d", {"Panel"});
    Manifest({{"ui/panel.vexel3d", "", {}}});
    auto m = Start();
    bool second = false;
    m->LoadPrefab("panel", "Panel", [](const Objects&) { throw engine::Error("boom"); });
    m->LoadPrefab("panel", "Panel", [&](const Objects&) { second = true; });
    ASSERT_TRUE(StepUntil([&] { return second; }));
    EXPECT_TRUE(
        m_log->Sink().Contains("the LoadPrefab callback for ui/panel.vexel3d failed: boom"));
    EXPECT_TRUE(m->m_LoadRequests.empty());
    ASSERT_TRUE(Load(m, "panel", {"Panel"})) << "the bundle is not stuck";
}

TEST_F(ResourceManagerTest, ScriptsLoadThroughLuaAndAnswerAtlasRequests) {
    Bundle("ui/panel.vexel3d", {"Panel"});
    Manifest({{"ui/panel.vexel3d", "", {}}});
    LuaManager::ClearBindingRegistrars();
    LuaManager::AddBindingRegistrar(&RegisterScriptBinding);
    LuaManager::AddBindingRegistrar(&RegisterResourceBinding);
    auto lua = AppFacade::Instance().AddManager<LuaManager>("LuaManager");
    auto m = Start();
    lua->DoString(R"(
        rm = GameObject.Find("GameManager"):GetComponent("ResourceManager")
        rm:LoadPrefab("panel", "Panel", function(objs) one = objs end)
        rm:LoadPrefab("panel", {"Panel", "Missing"}, function(objs) two = objs end)
        rm:LoadPrefab("ui/missing", "X", function(objs) failed = (objs == nil) end)
        ok, err = pcall(function() rm:LoadPrefab("nowhere", "X", function() end) end)
    )");
    const auto global = [&](const char* name) {
        lua_getglobal(lua->lua->L(), name);
        lua::Any v = lua::Any::FromStack(lua->lua->L(), -1);
        lua_pop(lua->lua->L(), 1);
        return v;
    };
    EXPECT_EQ(global("ok"), lua::Any(false));
    EXPECT_THAT(global("err").AsString(), ::testing::HasSubstr("no asset bundle named 'nowhere'"));
    ASSERT_TRUE(StepUntil([&] { return !global("two").IsNil() && global("failed").AsBool(); }));
    lua->DoString(R"(
        summary = tostring(#one) .. " " .. one[1].name .. " " .. tostring(two[2]) .. " " ..
                  tostring(rm:ReferencedCount("panel"))
        rm:UnloadAssetBundle("panel")
        rm:UnloadAssetBundle("panel", true)
        after = rm:ReferencedCount("panel")
    )");
    EXPECT_EQ(global("summary"), lua::Any("1 Panel nil 2"));
    EXPECT_TRUE(global("after").IsNil());

    // Sprite atlases come from ResMgr.OnRequestAtlas; without it the answer is none.
    auto loaderObject = engine::GameObject::Create("Atlases");
    loaderObject->AddComponent<AtlasLoader>();
    std::shared_ptr<engine::SpriteAtlas> answer;
    bool answered = false;
    const auto ask = [&](const std::string& tag) {
        answered = false;
        answer = nullptr;
        EXPECT_TRUE(engine::SpriteAtlasManager::RequestAtlas(tag, [&](auto atlas) {
            answered = true;
            answer = std::move(atlas);
        }));
    };
    ask("Icons");
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, nullptr);
    lua->DoString(R"(
        ResMgr = { OnRequestAtlas = function(tag)
            if tag == "Icons" then return SpriteAtlas(tag, {}) end
            return "not an atlas"
        end }
    )");
    ask("Icons");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Tag(), "Icons");
    ask("Other");
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer, nullptr);
    engine::Object::DestroyImmediate(loaderObject.get());
    EXPECT_FALSE(engine::SpriteAtlasManager::RequestAtlas("Icons", [](auto) {}));
    AppFacade::Instance().RemoveManager("LuaManager");
}

// The content tools' bundles and manifest, as a game team publishes them.
TEST_F(ResourceManagerTest, BundlesMadeByTheContentToolsLoadWithTheirDependencies) {
    const std::string src = m_root->Path() + "/src";
    const std::string out = Util::DataPath();
    testsupport::WriteText(src + "/a/A.template", R"({"template": 1, "root": {}})");
    testsupport::WriteText(src + "/b/B.template", R"({"template": 1, "root": {}})");
    testsupport::WriteText(src + "/d/shared.txt", "shared");
    const auto pack = [](const std::string& args) {
        const std::string command =
            std::string("'") + BRANNIC_PACK_PROGRAM + "' " + args + " >/dev/null";
        return std::system(command.c_str());
    };
    for (const char* name : {"a", "b", "d"}) {
        const std::string dir = std::string(name) == "d" ? "common/" : "ui/";
        ASSERT_EQ(pack("bundle make '" + src + "/" + name + "' '" + out + dir + name +
                       ".vexel3d' --name " + dir + name + ".vexel3d"),
                  0);
    }
    ASSERT_EQ(pack("bundle manifest '" + out + "' --depends ui/a.vexel3d=common/d.vexel3d " +
                   "--depends ui/b.vexel3d=common/d.vexel3d"),
              0);
    auto m = Start(false);
    EXPECT_EQ(m->AllManifest().size(), 3u);
    const Objects a = Load(m, "a", {"A"});
    const Objects b = Load(m, "B", {"B"});
    ASSERT_TRUE(a && (*a)[0] && b && (*b)[0]);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 2);
    m->UnloadAssetBundle("a", false);
    EXPECT_EQ(Count(m, "common/d.vexel3d"), 1);
    m->UnloadAssetBundle("b", false);
    EXPECT_EQ(m->LoadedCount(), 1);
    // Each was stored in the cache under its MD5.
    std::size_t cached = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_root->Path() + "/cache")) {
        cached += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(cached, 3u);
}

TEST_F(ResourceManagerTest, DebugBuildsReadTemplatesFromTheBuiltInResources) {
    AppConst::DebugMode = true;
    testsupport::WriteText(m_root->Path() + "/app/Resources/UI/Login/Panel.template",
                           R"({"template": 1, "root": {}})");
    engine::Resources::SetRootPath(m_root->Path() + "/app/Resources");
    const fs::path cwd = fs::current_path();
    fs::current_path(m_root->Path());
    testsupport::WriteText(m_root->Path() + "/PackagerConfig.txt",
                           "other.vexel3d:x:Assets/Resources/Other\n"
                           "ui/login.vexel3d:x:Assets/Resources/UI/Login\n");
    auto m = AppFacade::Instance().AddManager<ResourceManager>("ResourceManager");
    Objects got;
    m->LoadPrefab("UI/Login", std::vector<std::string>{"Panel", "Gone"},
                  [&](const Objects& o) { got = o; });
    fs::current_path(cwd);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0]->Name(), "Panel");
    EXPECT_EQ(m->FindLoadPrefabPath("ui/login"), "UI/Login");
    EXPECT_EQ(m->FindLoadPrefabPath("nothing"), "");
    EXPECT_EQ(Lines("UI/Login/Gone  file not to exist !"), 1);
    EXPECT_EQ(Lines("InitPrefabPathConfig:" + m_root->Path() + "/streaming"), 1);
    EXPECT_EQ(Lines("InitCustomizeLuaBundle.PackagerConfig.txt:2"), 1);
}

}  // namespace
}  // namespace brannic::test
