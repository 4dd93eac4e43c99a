#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MiscFixture.h"
#include "engine/core/Application.h"
#include "engine/core/Clipboard.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/GarbageCollector.h"
#include "engine/native/DesktopNative.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Physics.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "lua/LuaFileSource.h"
#include "ui/misc/ExtendTools.h"

namespace misc_test {
namespace {

using namespace engine;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class ExtendToolsTest : public MiscTest {};

TEST_F(ExtendToolsTest, SearchPathsAreMadeOfFullPathsOnly) {
    struct Case {
        const char* path;
        const char* pattern;  // null: refused
    };
    const Case cases[] = {
        {"/data/lua", "/data/lua/?.lua"},
        {"/data/lua/", "/data/lua/?.lua"},
        {"C:\\game\\lua\\", "C:/game/lua/?.lua"},
        {"d:/game/lua", "d:/game/lua/?.lua"},
        {"\\\\server\\share\\lua", "//server/share/lua/?.lua"},
        {"lua/scripts", nullptr},
        {"C:lua", nullptr},
        {"", nullptr},
    };
    lua::LuaFileSource source;
    source.AddSearchPath("/first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = source.SearchPaths();
        if (c.pattern == nullptr) {
            try {
                ExtendTools::AddSearchPath(c.path, true);
                ADD_FAILURE() << "accepted";
            } catch (const ArgumentError& e) {
                EXPECT_EQ(std::string(e.what()), std::string(c.path) + " is not a full path");
            }
            EXPECT_THROW(ExtendTools::RemoveSeachPath(c.path), ArgumentError);
            EXPECT_EQ(source.SearchPaths(), before) << "nothing changed";
            continue;
        }
        ExtendTools::AddSearchPath(c.path, true);
        EXPECT_EQ(source.SearchPaths().front(), c.pattern);
        ExtendTools::RemoveSeachPath(c.path);
        EXPECT_EQ(source.SearchPaths(), before);
    }
    ExtendTools::AddSearchPath("/last", false);
    ExtendTools::AddSearchPath("/front", true);
    EXPECT_EQ(source.SearchPaths(),
              (std::vector<std::string>{"/front/?.lua", "/first/?.lua", "/last/?.lua"}));
}

TEST_F(ExtendToolsTest, BitTestsTakeTheIndexModulo32) {
    const struct {
        std::int32_t value, index;
        bool set;
    } cases[] = {{5, 0, true},  {5, 1, false},  {5, 2, true},          {5, 33, false},
                 {5, 34, true}, {-1, 31, true}, {INT32_MIN, -1, true}, {0, 7, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExtendTools::GetBitValue(c.value, c.index), c.set)
            << c.value << " bit " << c.index;
    }
}

TEST_F(ExtendToolsTest, PlacementKeepsWhatIsGivenAsNaN) {
    auto parent = GameObject::Create("Parent");
    parent->GetTransform()->SetPosition({10, 0, 0});
    auto go = GameObject::Create("Thing", parent->GetTransform());
    Transform* t = go->GetTransform();
    t->SetPosition({1, 2, 3});
    ExtendTools::SetPosition(go.get(), NaN, 5, NaN);
    EXPECT_EQ(t->Position(), Vector3(1, 5, 3));
    ExtendTools::SetLocalPosition(t, 4, NaN, NaN);  // through a component
    EXPECT_EQ(t->LocalPosition(), Vector3(4, 5 - 0, 3));
    EXPECT_EQ(t->Position(), Vector3(14, 5, 3));
    ExtendTools::SetPosition(t, Vector3(0, 0, 0));
    EXPECT_EQ(t->Position(), Vector3(0, 0, 0));

    ExtendTools::SetForward(go.get(), Vector3(1, 0, 0));
    EXPECT_EQ(t->Forward(), Vector3(1, 0, 0));
    const Quaternion turned = t->Rotation();
    ExtendTools::SetForward(go.get(), Vector3(0, 0, 0));
    EXPECT_EQ(t->Rotation(), turned) << "a zero direction keeps the rotation";
    ExtendTools::SetForward(go.get(), NaN, 1, NaN);  // x and z from the current forward
    EXPECT_EQ(t->Forward(), Vector3(1, 1, 0).Normalized());
    ExtendTools::SetEulerAngles(t, 0, 90, 0);
    EXPECT_EQ(t->Forward(), Vector3(1, 0, 0));
    EXPECT_THROW(ExtendTools::SetPosition(static_cast<GameObject*>(nullptr), Vector3()),
                 ArgumentNullError);
}

TEST_F(ExtendToolsTest, ParticleSortingAnswersForObjectsWithAndWithoutARenderer) {
    auto fx = GameObject::Create("Fx");
    fx->AddComponent<ParticleSystem>();
    auto* renderer = fx->AddComponent<ParticleSystemRenderer>().get();
    auto plain = GameObject::Create("Plain");
    EXPECT_TRUE(ExtendTools::HasParticleSystemRenderer(fx.get()));
    EXPECT_TRUE(ExtendTools::SetParticleSystemRendererSorting(renderer, 12));
    EXPECT_EQ(renderer->SortingOrder(), 12);
    EXPECT_EQ(ExtendTools::GetParticleSystemRendererSorting(fx.get()), 12);
    EXPECT_FALSE(ExtendTools::HasParticleSystemRenderer(plain.get()));
    EXPECT_FALSE(ExtendTools::SetParticleSystemRendererSorting(plain.get(), 3));
    EXPECT_EQ(ExtendTools::GetParticleSystemRendererSorting(plain->GetTransform()), 0);
}

TEST_F(ExtendToolsTest, ButtonsClipboardAndCanvasChannels) {
    auto go = GameObject::Create("Ok");
    auto* button = go->AddComponent<Button>().get();
    std::vector<std::string> clicks;
    button->onClick.AddListener(ButtonClickedEvent::Listener::Make(
        nullptr, &clicks, [&] { clicks.push_back("authored"); }));
    ExtendTools::AddClick(button, ExtendTools::ClickAction::Make(nullptr, &go, [&](GameObject* g) {
                              clicks.push_back(g->Name());
                          }));
    button->Press();
    EXPECT_EQ(clicks, (std::vector<std::string>{"authored", "Ok"}));
    ExtendTools::ClearAll(button);
    button->Press();
    EXPECT_EQ(clicks.size(), 2u);

    ExtendTools::CopyContent("invite code 42");
    EXPECT_EQ(Clipboard::Text(), "invite code 42");

    auto* canvas = GameObject::Create("Canvas")->AddComponent<Canvas>().get();
    const int channels = static_cast<int>(AdditionalCanvasShaderChannels::TexCoord1) |
                         static_cast<int>(AdditionalCanvasShaderChannels::Normal);
    ExtendTools::SetAdditionalShaderChannels(canvas, channels);
    EXPECT_EQ(canvas->AdditionalShaderChannels(), 9);
}

TEST_F(ExtendToolsTest, TheMouseRaycastFindsThe2DColliderUnderThePointer) {
    Screen::SetSize(200, 100);
    auto coin = GameObject::Create("Coin");
    coin->GetTransform()->SetPosition({3, 1, 0});
    coin->AddComponent<CircleCollider2D>();
    for (bool orthographic : {true, false}) {
        SCOPED_TRACE(orthographic ? "orthographic" : "perspective");
        auto go = GameObject::Create("Camera");
        go->GetTransform()->SetPosition({0, 0, -10});
        Camera* camera = go->AddComponent<Camera>().get();
        camera->SetOrthographic(orthographic);
        Physics::SetPointerPosition(std::nullopt);
        EXPECT_EQ(ExtendTools::GetMouseRaycast(camera), nullptr) << "no pointer";
        Physics::SetPointerPosition(camera->WorldToScreenPoint({3, 1, 0}).XY());
        EXPECT_EQ(ExtendTools::GetMouseRaycast(camera), coin->GetTransform());
        Physics::SetPointerPosition(camera->WorldToScreenPoint({1, 1, 0}).XY());
        EXPECT_EQ(ExtendTools::GetMouseRaycast(camera), nullptr);
        Object::DestroyImmediate(go.get());
    }
    EXPECT_THROW(ExtendTools::GetMouseRaycast(nullptr), ArgumentNullError);
}

TEST_F(ExtendToolsTest, QuitCollectsAsksTheEngineAndTellsTheActivity) {
    auto native = std::make_unique<DesktopNative>(RuntimePlatform::Android);
    DesktopNative* desktop = native.get();
    NativeSide::Install(std::move(native));
    const auto collections = GarbageCollector::CollectionCount();

    Application::SetPlatform(RuntimePlatform::WindowsEditor);
    ExtendTools::Quit();
    EXPECT_FALSE(Application::IsQuitting()) << "the editor keeps running";
    EXPECT_EQ(GarbageCollector::CollectionCount(), collections);

    Application::SetPlatform(RuntimePlatform::Android);
    Host();  // a Lua state is among what is collected
    ExtendTools::Quit();
    EXPECT_EQ(GarbageCollector::CollectionCount(), collections + 1);
    EXPECT_TRUE(Application::IsQuitting());
    EXPECT_EQ(desktop->CallsOf("exitGame").size(), 1u);
    NativeSide::Install(nullptr);
}

TEST_F(ExtendToolsTest, InstantiatingCopiesTemplatesOnly) {
    auto original = GameObjectTemplate::Parse(
        "Badge", R"({"template": 1, "root": {"position": [1, 0, 0]}})", "test", nullptr);
    auto parent = GameObject::Create("Parent");
    parent->GetTransform()->SetPosition({10, 0, 0});
    auto copy = ExtendTools::InstantiateGameObject(original, parent.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Name(), "Badge(Clone)");
    EXPECT_EQ(copy->GetTransform()->GetParent(), parent->GetTransform());
    EXPECT_EQ(copy->GetTransform()->Position(), Vector3(11, 0, 0));
    EXPECT_EQ(ExtendTools::InstantiateGameObject(original, nullptr)->GetTransform()->GetParent(),
              nullptr);
    EXPECT_EQ(ExtendTools::InstantiateGameObject(parent, nullptr), nullptr)
        << "a scene object is no template";
}

TEST_F(ExtendToolsTest, ScriptsReachEveryOperation) {
    auto go = GameObject::Create("Thing");
    SetGlobal("thing", go.get());
    Run(R"(
        ExtendTools.SetPosition(thing, 0/0, 5, 0/0)
        y = thing.transform.position.y
        ExtendTools.SetLocalPosition(thing.transform, { x = 1, y = 2, z = 3 })
        x = thing.transform.localPosition.x
        local v = ExtendTools.GetVector3(1, 2, 3)
        sum = v.x + v.y + v.z
        bits = tostring(ExtendTools.GetBitValue(5, 2)) .. tostring(ExtendTools.GetBitValue(5, 33))
        local ok, err = pcall(ExtendTools.AddSearchPath, "relative/lua", true)
        refused = not ok and err:find(" is not a full path", 1, true) ~= nil
        local headers = ExtendTools.GetWWWHeaders()
        headers["Content-Type"] = "text/plain"
        tables = type(headers) .. " " .. type(ExtendTools.GetIMultipartFormSectionList())
        particles = ExtendTools.GetParticleSystemRendererSorting(thing)
        ExtendTools.CopyContent("from Lua")
        pasted = Clipboard.text
        ex = ExtendTools.GetColliderEx(thing) == ExtendTools.GetColliderEx(thing.transform)
    )");
    EXPECT_EQ(Global("y"), "5");
    EXPECT_EQ(Global("x"), "1");
    EXPECT_EQ(Global("sum"), "6");
    EXPECT_EQ(Global("bits"), "truefalse");
    EXPECT_EQ(Global("refused"), "true");
    EXPECT_EQ(Global("tables"), "table table");
    EXPECT_EQ(Global("particles"), "0");
    EXPECT_EQ(Global("pasted"), "from Lua");
    EXPECT_EQ(Global("ex"), "true");
}

}  // namespace
}  // namespace misc_test
