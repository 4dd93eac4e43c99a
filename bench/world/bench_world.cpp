// The per-frame costs of the game world: one physics step (every pair of colliders tested,
// contacts kept) and one visibility test of the renderers against the cameras, for the
// numbers of objects a screen of a UI-driven game has.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "engine/ui/Camera.h"

namespace {

using namespace engine;

// `n` colliders 0.9 apart (in a row, or stacked in a column so that every pair's boxes
// meet along x), every other one a trigger, all with kinematic bodies: neighbours touch,
// so about n contacts stay in force from step to step.
void MakeRow(int n, bool flat, bool stacked) {
    for (int i = 0; i < n; ++i) {
        auto go = GameObject::Create("c" + std::to_string(i));
        const float at = static_cast<float>(i) * 0.9f;
        go->GetTransform()->SetPosition(stacked ? Vector3(0, at, 0) : Vector3(at, 0, 0));
        if (flat) {
            go->AddComponent<CircleCollider2D>()->SetIsTrigger(i % 2 == 0);
            go->AddComponent<Rigidbody2D>()->SetIsKinematic(true);
        } else if (i % 3 == 0) {
            go->AddComponent<BoxCollider>()->SetIsTrigger(i % 2 == 0);
            go->AddComponent<Rigidbody>()->SetIsKinematic(true);
        } else {
            go->AddComponent<SphereCollider>()->SetIsTrigger(i % 2 == 0);
            go->AddComponent<Rigidbody>()->SetIsKinematic(true);
        }
    }
}

void BM_PhysicsStep(benchmark::State& state, bool flat, bool stacked) {
    Engine::Reset();
    const int n = static_cast<int>(state.range(0));
    MakeRow(n, flat, stacked);
    Physics::Simulate();  // the contacts begin
    for (auto _ : state) {
        Physics::Simulate();
    }
    state.SetItemsProcessed(state.iterations() * n);  // colliders stepped
    Engine::Reset();
}
BENCHMARK_CAPTURE(BM_PhysicsStep, shapes3d, false, false)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_PhysicsStep, circles2d, true, false)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_PhysicsStep, shapes3d_stacked, false, true)->Arg(16)->Arg(64)->Arg(256);

void BM_VisibilityTest(benchmark::State& state) {
    Engine::Reset();
    Screen::SetSize(960, 540);
    auto cam = GameObject::Create("Main Camera");
    cam->GetTransform()->SetPosition({0, 0, -10});
    cam->AddComponent<Camera>()->SetOrthographic(true);
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        auto go = GameObject::Create("fx" + std::to_string(i));
        go->GetTransform()->SetPosition({static_cast<float>(i % 40) - 20.0f, 0, 0});
        auto* system = go->AddComponent<ParticleSystem>().get();
        system->SetStartSpeed(0);
        system->Emit(20);
        go->AddComponent<ParticleSystemRenderer>();
    }
    for (auto _ : state) {
        Renderer::UpdateVisibility();
    }
    state.SetItemsProcessed(state.iterations() * n);
    Engine::Reset();
}
BENCHMARK(BM_VisibilityTest)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
