#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/core/Material.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Camera.h"

namespace engine::test {
namespace {

class Watcher : public Behaviour, public VisibilityReceiver {
public:
    std::vector<std::string> heard;
    void OnBecameVisible() override { heard.push_back("visible"); }
    void OnBecameInvisible() override { heard.push_back("invisible"); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(heard);
        return out;
    }
};

using Strings = std::vector<std::string>;
constexpr Color32 YELLOW{255, 255, 0, 255};

class WorldRenderTest : public RenderTest {
protected:
    // An orthographic main camera at z -10 seeing x in [-10, 10] and y in [-5, 5] on the
    // 200 x 100 screen (10 pixels a unit, the origin at pixel 100, 50), clearing to black.
    static Camera* MakeCamera() {
        auto go = GameObject::Create("Main Camera");
        go->SetTag("MainCamera");
        go->GetTransform()->SetPosition({0, 0, -10});
        Camera* camera = go->AddComponent<Camera>().get();
        camera->SetOrthographic(true);
        camera->SetBackgroundColor(Color(0, 0, 0, 1));
        return camera;
    }
    // One still particle `size` units wide at `position`, drawn at `order`.
    static ParticleSystemRenderer* MakeParticle(const std::string& name, Vector3 position,
                                                float size, const Color& color, int order) {
        auto go = GameObject::Create(name);
        go->GetTransform()->SetPosition(position);
        auto* system = go->AddComponent<ParticleSystem>().get();
        system->SetStartSpeed(0.0f);
        system->SetStartSize(size);
        system->SetStartLifetime(1000.0f);
        system->SetStartColor(color);
        system->Emit(1);
        auto* renderer = go->AddComponent<ParticleSystemRenderer>().get();
        renderer->SetSortingOrder(order);
        return renderer;
    }
};

TEST_F(WorldRenderTest, ParticlesSortAboveAndBelowANestedCanvas) {
    Camera* camera = MakeCamera();
    // A camera-mode canvas with a nested canvas at order 5 holding a blue panel over
    // pixels x 50..150, y 20..80.
    Canvas* root = MakeCanvas("Root");
    root->SetRenderMode(RenderMode::ScreenSpaceCamera);
    root->SetWorldCamera(camera);
    root->SetPlaneDistance(5.0f);
    RectTransform* nestedRect = MakeRect("Nested", root->GetTransform());
    nestedRect->SetAnchorMin({0, 0});
    nestedRect->SetAnchorMax({1, 1});
    nestedRect->SetSizeDelta({0, 0});
    Canvas* nested = nestedRect->GetGameObject()->AddComponent<Canvas>().get();
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(5);
    MakeImage(nestedRect, 50, 20, 100, 60, Color(0, 0, 1, 1));
    // Red below it at the panel's left edge, yellow above it at its right edge.
    MakeParticle("Below", {-5, 0, 0}, 2.0f, Color(1, 0, 0, 1), 3);
    ParticleSystemRenderer* above = MakeParticle("Above", {5, 0, 0}, 2.0f, Color(1, 1, 0, 1), 8);

    RenderTarget frame = Frame();
    EXPECT_EQ(Count(frame, RED, {40, 40, 50, 60}), 10 * 20) << "below, outside the panel";
    EXPECT_EQ(Count(frame, BLUE, {50, 40, 60, 60}), 10 * 20) << "the panel covers it";
    EXPECT_EQ(Count(frame, YELLOW, {140, 40, 160, 60}), 20 * 20) << "above, over and off it";
    EXPECT_EQ(Count(frame, BLUE, {60, 20, 140, 80}), 80 * 60);

    above->SetSortingOrder(4);  // now below the panel too
    frame = Frame();
    EXPECT_EQ(Count(frame, BLUE, {140, 40, 150, 60}), 10 * 20);
    EXPECT_EQ(Count(frame, YELLOW, {150, 40, 160, 60}), 10 * 20);
}

TEST_F(WorldRenderTest, RenderersHearWhenTheyComeIntoViewAndLeaveIt) {
    Camera* camera = MakeCamera();
    ParticleSystemRenderer* renderer = MakeParticle("Spark", {0, 0, 0}, 1.0f, Color::White(), 0);
    Watcher* watcher = renderer->GetGameObject()->AddComponent<Watcher>().get();
    Transform* t = renderer->GetTransform();
    struct Step {
        const char* what;
        std::function<void()> change;
        Strings heard;
        bool visible;
    };
    const std::vector<Step> steps = {
        {"in view", [] {}, {"visible"}, true},
        {"still in view", [] {}, {}, true},
        {"moved out",
         [&] {
             t->SetPosition({30, 0, 0});
         },
         {"invisible"},
         false},
        {"half in at the edge",
         [&] {
             t->SetPosition({10.4f, 0, 0});
         },
         {"visible"},
         true},
        {"behind the camera",
         [&] {
             t->SetPosition({0, 0, -20});
         },
         {"invisible"},
         false},
        {"back",
         [&] {
             t->SetPosition({0, 0, 0});
         },
         {"visible"},
         true},
        {"layer culled",
         [&] {
             camera->SetCullingMask(~(1 << 3));
             t->GetGameObject()->SetLayer(3);
         },
         {"invisible"},
         false},
        {"layer seen", [&] { camera->SetCullingMask(-1); }, {"visible"}, true},
        {"nothing to draw",
         [&] { renderer->GetComponent<ParticleSystem>()->Clear(); },
         {"invisible"},
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        Engine::Step(0.02f);
        EXPECT_EQ(watcher->Take(), step.heard);
        EXPECT_EQ(renderer->IsVisible(), step.visible);
    }

    // Disabling a renderer in view is leaving the view, at once.
    renderer->GetComponent<ParticleSystem>()->Emit(1);
    Engine::Step(0.02f);
    EXPECT_EQ(watcher->Take(), Strings{"visible"});
    renderer->SetEnabled(false);
    EXPECT_EQ(watcher->Take(), Strings{"invisible"});
}

TEST_F(WorldRenderTest, AVisibilityNoticeMayDestroyOtherRenderersAtOnce) {
    MakeCamera();
    ParticleSystemRenderer* first = MakeParticle("First", {0, 0, 0}, 1.0f, Color::White(), 0);
    ParticleSystemRenderer* second = MakeParticle("Second", {1, 0, 0}, 1.0f, Color::White(), 0);
    GameObject* doomed = second->GetGameObject();
    struct Destroyer : Watcher {
        GameObject* target = nullptr;
        void OnBecameVisible() override { Object::DestroyImmediate(target); }
    };
    auto* destroyer = first->GetGameObject()->AddComponent<Destroyer>().get();
    destroyer->target = doomed;
    Engine::Step(0.02f);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(Renderer::AllRenderers().size(), 1u);
}

TEST_F(WorldRenderTest, OwnMaterialCopiesScrollTheirTextureAlone) {
    MakeCamera();
    // Two texels across: red then green, repeating.
    auto texture = Texture2D::Create("stripes", 2, 1);
    texture->SetPixel(0, 0, RED);
    texture->SetPixel(1, 0, GREEN);
    texture->SetFilterMode(FilterMode::Point);
    texture->SetWrapMode(TextureWrapMode::Repeat);
    texture->Apply();
    auto shared = Material::Create("Particles/Unlit");
    shared->SetMainTexture(texture);
    ParticleSystemRenderer* left = MakeParticle("Left", {-5, 0, 0}, 4.0f, Color::White(), 0);
    ParticleSystemRenderer* right = MakeParticle("Right", {5, 0, 0}, 4.0f, Color::White(), 0);
    left->SetMaterial(shared);
    right->SetMaterial(shared);

    const auto& own = right->Materials();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0], shared);
    EXPECT_EQ(right->Materials()[0], own[0]) << "made once";
    EXPECT_EQ(right->GetMaterial(), own[0]);
    EXPECT_EQ(left->GetMaterial(), shared);
    own[0]->SetTextureOffset("_MainTex", {0.5f, 0.0f});
    EXPECT_EQ(shared->GetTextureOffset("_MainTex"), Vector2::Zero());

