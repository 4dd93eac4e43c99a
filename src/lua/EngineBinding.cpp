#include "lua/EngineBinding.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/AudioClip.h"
#include "engine/core/Behaviour.h"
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

// Object
std::string ObjectName(Object& o) {
    return o.Name();
}
void SetObjectName(Object& o, const std::string& name) {
    o.SetName(name);
}
int InstanceId(Object& o) {
    return o.GetInstanceID();
}
void Destroy(Object* o, std::optional<float> delay) {
    Object::Destroy(o, delay.value_or(0.0f));
}
void DestroyImmediate(Object* o) {
    Object::DestroyImmediate(o);
}
void DontDestroyOnLoad(Object* o) {
    Object::DontDestroyOnLoad(o);
}
std::string ObjectToString(Object& o) {
    return o.ToString();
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

// GameObject
std::shared_ptr<GameObject> NewGameObject(std::optional<std::string> name) {
    return GameObject::Create(name.value_or("New Game Object"));
}
std::shared_ptr<GameObject> FindGameObject(const std::string& name) {
    return GameObject::Find(name);
}
std::shared_ptr<GameObject> FindWithTag(const std::string& tag) {
    return GameObject::FindWithTag(tag);
}
bool ActiveSelf(GameObject& g) {
    return g.ActiveSelf();
}
bool ActiveInHierarchy(GameObject& g) {
    return g.ActiveInHierarchy();
}
void SetActive(GameObject& g, bool active) {
    g.SetActive(active);
}
int Layer(GameObject& g) {
    return g.Layer();
}
void SetLayer(GameObject& g, int layer) {
    g.SetLayer(layer);
}
std::string Tag(GameObject& g) {
    return g.Tag();
}
void SetTag(GameObject& g, const std::string& tag) {
    g.SetTag(tag);
}
bool CompareTag(GameObject& g, const std::string& tag) {
    return g.CompareTag(tag);
}
Transform* GoTransform(GameObject& g) {
    return g.GetTransform();
}
Component* GoGetComponent(GameObject& g, const std::string& typeName) {
    return FindComponent(g, typeName);
}
Component* GoGetComponentInChildren(GameObject& g, const std::string& typeName,
                                    std::optional<bool> includeInactive) {
    return FindComponentInChildren(g, typeName, includeInactive);
}
bool GoSendMessage(GameObject& g, const std::string& method, std::optional<std::string> msg) {
    return g.SendMessage(method, msg.value_or(""));
}

// Component
GameObject* CGameObject(Component& c) {
    return c.GetGameObject();
}
Transform* CTransform(Component& c) {
    return c.GetTransform();
}
std::string CTag(Component& c) {
    return c.Tag();
}
Component* CGetComponent(Component& c, const std::string& typeName) {
    return c.GetGameObject() ? FindComponent(*c.GetGameObject(), typeName) : nullptr;
}
Component* CGetComponentInChildren(Component& c, const std::string& typeName,
                                   std::optional<bool> includeInactive) {
    return c.GetGameObject()
               ? FindComponentInChildren(*c.GetGameObject(), typeName, includeInactive)
               : nullptr;
}

// Behaviour
bool Enabled(Behaviour& b) {
    return b.Enabled();
}
void SetEnabled(Behaviour& b, bool e) {
    b.SetEnabled(e);
}
bool IsActiveAndEnabled(Behaviour& b) {
    return b.IsActiveAndEnabled();
}

// Transform
Transform* Parent(Transform& t) {
    return t.GetParent();
}
void SetParentProperty(Transform& t, Transform* p) {
    t.SetParent(p, true);
}
void SetParent(Transform& t, Transform* p, std::optional<bool> stays) {
    t.SetParent(p, stays.value_or(true));
}
Transform* Root(Transform& t) {
    return t.Root();
}
int ChildCount(Transform& t) {
    return t.ChildCount();
}
Transform* GetChild(Transform& t, int i) {
    return t.GetChild(i);
}
Transform* FindChild(Transform& t, const std::string& path) {
    return t.Find(path);
}
bool IsChildOf(Transform& t, Transform* parent) {
    return t.IsChildOf(parent);
}
int GetSiblingIndex(Transform& t) {
    return t.GetSiblingIndex();
}
void SetSiblingIndex(Transform& t, int i) {
    t.SetSiblingIndex(i);
}
void SetAsFirstSibling(Transform& t) {
    t.SetAsFirstSibling();
}
void SetAsLastSibling(Transform& t) {
    t.SetAsLastSibling();
}
void DetachChildren(Transform& t) {
    t.DetachChildren();
}
engine::Vector3 Position(Transform& t) {
    return t.Position();
}
void SetPosition(Transform& t, engine::Vector3 v) {
    t.SetPosition(v);
}
engine::Vector3 LocalPosition(Transform& t) {
    return t.LocalPosition();
}
void SetLocalPosition(Transform& t, engine::Vector3 v) {
    t.SetLocalPosition(v);
}
engine::Quaternion Rotation(Transform& t) {
    return t.Rotation();
}
void SetRotation(Transform& t, engine::Quaternion q) {
    t.SetRotation(q);
}
engine::Quaternion LocalRotation(Transform& t) {
    return t.LocalRotation();
}
void SetLocalRotation(Transform& t, engine::Quaternion q) {
    t.SetLocalRotation(q);
}
engine::Vector3 EulerAngles(Transform& t) {
    return t.EulerAngles();
}
void SetEulerAngles(Transform& t, engine::Vector3 v) {
    t.SetEulerAngles(v);
}
engine::Vector3 LocalEulerAngles(Transform& t) {
    return t.LocalEulerAngles();
}
void SetLocalEulerAngles(Transform& t, engine::Vector3 v) {
    t.SetLocalEulerAngles(v);
}
engine::Vector3 LocalScale(Transform& t) {
    return t.LocalScale();
}
void SetLocalScale(Transform& t, engine::Vector3 v) {
    t.SetLocalScale(v);
}
engine::Vector3 LossyScale(Transform& t) {
    return t.LossyScale();
}
engine::Vector3 TransformPoint(Transform& t, engine::Vector3 p) {
    return t.TransformPoint(p);
}
engine::Vector3 InverseTransformPoint(Transform& t, engine::Vector3 p) {
    return t.InverseTransformPoint(p);
}
engine::Vector3 TransformDirection(Transform& t, engine::Vector3 d) {
    return t.TransformDirection(d);
}
void Translate(Transform& t, engine::Vector3 d) {
    t.Translate(d);
}
void Rotate(Transform& t, engine::Vector3 e) {
    t.Rotate(e);
}

// Time
float DeltaTime() {
    return engine::Time::DeltaTime();
}
float UnscaledDeltaTime() {
    return engine::Time::UnscaledDeltaTime();
}
double TimeSinceStart() {
    return engine::Time::TimeSinceStart();
}
double UnscaledTime() {
    return engine::Time::UnscaledTimeSinceStart();
}
double Realtime() {
    return engine::Time::RealtimeSinceStartup();
}
double FrameCount() {
    return static_cast<double>(engine::Time::FrameCount());
}
float TimeScale() {
    return engine::Time::TimeScale();
}
void SetTimeScale(float s) {
    engine::Time::SetTimeScale(s);
}
float FixedDeltaTime() {
    return engine::Time::FixedDeltaTime();
}
void SetFixedDeltaTime(float s) {
    engine::Time::SetFixedDeltaTime(s);
}

// Application
std::string PersistentDataPath() {
    return engine::Application::PersistentDataPath();
}
std::string StreamingAssetsPath() {
    return engine::Application::StreamingAssetsPath();
}
std::string DataPath() {
    return engine::Application::DataPath();
}
std::string TemporaryCachePath() {
    return engine::Application::TemporaryCachePath();
}
engine::RuntimePlatform Platform() {
    return engine::Application::Platform();
}
bool IsEditor() {
    return engine::Application::IsEditor();
}
bool IsMobile() {
    return engine::Application::IsMobilePlatform();
}
engine::NetworkReachability Reachability() {
    return engine::Application::InternetReachability();
}
std::string ProductName() {
    return engine::Application::ProductName();
}
std::string Version() {
    return engine::Application::Version();
}
int TargetFrameRate() {
    return engine::Application::TargetFrameRate();
}
void SetTargetFrameRate(int fps) {
    engine::Application::SetTargetFrameRate(fps);
}
void Quit() {
    engine::Application::Quit();
}

// Screen
int ScreenWidth() {
    return engine::Screen::Width();
}
int ScreenHeight() {
    return engine::Screen::Height();
}
float ScreenDpi() {
    return engine::Screen::Dpi();
}
int SleepTimeout() {
    return engine::Screen::SleepTimeout();
}
void SetSleepTimeout(int t) {
    engine::Screen::SetSleepTimeout(t);
}

// Prefs
int GetInt(const std::string& k, std::optional<int> d) {
    return engine::Prefs::GetInt(k, d.value_or(0));
}
void SetInt(const std::string& k, int v) {
    engine::Prefs::SetInt(k, v);
}
float GetFloat(const std::string& k, std::optional<float> d) {
    return engine::Prefs::GetFloat(k, d.value_or(0.0f));
}
void SetFloat(const std::string& k, float v) {
    engine::Prefs::SetFloat(k, v);
}
std::string GetString(const std::string& k, std::optional<std::string> d) {
    return engine::Prefs::GetString(k, d.value_or(""));
}
void SetString(const std::string& k, const std::string& v) {
    engine::Prefs::SetString(k, v);
}
bool HasKey(const std::string& k) {
    return engine::Prefs::HasKey(k);
}
void DeleteKey(const std::string& k) {
    engine::Prefs::DeleteKey(k);
}
void DeleteAll() {
    engine::Prefs::DeleteAll();
}
void Save() {
    engine::Prefs::Save();
}

// Assets
std::string AssetText(engine::TextAsset& t) {
    return t.Text();
}
std::vector<std::uint8_t> AssetBytes(engine::TextAsset& t) {
    return t.Bytes();
}
float ClipLength(engine::AudioClip& c) {
    return c.Length();
}
int SpriteWidth(engine::Sprite& s) {
    return s.Width();
}
int SpriteHeight(engine::Sprite& s) {
    return s.Height();
}
std::shared_ptr<engine::Asset> ResourcesLoad(const std::string& path) {
    return engine::Resources::LoadAny(path);
}
int UnloadUnusedAssets() {
    return engine::Resources::UnloadUnusedAssets();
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

// Asset bundles
std::shared_ptr<engine::AssetBundle> BundleFromFile(const std::string& path) {
    return engine::AssetBundle::LoadFromFile(path);
}
std::shared_ptr<engine::AssetBundle> BundleFromMemory(const std::vector<std::uint8_t>& bytes) {
    return engine::AssetBundle::LoadFromMemory(bytes);
}
std::shared_ptr<engine::Asset> BundleLoadAsset(engine::AssetBundle& b, const std::string& name) {
    return b.LoadAsset(name);
}
bool BundleContains(engine::AssetBundle& b, const std::string& name) {
    return b.Contains(name);
}
std::vector<std::string> BundleNames(engine::AssetBundle& b) {
    return b.GetAllAssetNames();
}
void BundleUnload(engine::AssetBundle& b, bool all) {
    b.Unload(all);
}

}  // namespace

void RegisterEngineBinding(lua_State* L) {
    LuaClass<Object>(L, "Object")
        .Property<&ObjectName, &SetObjectName>("name")
        .Method<&InstanceId>("GetInstanceID")
        .Method<&ObjectToString>("ToString")
        .StaticFunction<&Destroy>("Destroy")
        .StaticFunction<&DestroyImmediate>("DestroyImmediate")
        .StaticFunction<&DontDestroyOnLoad>("DontDestroyOnLoad")
        .StaticFunction<&InstantiateTemplate>("Instantiate");

    LuaClass<GameObject>(L, "GameObject")
        .Base<Object>()
        .StaticFunction<&NewGameObject>("New")
        .StaticFunction<&FindGameObject>("Find")
        .StaticFunction<&FindWithTag>("FindWithTag")
        .ReadOnly<&ActiveSelf>("activeSelf")
        .ReadOnly<&ActiveInHierarchy>("activeInHierarchy")
        .Method<&SetActive>("SetActive")
        .Property<&Layer, &SetLayer>("layer")
        .Property<&Tag, &SetTag>("tag")
        .Method<&CompareTag>("CompareTag")
        .ReadOnly<&GoTransform>("transform")
        .Method<&GoGetComponent>("GetComponent")
        .Method<&GoGetComponentInChildren>("GetComponentInChildren")
        .Method<&GoSendMessage>("SendMessage");

    LuaClass<Component>(L, "Component")
        .Base<Object>()
        .ReadOnly<&CGameObject>("gameObject")
        .ReadOnly<&CTransform>("transform")
        .ReadOnly<&CTag>("tag")
        .Method<&CGetComponent>("GetComponent")
        .Method<&CGetComponentInChildren>("GetComponentInChildren");

    LuaClass<Behaviour>(L, "Behaviour")
        .Base<Component>()
        .Property<&Enabled, &SetEnabled>("enabled")
        .ReadOnly<&IsActiveAndEnabled>("isActiveAndEnabled");

    LuaClass<Transform>(L, "Transform")
        .Base<Component>()
        .Property<&Parent, &SetParentProperty>("parent")
        .Method<&SetParent>("SetParent")
        .ReadOnly<&Root>("root")
        .ReadOnly<&ChildCount>("childCount")
        .Method<&GetChild>("GetChild")
        .Method<&FindChild>("Find")
        .Method<&IsChildOf>("IsChildOf")
        .Method<&GetSiblingIndex>("GetSiblingIndex")
        .Method<&SetSiblingIndex>("SetSiblingIndex")
        .Method<&SetAsFirstSibling>("SetAsFirstSibling")
        .Method<&SetAsLastSibling>("SetAsLastSibling")
        .Method<&DetachChildren>("DetachChildren")
        .Property<&Position, &SetPosition>("position")
        .Property<&LocalPosition, &SetLocalPosition>("localPosition")
        .Property<&Rotation, &SetRotation>("rotation")
        .Property<&LocalRotation, &SetLocalRotation>("localRotation")
        .Property<&EulerAngles, &SetEulerAngles>("eulerAngles")
        .Property<&LocalEulerAngles, &SetLocalEulerAngles>("localEulerAngles")
        .Property<&LocalScale, &SetLocalScale>("localScale")
        .ReadOnly<&LossyScale>("lossyScale")
        .Method<&TransformPoint>("TransformPoint")
        .Method<&InverseTransformPoint>("InverseTransformPoint")
        .Method<&TransformDirection>("TransformDirection")
        .Method<&Translate>("Translate")
        .Method<&Rotate>("Rotate");

    LuaClass<engine::Asset>(L, "Asset").Base<Object>();
    LuaClass<engine::TextAsset>(L, "TextAsset")
        .Base<engine::Asset>()
        .ReadOnly<&AssetText>("text")
        .ReadOnly<&AssetBytes>("bytes");
    LuaClass<engine::AudioClip>(L, "AudioClip")
        .Base<engine::Asset>()
        .ReadOnly<&ClipLength>("length");
    LuaClass<engine::Sprite>(L, "Sprite")
        .Base<engine::Asset>()
        .ReadOnly<&SpriteWidth>("width")
        .ReadOnly<&SpriteHeight>("height");
    LuaClass<engine::GameObjectTemplate>(L, "GameObjectTemplate").Base<engine::Asset>();
    struct ResourcesTag {};
    LuaClass<ResourcesTag>(L, "Resources")
        .StaticFunction<&ResourcesLoad>("Load")
        .StaticFunction<&UnloadUnusedAssets>("UnloadUnusedAssets");
    LuaClass<engine::AssetBundle>(L, "AssetBundle")
        .Base<engine::Asset>()
        .StaticFunction<&BundleFromFile>("LoadFromFile")
        .StaticFunction<&BundleFromMemory>("LoadFromMemory")
        .Method<&BundleLoadAsset>("LoadAsset")
        .Method<&BundleContains>("Contains")
        .Method<&BundleNames>("GetAllAssetNames")
        .Method<&BundleUnload>("Unload");

    struct TimeTag {};
    LuaClass<TimeTag>(L, "Time")
        .StaticReadOnly<&DeltaTime>("deltaTime")
        .StaticReadOnly<&UnscaledDeltaTime>("unscaledDeltaTime")
        .StaticReadOnly<&TimeSinceStart>("time")
        .StaticReadOnly<&UnscaledTime>("unscaledTime")
        .StaticReadOnly<&Realtime>("realtimeSinceStartup")
        .StaticReadOnly<&FrameCount>("frameCount")
        .StaticProperty<&TimeScale, &SetTimeScale>("timeScale")
        .StaticProperty<&FixedDeltaTime, &SetFixedDeltaTime>("fixedDeltaTime");

    struct ApplicationTag {};
    LuaClass<ApplicationTag>(L, "Application")
        .StaticReadOnly<&PersistentDataPath>("persistentDataPath")
        .StaticReadOnly<&StreamingAssetsPath>("streamingAssetsPath")
        .StaticReadOnly<&DataPath>("dataPath")
        .StaticReadOnly<&TemporaryCachePath>("temporaryCachePath")
        .StaticReadOnly<&Platform>("platform")
        .StaticReadOnly<&IsEditor>("isEditor")
        .StaticReadOnly<&IsMobile>("isMobilePlatform")
        .StaticReadOnly<&Reachability>("internetReachability")
        .StaticReadOnly<&ProductName>("productName")
        .StaticReadOnly<&Version>("version")
        .StaticProperty<&TargetFrameRate, &SetTargetFrameRate>("targetFrameRate")
        .StaticFunction<&Quit>("Quit");

    struct ScreenTag {};
    LuaClass<ScreenTag>(L, "Screen")
        .StaticReadOnly<&ScreenWidth>("width")
        .StaticReadOnly<&ScreenHeight>("height")
        .StaticReadOnly<&ScreenDpi>("dpi")
        .StaticProperty<&SleepTimeout, &SetSleepTimeout>("sleepTimeout");

    struct PrefsTag {};
    LuaClass<PrefsTag>(L, "Prefs")
        .StaticFunction<&GetInt>("GetInt")
        .StaticFunction<&SetInt>("SetInt")
        .StaticFunction<&GetFloat>("GetFloat")
        .StaticFunction<&SetFloat>("SetFloat")
        .StaticFunction<&GetString>("GetString")
        .StaticFunction<&SetString>("SetString")
        .StaticFunction<&HasKey>("HasKey")
        .StaticFunction<&DeleteKey>("DeleteKey")
        .StaticFunction<&DeleteAll>("DeleteAll")
        .StaticFunction<&Save>("Save");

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
