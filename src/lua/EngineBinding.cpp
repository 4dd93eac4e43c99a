#include "lua/EngineBinding.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/AudioClip.h"
#include "engine/core/Behaviour.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/GameObjectTemplate.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Prefs.h"
#include "engine/core/Resources.h"
#include "engine/core/Sprite.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "lua/LuaClass.h"

namespace lua {

namespace {

using engine::Behaviour;
using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Transform;

// The adapters below add something to the member they call: a default for an argument
// scripts may leave out, a lookup by class name, a check. Everything else is bound
// directly.

// Object.Destroy(obj [, delay])
void Destroy(Object* o, std::optional<float> delay) {
    Object::Destroy(o, delay.value_or(0.0f));
}

// Finds a component of the class named `typeName` (or derived from it) on `go`.
Component* FindComponent(GameObject& go, const std::string& typeName) {
    const ClassInfo* wanted = FindClassByName(typeName);
    if (wanted == nullptr) {
        throw LuaArgError("no class named '" + typeName + "'");
    }
    for (const auto& c : go.Components()) {
        if (!c->IsAlive()) {
            continue;
        }
        const Component& component = *c;
        const ClassInfo* cls = FindRegisteredClass(std::type_index(typeid(component)));
        if (cls != nullptr && cls->IsA(wanted)) {
            return c.get();
        }
    }
    return nullptr;
}

Component* FindComponentInChildren(GameObject& go, const std::string& typeName,
                                   std::optional<bool> includeInactive) {
    if (!includeInactive.value_or(false) && !go.ActiveInHierarchy()) {
        return nullptr;
    }
    if (Component* c = FindComponent(go, typeName)) {
        return c;
    }
    for (Transform* child : go.GetTransform()->Children()) {
        if (Component* c =
                FindComponentInChildren(*child->GetGameObject(), typeName, includeInactive)) {
            return c;
        }
    }
    return nullptr;
}

// Adds a component of a type registered for object templates (the names templates use).
Component* AddComponentByName(GameObject& go, const std::string& typeName) {
    const engine::ComponentRegistry::Entry* entry = engine::ComponentRegistry::Find(typeName);
    if (entry == nullptr) {
        throw LuaArgError("no component type named '" + typeName + "'");
    }
    return entry->Create(go).get();
}

// GameObject
std::shared_ptr<GameObject> NewGameObject(std::optional<std::string> name) {
    return GameObject::Create(name.value_or("New Game Object"));
}
bool GoSendMessage(GameObject& g, const std::string& method, std::optional<std::string> msg) {
    return g.SendMessage(method, msg.value_or(""));
}

// Component: the lookups of its game object.
Component* CGetComponent(Component& c, const std::string& typeName) {
    return c.GetGameObject() ? FindComponent(*c.GetGameObject(), typeName) : nullptr;
}
Component* CGetComponentInChildren(Component& c, const std::string& typeName,
                                   std::optional<bool> includeInactive) {
    return c.GetGameObject()
               ? FindComponentInChildren(*c.GetGameObject(), typeName, includeInactive)
               : nullptr;
}

// Transform: the parent property keeps the world position, as SetParent does by default.
void SetParentProperty(Transform& t, Transform* p) {
    t.SetParent(p, true);
}
void SetParent(Transform& t, Transform* p, std::optional<bool> stays) {
    t.SetParent(p, stays.value_or(true));
}

// Prefs: the default value is optional.
int GetInt(const std::string& k, std::optional<int> d) {
    return engine::Prefs::GetInt(k, d.value_or(0));
}
float GetFloat(const std::string& k, std::optional<float> d) {
    return engine::Prefs::GetFloat(k, d.value_or(0.0f));
}
std::string GetString(const std::string& k, std::optional<std::string> d) {
    return engine::Prefs::GetString(k, d.value_or(""));
}

// Templates
std::shared_ptr<GameObject> InstantiateTemplate(
    const std::shared_ptr<engine::GameObjectTemplate>& original, Transform* parent,
    std::optional<bool> worldSpace) {
    if (!original) {
        throw LuaArgError("Object.Instantiate needs a template", 1);
    }
    return engine::Instantiate(original, parent, worldSpace.value_or(false));
}

}  // namespace

void RegisterEngineBinding(lua_State* L) {
    using engine::Application;
    using engine::AssetBundle;
    using engine::Prefs;
    using engine::Screen;
    using engine::Time;

    LuaClass<Object>(L, "Object")
        .Property<&Object::Name, &Object::SetName>("name")
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .Method<&Object::ToString>("ToString")
        .StaticFunction<&Destroy>("Destroy")
        .StaticFunction<&Object::DestroyImmediate>("DestroyImmediate")
        .StaticFunction<&Object::DontDestroyOnLoad>("DontDestroyOnLoad")
        .StaticFunction<&InstantiateTemplate>("Instantiate");

    LuaClass<GameObject>(L, "GameObject")
        .Base<Object>()
        .StaticFunction<&NewGameObject>("New")
        .StaticFunction<&GameObject::Find>("Find")
        .StaticFunction<&GameObject::FindWithTag>("FindWithTag")
        .ReadOnly<&GameObject::ActiveSelf>("activeSelf")
        .ReadOnly<&GameObject::ActiveInHierarchy>("activeInHierarchy")
        .Method<&GameObject::SetActive>("SetActive")
        .Property<&GameObject::Layer, &GameObject::SetLayer>("layer")
        .Property<&GameObject::Tag, &GameObject::SetTag>("tag")
        .Method<&GameObject::CompareTag>("CompareTag")
        .ReadOnly<&GameObject::GetTransform>("transform")
        .Method<&FindComponent>("GetComponent")
        .Method<&AddComponentByName>("AddComponent")
        .Method<&FindComponentInChildren>("GetComponentInChildren")
        .Method<&GoSendMessage>("SendMessage");

    LuaClass<Component>(L, "Component")
        .Base<Object>()
        .ReadOnly<&Component::GetGameObject>("gameObject")
        .ReadOnly<&Component::GetTransform>("transform")
        .ReadOnly<&Component::Tag>("tag")
        .Method<&CGetComponent>("GetComponent")
        .Method<&CGetComponentInChildren>("GetComponentInChildren");

    LuaClass<Behaviour>(L, "Behaviour")
        .Base<Component>()
        .Property<&Behaviour::Enabled, &Behaviour::SetEnabled>("enabled")
        .ReadOnly<&Behaviour::IsActiveAndEnabled>("isActiveAndEnabled");

    LuaClass<Transform>(L, "Transform")
        .Base<Component>()
        .Property<&Transform::GetParent, &SetParentProperty>("parent")
        .Method<&SetParent>("SetParent")
        .ReadOnly<&Transform::Root>("root")
        .ReadOnly<&Transform::ChildCount>("childCount")
        .Method<&Transform::GetChild>("GetChild")
        .Method<&Transform::Find>("Find")
        .Method<&Transform::IsChildOf>("IsChildOf")
        .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
        .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
        .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
        .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
        .Method<&Transform::DetachChildren>("DetachChildren")
        .Property<&Transform::Position, &Transform::SetPosition>("position")
        .Property<&Transform::LocalPosition, &Transform::SetLocalPosition>("localPosition")
        .Property<&Transform::Rotation, &Transform::SetRotation>("rotation")
        .Property<&Transform::LocalRotation, &Transform::SetLocalRotation>("localRotation")
        .Property<&Transform::EulerAngles, &Transform::SetEulerAngles>("eulerAngles")
        .Property<&Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
        .Property<&Transform::LocalScale, &Transform::SetLocalScale>("localScale")
        .ReadOnly<&Transform::LossyScale>("lossyScale")
        .Method<&Transform::TransformPoint>("TransformPoint")
        .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
        .Method<&Transform::TransformDirection>("TransformDirection")
        .Method<&Transform::Translate>("Translate")
        .Method<&Transform::Rotate>("Rotate");

    LuaClass<engine::Asset>(L, "Asset").Base<Object>();
    LuaClass<engine::TextAsset>(L, "TextAsset")
        .Base<engine::Asset>()
        .ReadOnly<&engine::TextAsset::Text>("text")
        .ReadOnly<&engine::TextAsset::Bytes>("bytes");
    LuaClass<engine::AudioClip>(L, "AudioClip")
        .Base<engine::Asset>()
        .ReadOnly<&engine::AudioClip::Length>("length");
    LuaClass<engine::Sprite>(L, "Sprite")
        .Base<engine::Asset>()
        .ReadOnly<&engine::Sprite::Width>("width")
        .ReadOnly<&engine::Sprite::Height>("height");
    LuaClass<engine::GameObjectTemplate>(L, "GameObjectTemplate").Base<engine::Asset>();
    struct ResourcesTag {};
    LuaClass<ResourcesTag>(L, "Resources")
        .StaticFunction<&engine::Resources::LoadAny>("Load")
        .StaticFunction<&engine::Resources::UnloadUnusedAssets>("UnloadUnusedAssets");
    LuaClass<AssetBundle>(L, "AssetBundle")
        .Base<engine::Asset>()
        .StaticFunction<&AssetBundle::LoadFromFile>("LoadFromFile")
        .StaticFunction<&AssetBundle::LoadFromMemory>("LoadFromMemory")
        .Method<Select<std::shared_ptr<engine::Asset>(std::string_view), AssetBundle>(
            &AssetBundle::LoadAsset)>("LoadAsset")
        .Method<&AssetBundle::Contains>("Contains")
        .Method<&AssetBundle::GetAllAssetNames>("GetAllAssetNames")
        .Method<&AssetBundle::Unload>("Unload");

    struct TimeTag {};
    LuaClass<TimeTag>(L, "Time")
        .StaticReadOnly<&Time::DeltaTime>("deltaTime")
        .StaticReadOnly<&Time::UnscaledDeltaTime>("unscaledDeltaTime")
        .StaticReadOnly<&Time::TimeSinceStart>("time")
        .StaticReadOnly<&Time::UnscaledTimeSinceStart>("unscaledTime")
        .StaticReadOnly<&Time::RealtimeSinceStartup>("realtimeSinceStartup")
        .StaticReadOnly<&Time::FrameCount>("frameCount")
        .StaticProperty<&Time::TimeScale, &Time::SetTimeScale>("timeScale")
        .StaticProperty<&Time::FixedDeltaTime, &Time::SetFixedDeltaTime>("fixedDeltaTime");

    struct ApplicationTag {};
    LuaClass<ApplicationTag>(L, "Application")
        .StaticReadOnly<&Application::PersistentDataPath>("persistentDataPath")
        .StaticReadOnly<&Application::StreamingAssetsPath>("streamingAssetsPath")
        .StaticReadOnly<&Application::DataPath>("dataPath")
        .StaticReadOnly<&Application::TemporaryCachePath>("temporaryCachePath")
        .StaticReadOnly<&Application::Platform>("platform")
        .StaticReadOnly<&Application::IsEditor>("isEditor")
        .StaticReadOnly<&Application::IsMobilePlatform>("isMobilePlatform")
        .StaticReadOnly<&Application::InternetReachability>("internetReachability")
        .StaticReadOnly<&Application::ProductName>("productName")
        .StaticReadOnly<&Application::Version>("version")
        .StaticProperty<&Application::TargetFrameRate, &Application::SetTargetFrameRate>(
            "targetFrameRate")
        .StaticFunction<&Application::Quit>("Quit");

    struct ScreenTag {};
    LuaClass<ScreenTag>(L, "Screen")
        .StaticReadOnly<&Screen::Width>("width")
        .StaticReadOnly<&Screen::Height>("height")
        .StaticReadOnly<&Screen::Dpi>("dpi")
        .StaticProperty<&Screen::SleepTimeout, &Screen::SetSleepTimeout>("sleepTimeout");

    struct PrefsTag {};
    LuaClass<PrefsTag>(L, "Prefs")
        .StaticFunction<&GetInt>("GetInt")
        .StaticFunction<&Prefs::SetInt>("SetInt")
        .StaticFunction<&GetFloat>("GetFloat")
        .StaticFunction<&Prefs::SetFloat>("SetFloat")
        .StaticFunction<&GetString>("GetString")
        .StaticFunction<&Prefs::SetString>("SetString")
        .StaticFunction<&Prefs::HasKey>("HasKey")
        .StaticFunction<&Prefs::DeleteKey>("DeleteKey")
        .StaticFunction<&Prefs::DeleteAll>("DeleteAll")
        .StaticFunction<&Prefs::Save>("Save");

    using engine::NetworkReachability;
    using engine::RuntimePlatform;
    RegisterEnum<RuntimePlatform>(L, "RuntimePlatform",
                                  {{"Android", RuntimePlatform::Android},
                                   {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
                                   {"WindowsPlayer", RuntimePlatform::WindowsPlayer},
                                   {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
                                   {"OSXPlayer", RuntimePlatform::OSXPlayer},
                                   {"WindowsEditor", RuntimePlatform::WindowsEditor},
                                   {"LinuxEditor", RuntimePlatform::LinuxEditor},
                                   {"OSXEditor", RuntimePlatform::OSXEditor}});
    RegisterEnum<NetworkReachability>(
        L, "NetworkReachability",
        {{"NotReachable", NetworkReachability::NotReachable},
         {"ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork},
         {"ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork}});
}

}  // namespace lua
