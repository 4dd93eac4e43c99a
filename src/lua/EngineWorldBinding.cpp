#include "lua/EngineWorldBinding.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/anim/RuntimeAnimatorController.h"
#include "engine/core/Clipboard.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider2D.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"
#include "lua/LuaClass.h"

namespace lua {

namespace {

using engine::AnimationClip;
using engine::AnimationEvent;
using engine::Animator;
using engine::RuntimeAnimatorController;

// The adapters give defaults to arguments scripts may leave out.
std::shared_ptr<AnimationClip> NewClip(const std::string& name, float length,
                                       std::optional<bool> loop) {
    return AnimationClip::Create(name, length, loop.value_or(true));
}
std::shared_ptr<RuntimeAnimatorController> NewController(std::optional<std::string> name) {
    return RuntimeAnimatorController::Create(name.value_or("Controller"));
}
int EventCount(const AnimationClip& clip) {
    return static_cast<int>(clip.Events().size());
}
// An authored event: clip:AddEvent(time, functionName [, stringParameter]).
void AddClipEvent(AnimationClip& clip, float time, const std::string& functionName,
                  std::optional<std::string> text) {
    AnimationEvent e;
    e.time = time;
    e.functionName = functionName;
    e.stringParameter = text.value_or("");
    clip.AddEvent(std::move(e));
}
bool Play(Animator& a, const std::string& state, std::optional<float> normalizedTime) {
    return a.Play(state, normalizedTime.value_or(0.0f));
}
double PlaybackTime(const Animator& a) {
    return a.PlaybackTime();
}

int Count(const engine::ParticleSystem& p) {
    return p.ParticleCount();
}

const std::string& ClipboardText() {
    return engine::Clipboard::Text();
}

}  // namespace

void RegisterEngineWorldBinding(lua_State* L) {
    StackCheck check(L);

    LuaClass<AnimationEvent>(L, "AnimationEvent")
        .Constructor<>()
        .Field<&AnimationEvent::time>("time")
        .Field<&AnimationEvent::functionName>("functionName")
        .Field<&AnimationEvent::stringParameter>("stringParameter")
        .Field<&AnimationEvent::floatParameter>("floatParameter")
        .Field<&AnimationEvent::intParameter>("intParameter");
    LuaClass<AnimationClip>(L, "AnimationClip")
        .Base<engine::Asset>()
        .StaticFunction<&NewClip>("New")
        .Property<&AnimationClip::Length, &AnimationClip::SetLength>("length")
        .Property<&AnimationClip::IsLooping, &AnimationClip::SetLooping>("isLooping")
        .ReadOnly<&EventCount>("eventCount")
        .Method<&AddClipEvent>("AddEvent");
    LuaClass<RuntimeAnimatorController>(L, "RuntimeAnimatorController")
        .Base<engine::Asset>()
        .StaticFunction<&NewController>("New")
        .Method<&RuntimeAnimatorController::AddClip>("AddClip")
        .ReadOnly<&RuntimeAnimatorController::AnimationClips>("animationClips");
    LuaClass<Animator>(L, "Animator")
        .Base<engine::Behaviour>()
        .Property<&Animator::GetController, &Animator::SetController>("runtimeAnimatorController")
        .Property<&Animator::Speed, &Animator::SetSpeed>("speed")
        .ReadOnly<&Animator::IsPlaying>("isPlaying")
        .ReadOnly<&Animator::CurrentClip>("currentClip")
        .ReadOnly<&PlaybackTime>("playbackTime")
        .Method<&Play>("Play")
        .Method<&Animator::Stop>("Stop")
        .Method<&Animator::Advance>("Update");

    using engine::Collider;
    using engine::Collider2D;
    LuaClass<engine::Rigidbody>(L, "Rigidbody")
        .Base<engine::Component>()
        .Property<&engine::Rigidbody::IsKinematic, &engine::Rigidbody::SetIsKinematic>(
            "isKinematic");
    LuaClass<engine::Rigidbody2D>(L, "Rigidbody2D")
        .Base<engine::Component>()
        .Property<&engine::Rigidbody2D::IsKinematic, &engine::Rigidbody2D::SetIsKinematic>(
            "isKinematic");
    LuaClass<Collider>(L, "Collider")
        .Base<engine::Behaviour>()
        .Property<&Collider::IsTrigger, &Collider::SetIsTrigger>("isTrigger")
        .ReadOnly<&Collider::AttachedRigidbody>("attachedRigidbody");
    LuaClass<engine::BoxCollider>(L, "BoxCollider")
        .Base<Collider>()
        .Property<&engine::BoxCollider::Center, &engine::BoxCollider::SetCenter>("center")
        .Property<&engine::BoxCollider::Size, &engine::BoxCollider::SetSize>("size");
    LuaClass<engine::SphereCollider>(L, "SphereCollider")
        .Base<Collider>()
        .Property<&engine::SphereCollider::Center, &engine::SphereCollider::SetCenter>("center")
        .Property<&engine::SphereCollider::Radius, &engine::SphereCollider::SetRadius>("radius");
    LuaClass<engine::CapsuleCollider>(L, "CapsuleCollider")
        .Base<Collider>()
        .Property<&engine::CapsuleCollider::Center, &engine::CapsuleCollider::SetCenter>("center")
        .Property<&engine::CapsuleCollider::Radius, &engine::CapsuleCollider::SetRadius>("radius")
        .Property<&engine::CapsuleCollider::Height, &engine::CapsuleCollider::SetHeight>("height")
        .Property<&engine::CapsuleCollider::Direction, &engine::CapsuleCollider::SetDirection>(
            "direction");
    LuaClass<Collider2D>(L, "Collider2D")
        .Base<engine::Behaviour>()
        .Property<&Collider2D::IsTrigger, &Collider2D::SetIsTrigger>("isTrigger")
        .Property<&Collider2D::Offset, &Collider2D::SetOffset>("offset")
        .ReadOnly<&Collider2D::AttachedRigidbody>("attachedRigidbody")
        .Method<&Collider2D::OverlapPoint>("OverlapPoint");
    LuaClass<engine::BoxCollider2D>(L, "BoxCollider2D")
        .Base<Collider2D>()
        .Property<&engine::BoxCollider2D::Size, &engine::BoxCollider2D::SetSize>("size");
    LuaClass<engine::CircleCollider2D>(L, "CircleCollider2D")
        .Base<Collider2D>()
        .Property<&engine::CircleCollider2D::Radius, &engine::CircleCollider2D::SetRadius>(
            "radius");
    LuaClass<engine::CapsuleCollider2D>(L, "CapsuleCollider2D")
        .Base<Collider2D>()
        .Property<&engine::CapsuleCollider2D::Size, &engine::CapsuleCollider2D::SetSize>("size");
    LuaClass<engine::Collision>(L, "Collision")
        .ReadOnly<&engine::Collision::GetCollider>("collider")
        .ReadOnly<&engine::Collision::GetOtherCollider>("otherCollider")
        .ReadOnly<&engine::Collision::GetRigidbody>("rigidbody")
        .ReadOnly<&engine::Collision::GetGameObject>("gameObject")
        .ReadOnly<&engine::Collision::GetTransform>("transform");
    LuaClass<engine::Collision2D>(L, "Collision2D")
        .ReadOnly<&engine::Collision2D::GetCollider>("collider")
        .ReadOnly<&engine::Collision2D::GetOtherCollider>("otherCollider")
        .ReadOnly<&engine::Collision2D::GetRigidbody>("rigidbody")
        .ReadOnly<&engine::Collision2D::GetGameObject>("gameObject")
        .ReadOnly<&engine::Collision2D::GetTransform>("transform");
    struct PhysicsTag {};
    LuaClass<PhysicsTag>(L, "Physics")
        .StaticFunction<&engine::Physics::OverlapPoint2D>("OverlapPoint2D");

    using engine::Renderer;
    LuaClass<Renderer>(L, "Renderer")
        .Base<engine::Behaviour>()
        .Property<&Renderer::SortingOrder, &Renderer::SetSortingOrder>("sortingOrder")
        .Property<&Renderer::SortingLayerName, &Renderer::SetSortingLayerName>("sortingLayerName")
        .ReadOnly<&Renderer::IsVisible>("isVisible")
        .ReadOnly<&Renderer::MaterialCount>("materialCount");
    LuaClass<engine::SpriteRenderer>(L, "SpriteRenderer").Base<Renderer>();
    LuaClass<engine::ParticleSystemRenderer>(L, "ParticleSystemRenderer").Base<Renderer>();
    using engine::ParticleSystem;
    LuaClass<ParticleSystem>(L, "ParticleSystem")
        .Base<engine::Behaviour>()
        .Method<&ParticleSystem::Play>("Play")
        .Method<&ParticleSystem::Stop>("Stop")
        .Method<&ParticleSystem::Clear>("Clear")
        .Method<&ParticleSystem::Emit>("Emit")
        .Method<&ParticleSystem::Simulate>("Simulate")
        .ReadOnly<&ParticleSystem::IsPlaying>("isPlaying")
        .ReadOnly<&Count>("particleCount")
        .Property<&ParticleSystem::EmissionRate, &ParticleSystem::SetEmissionRate>("emissionRate")
        .Property<&ParticleSystem::StartColor, &ParticleSystem::SetStartColor>("startColor")
        .Property<&ParticleSystem::StartSize, &ParticleSystem::SetStartSize>("startSize");

    struct ClipboardTag {};
    LuaClass<ClipboardTag>(L, "Clipboard")
        .StaticProperty<&ClipboardText, &engine::Clipboard::SetText>("text");
}

}  // namespace lua