    const RenderTarget frame = Frame();
    // Left (x 30..70): red then green; right (x 130..170), shifted half a texture: swapped.
    EXPECT_EQ(Count(frame, RED, {30, 30, 50, 70}), 20 * 40);
    EXPECT_EQ(Count(frame, GREEN, {50, 30, 70, 70}), 20 * 40);
    EXPECT_EQ(Count(frame, GREEN, {130, 30, 150, 70}), 20 * 40);
    EXPECT_EQ(Count(frame, RED, {150, 30, 170, 70}), 20 * 40);
}

TEST_F(WorldRenderTest, ParticleSystemsEmitAtTheirRateWithinTheirLimitsAndLifetimes) {
    auto go = GameObject::Create("Fx");
    auto* system = go->AddComponent<ParticleSystem>().get();
    system->SetEmissionRate(10.0f);
    system->SetStartLifetime(2.0f);
    system->SetMaxParticles(20);
    system->SetShapeRadius(1.0f);
    system->Play();
    system->Simulate(0.55f);
    EXPECT_EQ(system->ParticleCount(), 5);
    system->Simulate(0.45f);
    EXPECT_EQ(system->ParticleCount(), 10) << "the fraction left over is kept";
    system->Simulate(1.5f);
    EXPECT_EQ(system->ParticleCount(), 20) << "at most MaxParticles";
    system->Stop();
    system->Simulate(2.0f);
    EXPECT_EQ(system->ParticleCount(), 0) << "every particle outlived";

    // The same seed gives the same effect.
    auto other = GameObject::Create("Fx2")->AddComponent<ParticleSystem>();
    for (ParticleSystem* p : {system, other.get()}) {
        p->SetRandomSeed(42);
        p->SetShapeRadius(1.0f);
        p->Emit(3);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(system->Particles()[i].position, other->Particles()[i].position);
        EXPECT_LE(system->Particles()[i].position.Magnitude(), 1.0f + 1e-5f);
    }
}

}  // namespace
}  // namespace engine::test
