// The UI manager, the screen-fitting rule and the placement of built-in windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "boot/ui/Adaptation.h"
#include "boot/ui/UG_UiManager.h"
#include "config/UG_Config.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiComponents.h"
#include "script/Sharper.h"
#include "script/host/HostFixture.h"

namespace host_test {
namespace {

class TestScreen : public UIProgressClass {
public:
    std::string OnGetCanvasName() override { return "OtherCanvas"; }
};
class PlainScreen : public UIBase {};

class UiManagerTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        engine::RegisterUiComponentTypes();
        engine::ComponentRegistry::Register<TestScreen>("TestScreen");
        engine::ComponentRegistry::Register<PlainScreen>("PlainScreen");
        UG_Singleton<UG_UiManager>::ResetInstance();
        engine::Screen::SetSize(2340, 1080);
        Template("Shot", "PlainScreen");
        Template("Progress", "TestScreen");
        Template("EmbedUILogger", "PlainScreen");
        engine::Resources::Refresh();
    }
    void TearDown() override {
        UG_Singleton<UG_UiManager>::ResetInstance();
        HostTest::TearDown();
    }
    void Template(const std::string& name, const std::string& component) {
        WriteFile(
            root / "app/Resources" / (name + ".template"),
            R"({"template": 1, "root": {"components": [{"type": "RectTransform"}, {"type": ")" +
                component + R"("}]}})");
    }
    static engine::GameObject* MakeCanvas(const std::string& name) {
        auto go = engine::GameObject::Create(name);
        go->AddComponent<engine::RectTransform>();
        go->AddComponent<engine::Canvas>();
        go->AddComponent<engine::CanvasScaler>();
        return go.get();
    }
};

TEST_F(UiManagerTest, TheFittingRuleComparesRealAspects) {
    struct Case {
        int w, h, dw, dh;
        std::optional<float> match;
    };
    const Case cases[] = {
        {2340, 1080, 1920, 1080, 1.0f},  // wider than 16:9: match the height
        {1920, 1080, 1920, 1080, 0.0f},  // the design itself
        {1024, 768, 1920, 1080, 0.0f},   // 4:3
        {2000, 1080, 1920, 1080, 1.0f},  // between 16:9 and 2:1: wider, so the height
        {1080, 2340, 1920, 1080, 0.0f},  // portrait
        {1920, 0, 1920, 1080, std::nullopt}, {1920, 1080, 1920, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Adaptation::MatchForScreen(c.w, c.h, c.dw, c.dh), c.match) << c.w << "x" << c.h;
    }
}

TEST_F(UiManagerTest, InitFitsTheCanvasAndScreensAreMadeOncePerName) {
    engine::GameObject* canvas = MakeCanvas("Canvas");
    UG_UiManager& ui = UG_UiManager::Instance();
    ui.m_compressPath["Shot"] = "Shot";
    ui.m_compressPath["Gone"] = "NoSuchTemplate";
    ui.Init();
    auto scaler = canvas->GetComponent<engine::CanvasScaler>();
    EXPECT_EQ(scaler->UiScaleMode(), engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
    EXPECT_EQ(scaler->ReferenceResolution(),
              engine::Vector2(static_cast<float>(UG_Config::Width()),
                              static_cast<float>(UG_Config::Height())));
    EXPECT_EQ(scaler->MatchWidthOrHeight(), 1.0f);

    UIBase* first = ui.CreateUI("Shot");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ui.CreateUI("Shot"), first);
    EXPECT_EQ(first->GetTransform()->GetParent(), canvas->GetTransform());
    EXPECT_EQ(ui.CreateUI("Gone"), nullptr);
    EXPECT_EQ(ui.CreateUI("Unknown"), nullptr);
    const std::shared_ptr<engine::Object> held = first->shared_from_this();
    ui.Destory("Shot");
    engine::Engine::Step(0.0f);
    EXPECT_FALSE(engine::Object::IsValid(held));
    EXPECT_NE(ui.CreateUI("Shot"), nullptr);
}

TEST_F(UiManagerTest, BuiltInWindowsGoWhereTheirKindBelongs) {
    engine::GameObject* canvas = MakeCanvas("Canvas");
    engine::GameObject* other = MakeCanvas("OtherCanvas");

    auto plain = Sharper::PopupEmbed("Shot");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetTransform()->GetParent(), canvas->GetTransform());
    auto progress = Sharper::PopupEmbed("Progress");
    EXPECT_EQ(progress->GetTransform()->GetParent(), other->GetTransform());

    auto logger = Sharper::PopupLogger();
    ASSERT_TRUE(logger);
    auto top = engine::GameObject::Find("DebugTopCanvas");
    ASSERT_TRUE(top);
    EXPECT_EQ(logger->GetTransform()->GetParent(), top->GetTransform());
    EXPECT_EQ(top->GetComponent<engine::Canvas>()->SortingOrder(), 10001);
    EXPECT_TRUE(top->GetComponent<engine::GraphicRaycaster>());
    // Again: the old window goes, one new window stays.
    auto again = Sharper::PopupLogger();
    EXPECT_FALSE(engine::Object::IsValid(logger));
    EXPECT_EQ(top->GetTransform()->ChildCount(), 1);
    // No template: nothing placed, an existing object of the name is still destroyed.
    engine::GameObject::Create("EmbedUILoggerEB");
    EXPECT_EQ(Sharper::PopupLoggerEB(), nullptr);
    EXPECT_FALSE(engine::GameObject::Find("EmbedUILoggerEB"));
}

}  // namespace
}  // namespace host_test
