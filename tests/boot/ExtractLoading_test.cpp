// The extraction loading screen from the shell's own template: what it shows before and
// during the extraction, how it fits the screen, and what it reports to the native side.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "boot/AppOneKeySupport.h"
#include "boot/BuiltInResources.h"
#include "boot/platform/PlatformFixture.h"
#include "boot/ui/ReefstormExtractLoading.h"
#include "boot/ui/UG_UiManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Resources.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"

namespace platform_test {
namespace {

class ExtractLoadingTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        engine::RegisterUiComponentTypes();
        ReefstormExtractLoading::RegisterComponentType();
        RegisterBuiltInResources();
        UG_EventPool::InitPool();
        UG_Singleton<UG_UiManager>::ResetInstance();
    }
    void TearDown() override {
        UG_Singleton<UG_UiManager>::ResetInstance();
        PlatformTest::TearDown();
    }

    // The main canvas, the manager fitted to it, and the product's screen.
    ReefstormExtractLoading* Open(int width, int height) {
        engine::Screen::SetSize(width, height);
        auto canvas = engine::GameObject::Create("Canvas");
        canvas->AddComponent<engine::RectTransform>();
        canvas->AddComponent<engine::Canvas>();
        m_scaler = canvas->AddComponent<engine::CanvasScaler>().get();
        UG_UiManager::Instance().Init();
        auto* screen = dynamic_cast<ReefstormExtractLoading*>(
            UG_UiManager::Instance().CreateUI(AppOneKeySupport::productName));
        if (screen != nullptr) {
            Frames(1);  // Start
        }
        return screen;
    }
    static bool Shown(const std::shared_ptr<engine::GameObject>& go) {
        return go && go->ActiveSelf();
    }
    static engine::GameObject* Part(ReefstormExtractLoading& screen, const char* path) {
        engine::Transform* t = screen.GetTransform()->Find(path);
        return t != nullptr ? t->GetGameObject() : nullptr;
    }
    static void Progress(float p) {
        UG_EventManager::Instance().Trigger(UG_CompressProgressEvent::Get().Reset(p), -1);
    }
    // The nodes reported to the native side, in order.
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const auto& call : m_native->Calls()) {
            if (call.method == "reportProduct_Kerno" && call.args.size() == 2) {
                out.push_back(engine::NativeArgText(call.args[0]) + " " +
                              engine::NativeArgText(call.args[1]));
            }
        }
        return out;
    }
    static std::string Node(int type) {
        return "report2 {\"batchID\":\"\",\"nodeType\":" + std::to_string(type) +
               ",\"nodeState\":1,\"errorMsg\":\"\"}";
    }

    engine::CanvasScaler* m_scaler = nullptr;
};

TEST_F(ExtractLoadingTest, TheScreenIsMadeOnceAndStartsWithTheLoadingText) {
    ReefstormExtractLoading* screen = Open(2340, 1080);
    ASSERT_NE(screen, nullptr) << "the built-in template makes the screen";
    EXPECT_EQ(UG_UiManager::Instance().CreateUI("Reefstorm"), screen);
    auto canvas = engine::GameObject::Find("Canvas");
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->GetComponentsInChildren<ReefstormExtractLoading>(true).size(), 1u);
    EXPECT_EQ(Log().Count(engine::LogLevel::Info, "ReefstormExtractLoading Awake"), 1);

    EXPECT_TRUE(Shown(screen->m_p3));
    EXPECT_FALSE(Shown(screen->m_p3_1));
    EXPECT_FALSE(Shown(screen->m_p4));
    EXPECT_TRUE(Shown(screen->m_p2)) << "the advice line shows on Android";
    EXPECT_FALSE(screen->m_Progress->GetGameObject()->ActiveSelf());
    EXPECT_EQ(screen->m_Bar->SizeDelta().x, 0.0f);
    EXPECT_EQ(screen->m_p3Text->GetText(), "游戏加载中...");
    EXPECT_EQ(screen->m_p4->GetComponentInChildren<engine::Text>(true)->GetText(),
              "初始资源检测中.");

    // The loading text cycles every half second, the first step after half a second.
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        Frames(15);
        seen.push_back(screen->m_p3Text->GetText());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"游戏加载中..", "游戏加载中...", "游戏加载中.",
                                              "游戏加载中.."}));
}

