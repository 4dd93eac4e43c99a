// The framework start-up, the game manager and the framework's managers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/AppOneKeySupport.h"
#include "boot/framework/ManagerName.h"
#include "boot/game/FrameworkManagers.h"
#include "boot/game/GameManager.h"
#include "boot/game/StartUpCommand.h"
#include "boot/ui/UIReg.h"
#include "diag/crash/DesktopCrashAgent.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "script/SoundManager.h"
#include "script/host/HostFixture.h"

namespace host_test {
namespace {

class FrameworkTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        UG_EventPool::InitPool();
        GameManager::initialize = false;
        UIReg::dict.clear();
    }
    void TearDown() override {
        GameManager::initialize = false;
        UIReg::dict.clear();
        HostTest::TearDown();
    }
    void StartUp() {
        StartUpCommand::Register();
        AppFacade::Instance().StartUp();
    }
    std::shared_ptr<LuaManager> Lua() {
        return AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
    }
};

TEST_F(FrameworkTest, StartUpAddsTheManagersInOrderAndTheGameManagerSetsTheApplicationUp) {
    auto agent = std::make_unique<DesktopCrashAgent>();
    DesktopCrashAgent* crash = agent.get();
    CrashAgent::Install(std::move(agent));
    StartUp();
    // The crash-report bridge was set up (the build profile asks for it by default) once
    // the native side answered with the channel, on the next frame.
    engine::Engine::Step(0.0f);
    bool initialised = false;
    for (const auto& call : crash->Calls()) {
        initialised = initialised || call.operation == "InitWithAppId";
    }
    EXPECT_EQ(initialised, AppOneKeySupport::BuglyKernoInit);
    CrashAgent::Install(nullptr);
    AppFacade& facade = AppFacade::Instance();
    EXPECT_FALSE(facade.HasCommand(NotiConst::START_UP));
    EXPECT_TRUE(facade.HasCommand(NotiConst::DISPATCH_MESSAGE));
    engine::GameObject* managers = facade.ManagerObject();
    std::vector<std::string> order;
    for (const auto& c : managers->Components()) {
        if (dynamic_cast<Manager*>(c.get()) != nullptr) {
            order.push_back(c->TypeName());
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"LuaManager", "PanelManager", "SoundManager",
                                               "TimerManager", "NetworkManager", "ResourceManager",
                                               "ObjectPoolManager", "GameManager"}));
    EXPECT_TRUE(facade.GetManager<GameManager>(ManagerName::Game));
    EXPECT_TRUE(facade.GetManager<SoundManager>(ManagerName::Sound));
    EXPECT_EQ(engine::Application::TargetFrameRate(), 30);
    EXPECT_EQ(engine::Screen::SleepTimeout(), engine::Screen::NEVER_SLEEP);
    EXPECT_EQ(UIReg::GetPrefabName("Reefstorm", "Extract"),
              std::optional<std::string>("ReefstormExtractLoading"));
    std::size_t awake = 0;
    std::size_t init = 0;
    const auto lines = VexelCore::Logger::Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].ends_with("][DEBUG] GameManager.Awake")) {
            awake = i + 1;
        }
        if (lines[i].ends_with("][DEBUG] GameManager.Init")) {
            init = i + 1;
        }
    }
    EXPECT_TRUE(awake != 0 && init > awake) << "GameManager.Awake, then GameManager.Init";
}

TEST_F(FrameworkTest, TheLuaHostStartsOnceAndClosesWithTheGameManager) {
    Embed({{"Main", "mains = (mains or 0) + 1\nfunction Main() end"}});
    StartUp();
    UG_EventManager::Instance().Trigger(UG_LuaStartEvent::Get().Reset(), -1);
    UG_EventManager::Instance().Trigger(UG_LuaStartEvent::Get().Reset(), -1);
    auto lua = Lua();
    ASSERT_TRUE(lua);
    EXPECT_EQ(Global(*lua, "mains"), lua::Any(1));
    EXPECT_TRUE(GameManager::initialize);

    engine::Object::DestroyImmediate(
        AppFacade::Instance().GetManager<GameManager>(ManagerName::Game).get());
    EXPECT_TRUE(lua->IsClose());
    GameManager::initialize = false;
    UG_EventManager::Instance().Trigger(UG_LuaStartEvent::Get().Reset(), -1);  // nobody listens
    EXPECT_TRUE(lua->IsClose());
}

TEST_F(FrameworkTest, AFailingLuaStartLeavesTheFlagSoTheNextTriggerTriesAgain) {
    Embed({{"Main", "error('not yet')"}});
    StartUp();
    EXPECT_THROW(UG_EventManager::Instance().Trigger(UG_LuaStartEvent::Get().Reset(), -1),
                 engine::Error);
    EXPECT_FALSE(GameManager::initialize);
}