TEST_F(ExtractLoadingTest, OnIosTheAdviceLineIsHiddenAndOtherProductsHaveNoScreen) {
    engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    ReefstormExtractLoading* screen = Open(2340, 1080);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(Shown(screen->m_p2));
    // Registered products whose templates this build does not carry.
    EXPECT_EQ(UG_UiManager::Instance().CreateUI("Pilotra"), nullptr);
    EXPECT_EQ(UG_UiManager::Instance().CreateUI("Delvrun"), nullptr);
    EXPECT_EQ(UG_UiManager::Instance().CreateUI("Turrimax"), nullptr);
}

TEST_F(ExtractLoadingTest, TheScreenFitsItself) {
    struct Case {
        int width, height;
        float match;
        engine::Vector2 resolution;
        float band;     // height of each border band
        float p0Scale;  // horizontal scale of the background
    };
    const Case cases[] = {
        {2340, 1080, 1.0f, {2340.0f, 1080.0f}, 0.0f, 1.0f},
        {2400, 1080, 1.0f, {2400.0f, 1080.0f}, 0.0f, 2400.0f / 2340.0f},
        {1920, 1080, 0.0f, {1920.0f, 1080.0f}, 0.0f, 1.0f},
        {1440, 1080, 0.0f, {1920.0f, 1440.0f}, 180.0f, 1.0f},  // 4:3: bands above and below
        {1080, 2340, 0.0f, {1920.0f, 4160.0f}, 1540.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        UG_Singleton<UG_UiManager>::ResetInstance();
        engine::Engine::Reset();
        ReefstormExtractLoading* screen = Open(c.width, c.height);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(m_scaler->MatchWidthOrHeight(), c.match);
        EXPECT_NEAR(screen->realResolution.x, c.resolution.x, 0.01f);
        EXPECT_NEAR(screen->realResolution.y, c.resolution.y, 0.01f);
        engine::GameObject* border = Part(*screen, "Border");
        ASSERT_NE(border, nullptr);
        EXPECT_TRUE(border->ActiveSelf());
        for (const char* band : {"Border/Top", "Border/Bottom"}) {
            auto* rect = dynamic_cast<engine::RectTransform*>(Part(*screen, band)->GetTransform());
            EXPECT_NEAR(rect->SizeDelta().y, c.band, 0.01f) << band;
        }
        EXPECT_NEAR(screen->m_p0->GetTransform()->LocalScale().x, c.p0Scale, 1e-4f);
        EXPECT_EQ(screen->m_p0->GetTransform()->LocalScale().y, 1.0f);
    }
}

TEST_F(ExtractLoadingTest, TheBarAppearsAtTheFirstWholePercentAndTheEndsAreReportedOnce) {
    ReefstormExtractLoading* screen = Open(2340, 1080);
    ASSERT_NE(screen, nullptr);
    engine::GameObject* frame = screen->m_Progress->GetGameObject();
    const float full = screen->m_Progress->GetRect().width;
    ASSERT_GT(full, 0.0f);

    struct Step {
        float progress;
        bool barShown;
        const char* percentText;  // the bar's label, when the bar shows
    };
    const Step steps[] = {{0.0f, false, nullptr}, {0.005f, false, nullptr}, {0.015f, true, "1%"},
                          {0.02f, true, "2%"},    {0.455f, true, "45%"},    {1.0f, true, "100%"},
                          {1.0f, true, "100%"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.progress);
        Progress(s.progress);
        EXPECT_EQ(frame->ActiveSelf(), s.barShown);
        EXPECT_EQ(Shown(screen->m_p3), !s.barShown);
        if (s.barShown) {
            EXPECT_TRUE(Shown(screen->m_p3_1));
            EXPECT_NEAR(screen->m_Bar->GetRect().width, full * s.progress, 0.01f);
            EXPECT_EQ(screen->m_PText->GetText(), s.percentText);
            EXPECT_EQ(screen->m_p3_1Text->GetText(),
                      std::string("资源解压中(不消耗流量)...") + s.percentText);
            EXPECT_EQ(screen->m_per->GetText(), std::string("操作进度:") + s.percentText);
            EXPECT_EQ(screen->m_totle->GetText(), "资源总数:-1");
        }
    }
    EXPECT_EQ(Reports(), (std::vector<std::string>{Node(30), Node(40)}));
    EXPECT_EQ(Log().Count(engine::LogLevel::Info, "reportProduct_Kerno 30"), 1);

    // Once the bar shows, the loading text no longer cycles.
    const std::string p3Text = screen->m_p3Text->GetText();
    Frames(45);
    EXPECT_EQ(screen->m_p3Text->GetText(), p3Text);
}

TEST_F(ExtractLoadingTest, AJumpPastOnePercentShowsTheBarFromTheNextReport) {
    ReefstormExtractLoading* screen = Open(2340, 1080);
    ASSERT_NE(screen, nullptr);
    engine::GameObject* frame = screen->m_Progress->GetGameObject();
    Progress(0.3f);  // 30 at once: the loading text stays for this report
    EXPECT_FALSE(frame->ActiveSelf());
    EXPECT_EQ(screen->m_p3Text->GetText(), "游戏加载中...");
    Progress(0.31f);
    EXPECT_TRUE(frame->ActiveSelf());
    EXPECT_EQ(screen->m_PText->GetText(), "31%");
}

TEST_F(ExtractLoadingTest, TheCheckStepIsReportedOnDevicesOnly) {
    struct Case {
        engine::RuntimePlatform platform;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {engine::RuntimePlatform::Android, {Node(20), Node(30)}},
        {engine::RuntimePlatform::LinuxPlayer, {}},
        {engine::RuntimePlatform::LinuxEditor, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        UG_Singleton<UG_UiManager>::ResetInstance();
        engine::Engine::Reset();
        engine::Application::SetPlatform(c.platform);
        InstallNative(c.platform);
        Log().Clear();
        ASSERT_NE(Open(1920, 1080), nullptr);
        UG_EventManager::Instance().Trigger(
            UG_CompressStepEvent::Get().Reset(UG_CompressStep::Step_BeginCheck,
                                              UG_CompressErrorType::None),
            -1);
        UG_EventManager::Instance().Trigger(
            UG_CompressStepEvent::Get().Reset(UG_CompressStep::Step_UnPackFile,
                                              UG_CompressErrorType::None),
            -1);
        Progress(0.0f);
        EXPECT_EQ(Reports(), c.reports);
        EXPECT_TRUE(Logged("ReefstormExtractLoading CompressStepEvent Step_BeginCheck"));
        EXPECT_TRUE(Logged("ReefstormExtractLoading CompressStepEvent Step_UnPackFile"));
    }
}

TEST_F(ExtractLoadingTest, ADestroyedScreenHearsNoMoreEvents) {
    ReefstormExtractLoading* screen = Open(2340, 1080);
    ASSERT_NE(screen, nullptr);
    UG_UiManager::Instance().Destory("Reefstorm");
    Frames(1);
    EXPECT_EQ(Log().Count(engine::LogLevel::Info, "EmbedUIExtractResource OnDestory"), 1);
    Progress(0.0f);
    Progress(0.5f);
    EXPECT_TRUE(Reports().empty());
    EXPECT_NE(UG_UiManager::Instance().CreateUI("Reefstorm"), nullptr)
        << "a destroyed screen can be made again";
}

TEST_F(ExtractLoadingTest, AnAppFileReplacesTheBuiltInScreen) {
    const auto dir = m_root / "app-resources";
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "ReefstormExtractLoading.template");
        out << R"({"template": 1, "root": {"components": [{"type": "RectTransform"},
                  {"type": "ReefstormExtractLoading"}], "children": [{"name": "P_9"}]}})";
    }
    engine::Resources::SetRootPath(dir.string());
    ReefstormExtractLoading* screen = Open(1920, 1080);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->GetTransform()->Find("P_9"), nullptr);
    EXPECT_EQ(screen->m_p3, nullptr) << "the app's own screen has no loading text";
    Progress(0.5f);  // a screen without its parts still takes events
    Progress(0.6f);
}

}  // namespace
}  // namespace platform_test