TEST_F(FrameworkTest, SocketMessagesReachNetworkOnSocketWithKeyAndBytes) {
    Embed({{"Main", R"(
        Network = {}
        function Network.OnSocket(key, bytes) got = key .. ":" .. #bytes .. ":" .. bytes:byte(2) end
        function Main() end)"}});
    StartUp();
    UG_EventManager::Instance().Trigger(UG_LuaStartEvent::Get().Reset(), -1);
    AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE,
                                             SocketCommand::Body{"104_0", {7, 0, 255}});
    EXPECT_EQ(Global(*Lua(), "got"), lua::Any("104_0:3:0"));
    AppFacade::Instance().SendMessageCommand(NotiConst::DISPATCH_MESSAGE, std::string("x"));
    EXPECT_EQ(Global(*Lua(), "got"), lua::Any("104_0:3:0"));  // not a socket message

    // The framework's socket client hands its queued events over on the next frame.
    auto network = AppFacade::Instance().GetManager<NetworkManager>(ManagerName::Network);
    network->AddEvent(101, {1, 2});
    network->AddEvent(104, {9, 8, 7, 6});
    engine::Engine::Step(0.0f);
    EXPECT_EQ(Global(*Lua(), "got"), lua::Any("104:4:8"));
    EXPECT_EQ(network->Pending(), 0);
}

// A timer target counting its ticks.
class Ticked : public engine::Behaviour, public ITimerBehaviour {
public:
    int ticks = 0;
    void TimerUpdate() override { ++ticks; }
};

TEST_F(FrameworkTest, TheTimerManagerTicksEntriesOncePerInterval) {
    StartUp();
    auto timers = AppFacade::Instance().GetManager<TimerManager>(ManagerName::Timer);
    auto target = engine::GameObject::Create("t")->AddComponent<Ticked>();
    auto a = std::make_shared<TimerInfo>("Ticked", target);
    auto b = std::make_shared<TimerInfo>("none", nullptr);
    timers->AddTimerEvent(a);
    timers->AddTimerEvent(b);
    timers->AddTimerEvent(a);  // once
    EXPECT_EQ(timers->Count(), 2);
    for (int i = 0; i < 25; ++i) {
        engine::Engine::Step(0.1f);  // 2.5 s
    }
    EXPECT_EQ(a->tick, 2);
    EXPECT_EQ(target->ticks, 2);
    timers->StopTimerEvent(a);
    timers->RemoveTimerEvent(b);
    for (int i = 0; i < 10; ++i) {
        engine::Engine::Step(0.1f);
    }
    EXPECT_EQ(a->tick, 2);
    EXPECT_EQ(timers->Count(), 1);
    timers->ResumeTimerEvent(a);
    engine::Engine::Step(1.0f);
    EXPECT_EQ(a->tick, 3);
    // A frame of a minute catches up a few passes, not sixty.
    engine::Engine::Step(60.0f);
    EXPECT_LE(a->tick, 3 + 4);
}

TEST_F(FrameworkTest, PoolsHandOutAndTakeBackTemplateCopies) {
    StartUp();
    auto pools = AppFacade::Instance().GetManager<ObjectPoolManager>(ManagerName::ObjectPool);
    auto prefab = engine::GameObjectTemplate::Parse("Bullet", R"({"template": 1, "root": {}})",
                                                    "Bullet.template", {});
    pools->CreatePool("bullets", 2, prefab);
    EXPECT_THROW(pools->CreatePool("bullets", 1, prefab), engine::ArgumentError);
    EXPECT_THROW(pools->CreatePool("x", 1, nullptr), engine::ArgumentNullError);
    EXPECT_EQ(pools->Idle("bullets"), 2);
    auto first = pools->Get("bullets");
    auto second = pools->Get("bullets");
    auto third = pools->Get("bullets");  // grows
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(first->ActiveSelf());
    EXPECT_NE(first, second);
    pools->Release("bullets", second);
    EXPECT_FALSE(second->ActiveSelf());
    EXPECT_EQ(pools->Get("bullets"), second);
    EXPECT_EQ(pools->Get("none"), nullptr);
    EXPECT_EQ(pools->Info("bullets")->poolSize, 2);
}

TEST_F(FrameworkTest, ProductScreensAreRegisteredOnceAndLookedUpByProductAndScreen) {
    UIReg::ManualRegProductUI();
    UIReg::ManualRegProductUI();
    EXPECT_EQ(UIReg::dict.size(), 4u);
    EXPECT_EQ(UIReg::GetClassName("Turrimax", "Extract"),
              std::optional<std::string>("TurrimaxExtractLoading"));
    EXPECT_EQ(UIReg::GetClassName("Turrimax", "Other"), std::nullopt);
    EXPECT_THROW(UIReg::Reg("Delvrun", "Extract", "a", "b"), engine::ArgumentError);
    UIReg::Reg("Delvrun", "Shop", "ShopUI", "ShopPrefab");
    EXPECT_EQ(UIReg::GetPrefabName("Delvrun", "Shop"), std::optional<std::string>("ShopPrefab"));
}

}  // namespace
}  // namespace host_test
