#include "engine/core/World.h"

#include <algorithm>
#include <exception>

#include "engine/core/Behaviour.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace engine {

World& World::Get() {
    static World* world = new World();  // lives for the process; objects may outlive main
    return *world;
}

World::World() {
    MakeStartScenes();
}

void World::MakeStartScenes() {
    auto main = std::make_unique<Scene>("Main", ++m_lastSceneHandle);
    auto persistent = std::make_unique<Scene>("DontDestroyOnLoad", ++m_lastSceneHandle);
    m_activeScene = main.get();
    m_persistentScene = persistent.get();
    m_scenes.push_back(std::move(main));
    m_scenes.push_back(std::move(persistent));
}

template <typename F>
void World::Safely(Behaviour* b, const char* what, F&& call) {
    // A callback may destroy its own behaviour at once; it stays valid until the call
    // and its error report are done.
    const std::shared_ptr<Object> keepAlive = b->shared_from_this();
    GuardedCall([what, b] { return std::string(what) + " of " + b->ToString(); },
                std::forward<F>(call));
}

// ---------------------------------------------------------------------------------
// Objects

void World::RegisterObject(const std::shared_ptr<GameObject>& go, Scene* scene, Transform* parent) {
    m_objects[go.get()] = go;
    m_byId[go->GetInstanceID()] = go;
    if (parent != nullptr) {
        go->m_scene = parent->GetGameObject()->m_scene;
        go->m_transform->m_parent = parent;
        parent->m_children.push_back(go->m_transform.get());
        parent->Touch();
        parent->OnChildrenChanged();
        NotifyChildrenChanged(parent->GetGameObject());
    } else {
        go->m_scene = scene;
        scene->m_roots.push_back(go.get());
    }
}

void World::RegisterComponent(const std::shared_ptr<Component>& component) {
    m_byId[component->GetInstanceID()] = component;
}

std::shared_ptr<Object> World::FindById(int id) const {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) {
        return nullptr;
    }
    auto object = it->second.lock();
    return object && object->IsAlive() ? object : nullptr;
}

namespace {
// A transform lives and dies with its scene object.
bool RefuseTransform(Object* object) {
    if (dynamic_cast<Transform*>(object) == nullptr) {
        return false;
    }
    Log::Error(
        "Destroying the transform component is not permitted. Destroy the scene object "
        "instead.");
    return true;
}
}  // namespace

void World::Destroy(Object* object, float delaySeconds) {
    if (!Object::IsValid(object)) {
        return;
    }
    if (RefuseTransform(object)) {
        return;
    }
    if (delaySeconds <= 0.0f) {
        object->m_destroyPending = true;
    }
    m_destroyQueue.push_back(
        {object->weak_from_this(), Time::TimeSinceStart() + std::max(0.0f, delaySeconds)});
}

void World::DestroyImmediate(Object* object) {
    if (!Object::IsValid(object)) {
        return;
    }
    if (RefuseTransform(object)) {
        return;
    }
    DestroyNow(object);
}

void World::DestroyNow(Object* object) {
    if (!Object::IsValid(object)) {
        return;
    }
    // Destroying what is already being destroyed (from its own OnDisable or OnDestroy)
    // does nothing, instead of running those callbacks again without end.
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        if (!go->m_beingDestroyed) {
            DestroyGameObjectNow(go);
        }
    } else if (auto* component = dynamic_cast<Component*>(object)) {
        if (!component->m_beingDestroyed) {
            DestroyComponentNow(component);
        }
    }
}

void World::CollectSubtree(GameObject* go, std::vector<GameObject*>& out) const {
    out.push_back(go);
    for (Transform* child : go->m_transform->m_children) {
        CollectSubtree(child->GetGameObject(), out);
    }
}

namespace {
// One behaviour of a callback loop, held so that a callback destroying another behaviour
// of the list at once does not free it before the loop reaches it.
struct HeldBehaviour {
    std::shared_ptr<Behaviour> held;
    operator Behaviour*() const { return held.get(); }  // NOLINT(google-explicit-constructor)
};

std::vector<HeldBehaviour> BehavioursOf(const GameObject* go) {
    std::vector<HeldBehaviour> out;
    for (const auto& c : go->Components()) {
        if (c->IsAlive()) {
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c)) {
                out.push_back({std::move(b)});
            }
        }
    }
    return out;
}
}  // namespace

void World::DestroyGameObjectNow(GameObject* go) {
    std::vector<GameObject*> subtree;
    CollectSubtree(go, subtree);
    std::vector<std::shared_ptr<Object>> keepAlive;
    keepAlive.reserve(subtree.size());
    for (GameObject* g : subtree) {
        keepAlive.push_back(g->shared_from_this());
        g->m_destroyPending = true;
        g->m_beingDestroyed = true;  // its callbacks cannot move objects in or out
    }
    for (GameObject* g : subtree) {
        for (Behaviour* b : BehavioursOf(g)) {
            if (b->m_onEnableCalled) {
                b->m_onEnableCalled = false;
                Safely(b, "OnDisable", [b] { b->OnDisable(); });
            }
        }
    }
    for (GameObject* g : subtree) {
        for (Behaviour* b : BehavioursOf(g)) {
            if (b->m_awoken && b->IsAlive() && !b->m_beingDestroyed) {
                b->m_beingDestroyed = true;
                Safely(b, "OnDestroy", [b] { b->OnDestroy(); });
            }
            StopCoroutines(b);
        }
    }
    // Callbacks may have re-parented the object; detach it from whatever holds it now.
    Transform* t = go->m_transform.get();
    if (Transform* parent = t->m_parent) {
        parent->RemoveChild(t);
        t->m_parent = nullptr;
        parent->Touch();
        parent->OnChildrenChanged();
        if (parent->IsAlive()) {
            NotifyChildrenChanged(parent->GetGameObject());
        }
    } else {
        DetachFromScene(go);
    }
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        GameObject* g = *it;
        for (const auto& c : g->m_components) {
            if (!c->m_destroyed) {
                if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                    std::replace(m_behaviours.begin(), m_behaviours.end(), b,
                                 static_cast<Behaviour*>(nullptr));
                }
                c->m_destroyed = true;
                m_byId.erase(c->GetInstanceID());
                c->m_gameObject = nullptr;
            }
        }
        g->m_transform->m_children.clear();
        g->m_transform->m_parent = nullptr;
        g->m_destroyed = true;
        g->m_scene = nullptr;
        m_byId.erase(g->GetInstanceID());
        m_objects.erase(g);
    }
}

void World::DestroyComponentNow(Component* component) {
    auto keepAlive = component->shared_from_this();
    component->m_destroyPending = true;
    component->m_beingDestroyed = true;
    if (auto* b = dynamic_cast<Behaviour*>(component)) {
        if (b->m_onEnableCalled) {
            b->m_onEnableCalled = false;
            Safely(b, "OnDisable", [b] { b->OnDisable(); });
        }
        if (b->m_awoken) {
            Safely(b, "OnDestroy", [b] { b->OnDestroy(); });
        }
        StopCoroutines(b);
        std::replace(m_behaviours.begin(), m_behaviours.end(), b, static_cast<Behaviour*>(nullptr));
    }
    if (GameObject* go = component->m_gameObject) {
        auto& list = go->m_components;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [component](const auto& c) { return c.get() == component; }),
                   list.end());
    }
    component->m_destroyed = true;
    m_byId.erase(component->GetInstanceID());
    component->m_gameObject = nullptr;
}

void World::DetachFromScene(GameObject* go) {
    if (Scene* scene = go->m_scene) {
        auto& roots = scene->m_roots;
        roots.erase(std::remove(roots.begin(), roots.end(), go), roots.end());
    }
}

void World::MoveToScene(GameObject* go, Scene* scene) {
    std::vector<GameObject*> subtree;
    CollectSubtree(go, subtree);
    for (GameObject* g : subtree) {
        g->m_scene = scene;
    }
}

void World::DontDestroyOnLoad(Object* object) {
    if (!Object::IsValid(object)) {
        return;
    }
    GameObject* go = dynamic_cast<GameObject*>(object);
    if (go == nullptr) {
        if (auto* c = dynamic_cast<Component*>(object)) {
            go = c->GetGameObject();
        }
    }
    if (go == nullptr) {
        return;
    }
    if (go->m_transform->m_parent != nullptr) {
        SetParent(go->m_transform.get(), nullptr, true);
    }
    if (go->m_scene == m_persistentScene) {
        return;
    }
    DetachFromScene(go);
    MoveToScene(go, m_persistentScene);
    m_persistentScene->m_roots.push_back(go);
}

// ---------------------------------------------------------------------------------
// Hierarchy and activity

std::vector<std::pair<GameObject*, bool>> World::SnapshotActivity(GameObject* root) const {
    std::vector<GameObject*> subtree;
    CollectSubtree(root, subtree);
    std::vector<std::pair<GameObject*, bool>> out;
    out.reserve(subtree.size());
    for (GameObject* g : subtree) {
        out.emplace_back(g, g->ActiveInHierarchy());
    }
    return out;
}

void World::ApplyActivityChanges(const std::vector<std::pair<GameObject*, bool>>& before) {
    std::vector<std::shared_ptr<Object>> keepAlive;
    for (const auto& [go, was] : before) {
        keepAlive.push_back(go->shared_from_this());
    }
    for (const auto& [go, was] : before) {
        if (!go->IsAlive()) {
            continue;
        }
        bool now = go->ActiveInHierarchy();
        if (now && !was) {
            Activate(go);
        } else if (was && !now) {
            Deactivate(go);
        }
    }
}

void World::Awaken(Behaviour* b) {
    if (b->m_awoken) {
        return;
    }
    b->m_awoken = true;
    Safely(b, "Awake", [b] { b->Awake(); });
}

void World::ActivateBehaviour(Behaviour* b) {
    if (!b->IsAlive() || !b->m_awoken || !b->m_enabled || b->m_onEnableCalled) {
        return;
    }
    const std::shared_ptr<Object> keepAlive = b->shared_from_this();  // OnEnable may destroy it
    GameObject* go = b->GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;
    }
    b->m_onEnableCalled = true;
    Safely(b, "OnEnable", [b] { b->OnEnable(); });
    if (b->IsAlive() && !b->m_started && !b->m_startQueued) {
        b->m_startQueued = true;
        m_pendingStart.push_back(b->weak_from_this());
    }
}

void World::Activate(GameObject* go) {
    for (Behaviour* b : BehavioursOf(go)) {
        if (!b->IsAlive() || !go->ActiveInHierarchy()) {
            continue;
        }
        Awaken(b);
        ActivateBehaviour(b);
    }
}

void World::Deactivate(GameObject* go) {
    for (Behaviour* b : BehavioursOf(go)) {
        if (b->m_onEnableCalled) {
            b->m_onEnableCalled = false;
            Safely(b, "OnDisable", [b] { b->OnDisable(); });
        }
        StopCoroutines(b);
    }
}

void World::AfterAttach(Component* component) {
    auto* b = dynamic_cast<Behaviour*>(component);
    if (b == nullptr) {
        return;
    }
    m_behaviours.push_back(b);
    GameObject* go = b->GetGameObject();
    if (go->ActiveInHierarchy()) {
        Awaken(b);
        ActivateBehaviour(b);
    }
}

void World::RetireComponent(Component* component) {
    component->m_destroyed = true;
    m_byId.erase(component->GetInstanceID());
}

void World::SetRootIndex(GameObject* go, int index) {
    Scene* scene = go->m_scene;
    if (scene == nullptr) {
        return;
    }
    auto& roots = scene->m_roots;
    roots.erase(std::remove(roots.begin(), roots.end(), go), roots.end());
    auto at = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(roots.size())));
    roots.insert(roots.begin() + static_cast<std::ptrdiff_t>(at), go);
}

void World::SetActive(GameObject* go, bool active) {
    if (!go->IsAlive() || go->m_activeSelf == active) {
        return;
    }
    auto before = SnapshotActivity(go);
    go->m_activeSelf = active;
    ApplyActivityChanges(before);
}

void World::SetEnabled(Behaviour* b, bool enabled) {
    if (!b->IsAlive() || b->m_enabled == enabled) {
        return;
    }
    b->m_enabled = enabled;
    if (enabled) {
        ActivateBehaviour(b);
    } else if (b->m_onEnableCalled) {
        b->m_onEnableCalled = false;
        Safely(b, "OnDisable", [b] { b->OnDisable(); });
    }
}

void World::NotifyParentChanged(GameObject* go) {
    for (Behaviour* b : BehavioursOf(go)) {
        Safely(b, "OnTransformParentChanged", [b] { b->OnTransformParentChanged(); });
    }
    // The callbacks may add, move or destroy children: walk the children there were.
    std::vector<std::shared_ptr<Object>> children;
    for (Transform* child : go->GetTransform()->Children()) {
        children.push_back(child->GetGameObject()->shared_from_this());
    }
    for (const auto& child : children) {
        if (child->IsAlive()) {
            NotifyParentChanged(static_cast<GameObject*>(child.get()));
        }
    }
}

void World::ChildrenReordered(Transform* parent) {
    if (parent->IsAlive()) {
        NotifyChildrenChanged(parent->GetGameObject());
    }
}

void World::NotifyChildrenChanged(GameObject* go) {
    if (go == nullptr || !go->ActiveInHierarchy()) {
        return;  // inactive objects get no callbacks
    }
    for (Behaviour* b : BehavioursOf(go)) {
        Safely(b, "OnTransformChildrenChanged", [b] { b->OnTransformChildrenChanged(); });
    }
}

namespace {
Vector3 SafeDivide(Vector3 a, Vector3 b) {
    auto div = [](float x, float y) { return y == 0.0f ? 0.0f : x / y; };
    return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
}
}  // namespace

void World::SetParent(Transform* child, Transform* parent, bool worldPositionStays) {
    if (!child->IsAlive()) {
        return;
    }
    if (parent == child->m_parent) {
        return;
    }
    if (parent != nullptr) {
        if (!parent->IsAlive()) {
            throw ArgumentError("cannot parent to a destroyed transform");
        }
        if (parent == child || parent->IsChildOf(child)) {
            throw ArgumentError("cannot parent a transform to itself or to one of its children");
        }
        if (parent->GetGameObject()->m_beingDestroyed) {
            throw InvalidOperationError("cannot parent to an object that is being destroyed");
        }
    }
    GameObject* go = child->GetGameObject();
    if (go->m_beingDestroyed) {
        throw InvalidOperationError("cannot move an object that is being destroyed");
    }
    auto before = SnapshotActivity(go);
    // The callbacks below may destroy any of these at once; they stay valid until the end.
    std::vector<std::shared_ptr<Object>> keepAlive;
    keepAlive.reserve(before.size() + 2);
    for (const auto& [g, was] : before) {
        keepAlive.push_back(g->shared_from_this());
    }
    Vector3 worldPos = child->Position();
    Quaternion worldRot = child->Rotation();
    Vector3 worldScale = child->LossyScale();

    Transform* oldParent = child->m_parent;
    if (oldParent != nullptr) {
        keepAlive.push_back(oldParent->shared_from_this());
        oldParent->RemoveChild(child);
    } else {
        DetachFromScene(go);
    }
    child->m_parent = parent;
    if (parent != nullptr) {
        keepAlive.push_back(parent->shared_from_this());
        parent->m_children.push_back(child);
        Scene* scene = parent->GetGameObject()->m_scene;
        if (go->m_scene != scene) {
            MoveToScene(go, scene);
        }
    } else {
        go->m_scene->m_roots.push_back(go);
    }

    if (worldPositionStays) {
        if (parent != nullptr) {
            child->m_localPosition = parent->InverseTransformPoint(worldPos);
            child->m_localRotation = (parent->Rotation().Inverse() * worldRot).Normalized();
            child->m_localScale = SafeDivide(worldScale, parent->LossyScale());
        } else {
            child->m_localPosition = worldPos;
            child->m_localRotation = worldRot;
            child->m_localScale = worldScale;
        }
    }
    child->Touch();
    child->OnParentChanged(worldPositionStays);
    if (oldParent != nullptr && oldParent->IsAlive()) {
        oldParent->Touch();
        oldParent->OnChildrenChanged();
        NotifyChildrenChanged(oldParent->GetGameObject());
    }
    if (parent != nullptr && parent->IsAlive()) {
        parent->Touch();
        parent->OnChildrenChanged();
        NotifyChildrenChanged(parent->GetGameObject());
    }
    if (go->IsAlive()) {
        NotifyParentChanged(go);
    }
    ApplyActivityChanges(before);
}

// ---------------------------------------------------------------------------------
// Scenes

std::vector<Scene*> World::LoadedScenes() const {
    std::vector<Scene*> out;
    out.push_back(m_activeScene);
    for (const auto& s : m_scenes) {
        if (s.get() != m_activeScene && s->m_loaded) {
            out.push_back(s.get());
        }
    }
    return out;
}

void World::RegisterScene(const std::string& name, SceneManager::SceneBuilder builder) {
    m_builders[name] = std::move(builder);
}

void World::RequestSceneLoad(const std::string& name) {
    if (!HasScene(name)) {
        throw ArgumentError("Scene '" + name +
                            "' couldn't be loaded because it has not been registered");
    }
    m_pendingScene = name;
    if (!m_inFrame) {
        ApplySceneLoad();
    }
}

void World::AddSceneLoadedListener(const SceneManager::SceneLoadedHandler& handler) {
    m_sceneLoaded.push_back(handler);
}

void World::RemoveSceneLoadedListener(const SceneManager::SceneLoadedHandler& handler) {
    auto it = std::find(m_sceneLoaded.rbegin(), m_sceneLoaded.rend(), handler);
    if (it != m_sceneLoaded.rend()) {
        m_sceneLoaded.erase(std::next(it).base());
    }
}

void World::ApplySceneLoad() {
    if (!m_pendingScene) {
        return;
    }
    std::string name = *std::exchange(m_pendingScene, std::nullopt);
    Scene* old = m_activeScene;
    // Held: a destroy callback may destroy another root at once.
    for (const auto& go : old->GetRootGameObjects()) {
        if (go->IsAlive()) {
            DestroyGameObjectNow(go.get());
        }
    }
    old->m_loaded = false;
    auto scene = std::make_unique<Scene>(name, ++m_lastSceneHandle);
    m_activeScene = scene.get();
    // Objects that destroy callbacks made meanwhile are roots of the old scene, which
    // goes away now: they move to the new one.
    for (GameObject* go : old->m_roots) {
        if (go->IsAlive()) {
            MoveToScene(go, m_activeScene);
            m_activeScene->m_roots.push_back(go);
        }
    }
    old->m_roots.clear();
    m_scenes.push_back(std::move(scene));
    m_scenes.erase(std::remove_if(m_scenes.begin(), m_scenes.end(),
                                  [old](const auto& s) { return s.get() == old; }),
                   m_scenes.end());
    auto it = m_builders.find(name);
    if (it != m_builders.end() && it->second) {
        const SceneManager::SceneBuilder builder = it->second;  // it may register scenes
        Scene& built = *m_activeScene;
        GuardedCall([&name] { return "builder of scene '" + name + "'"; },
                    [&builder, &built] { builder(built); });
    }
    const auto listeners = m_sceneLoaded;
    for (const auto& listener : listeners) {
        // A listener may load another scene or reset the engine: each gets the scene
        // that is active when its turn comes.
        Scene& active = *m_activeScene;
        GuardedCall([&name] { return "scene-loaded listener of scene '" + name + "'"; },
                    [&listener, &active] { listener(active); });
    }
}

// ---------------------------------------------------------------------------------
// Routines

namespace {
double ResumeTimeFor(const YieldInstruction* wait) {
    if (const auto* seconds = dynamic_cast<const WaitForSeconds*>(wait)) {
        return Time::TimeSinceStart() + seconds->Seconds();
    }
    return 0.0;
}
}  // namespace

std::shared_ptr<Coroutine> World::StartCoroutine(Behaviour* owner,
                                                 std::unique_ptr<Routine> routine) {
    if (!routine) {
        throw ArgumentNullError("routine");
    }
    GameObject* go = owner->GetGameObject();
    if (!owner->IsAlive() || go == nullptr || !go->ActiveInHierarchy()) {
        Log::WarningFormat("Routine couldn't be started because {0} is inactive or destroyed",
                           owner->ToString());
        return nullptr;
    }
    const std::shared_ptr<Object> keepAlive = owner->shared_from_this();  // as in StepCoroutines
    auto co = std::make_shared<Coroutine>(std::move(routine), owner);
    m_coroutines.push_back(co);
    co->m_lastFrame = Time::FrameCount();
    bool more = false;
    GuardedCall([owner] { return "Routine of " + owner->ToString(); },
                [&co, &more] { more = co->m_routine->Step(); });
    if (!more) {
        co->m_finished = true;
    } else if (!co->m_finished) {
        co->m_resumeAt = ResumeTimeFor(co->m_routine->Current());
    }
    return co;
}

void World::StopCoroutine(const std::shared_ptr<Coroutine>& coroutine) {
    if (coroutine) {
        coroutine->m_finished = true;  // released in the next routine pass
    }
}

void World::StopCoroutines(Behaviour* owner) {
    for (const auto& co : m_coroutines) {
        if (co->m_owner == owner) {
            co->m_finished = true;
        }
    }
}

int World::CountCoroutines(const Behaviour* owner) const {
    return static_cast<int>(
        std::count_if(m_coroutines.begin(), m_coroutines.end(),
                      [owner](const auto& co) { return !co->m_finished && co->m_owner == owner; }));
}

void World::StepCoroutines() {
    const std::int64_t frame = Time::FrameCount();
    const std::size_t count = m_coroutines.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::shared_ptr<Coroutine> co = m_coroutines[i];
        if (co->m_finished || co->m_lastFrame == frame) {
            continue;
        }
        const YieldInstruction* wait = co->m_routine->Current();
        bool ready = true;
        if (wait != nullptr) {
            if (dynamic_cast<const WaitForSeconds*>(wait) != nullptr) {
                ready = Time::TimeSinceStart() >= co->m_resumeAt;
            } else if (const auto* op = dynamic_cast<const AsyncOperation*>(wait)) {
                ready = op->IsDone();
            } else if (const auto* other = dynamic_cast<const Coroutine*>(wait)) {
                ready = other->IsFinished();
            }
        }
        if (!ready) {
            continue;
        }
        co->m_lastFrame = frame;
        // The step may destroy the owner at once; it stays valid for the error report.
        const std::shared_ptr<Object> owner = co->m_owner->shared_from_this();
        bool more = false;
        GuardedCall([&co] { return "Routine of " + co->m_owner->ToString(); },
                    [&co, &more] { more = co->m_routine->Step(); });
        if (!more) {
            co->m_finished = true;
        } else if (!co->m_finished) {
            co->m_resumeAt = ResumeTimeFor(co->m_routine->Current());
        }
    }
    // Finished routines are released here, never while one of them is running.
    std::vector<std::shared_ptr<Coroutine>> finished;
    auto split = std::stable_partition(m_coroutines.begin(), m_coroutines.end(),
                                       [](const auto& co) { return !co->m_finished; });
    finished.assign(std::make_move_iterator(split), std::make_move_iterator(m_coroutines.end()));
    m_coroutines.erase(split, m_coroutines.end());
    for (auto& co : finished) {
        co->m_routine.reset();
    }
}

// ---------------------------------------------------------------------------------
// Native messages

void World::QueueNativeMessage(std::string object, std::string method, std::string message) {
    MutexLock lock(m_messagesMutex);
    m_messages.push_back({std::move(object), std::move(method), std::move(message)});
}

void World::DeliverNativeMessages() {
    {
        MutexLock lock(m_messagesMutex);
        if (m_messages.empty()) {
            return;  // a frame without messages allocates no batch
        }
    }
    std::deque<NativeMessage> batch;
    {
        MutexLock lock(m_messagesMutex);
        batch.swap(m_messages);
    }
    for (const auto& m : batch) {
        auto go = GameObject::Find(m.object);
        if (!go) {
            Log::WarningFormat("Message '{0}' for object '{1}' dropped: no such active object",
                               m.method, m.object);
            continue;
        }
        // Each handler's error is logged by the guarded dispatch (Behaviour::ReceiveMessage);
        // the frame and the other messages go on.
        if (!go->SendMessage(m.method, m.message)) {
            Log::WarningFormat("Message '{0}' has no receiver on object '{1}'", m.method, m.object);
        }
    }
}

// ---------------------------------------------------------------------------------
// Frame

void World::ProcessDestroys(bool all) {
    while (true) {
        const double now = Time::TimeSinceStart();
        std::vector<std::weak_ptr<Object>> due;
        auto split = std::stable_partition(
            m_destroyQueue.begin(), m_destroyQueue.end(),
            [now, all](const PendingDestroy& p) { return !(all || p.at <= now); });
        for (auto it = split; it != m_destroyQueue.end(); ++it) {
            due.push_back(it->object);
        }
        m_destroyQueue.erase(split, m_destroyQueue.end());
        if (due.empty()) {
            return;
        }
        for (const auto& weak : due) {
            if (auto object = weak.lock()) {
                DestroyNow(object.get());
            }
        }
    }
}

void World::RunStarts() {
    auto batch = std::move(m_pendingStart);
    m_pendingStart.clear();
    for (const auto& weak : batch) {
        auto object = weak.lock();
        auto* b = static_cast<Behaviour*>(object.get());
        if (!b || !b->IsAlive() || b->m_started) {
            continue;
        }
        if (!b->IsActiveAndEnabled()) {
            m_pendingStart.push_back(weak);  // starts once enabled again
            continue;
        }
        b->m_started = true;
        b->m_startQueued = false;
        Safely(b, "Start", [b] { b->Start(); });
    }
}

void World::RunFixedUpdates() {
    m_fixedAccumulator +=
        static_cast<double>(std::min(Time::UnscaledDeltaTime(), Time::MaximumDeltaTime())) *
        Time::TimeScale();
    const double step = Time::FixedDeltaTime();
    while (m_fixedAccumulator + 1e-9 >= step) {
        m_fixedAccumulator -= step;
        Time::BeginFixedStep();
        const std::size_t count = m_behaviours.size();
        for (std::size_t i = 0; i < count; ++i) {
            Behaviour* b = m_behaviours[i];
            if (b != nullptr && b->m_started && b->IsActiveAndEnabled()) {
                Safely(b, "FixedUpdate", [b] { b->FixedUpdate(); });
            }
        }
        Time::EndFixedStep();
    }
}

void World::RunUpdates(bool late) {
    const std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        Behaviour* b = m_behaviours[i];
        if (b == nullptr || !b->m_started || b->IsDestroyPending() || !b->IsActiveAndEnabled()) {
            continue;
        }
        if (late) {
            Safely(b, "LateUpdate", [b] { b->LateUpdate(); });
        } else {
            Safely(b, "Update", [b] { b->Update(); });
        }
    }
}

void World::ForEachBehaviour(const std::function<void(Behaviour*)>& f) {
    const std::size_t count = m_behaviours.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (Behaviour* b = m_behaviours[i]) {
            f(b);
        }
    }
}

void World::Compact() {
    m_behaviours.erase(std::remove(m_behaviours.begin(), m_behaviours.end(), nullptr),
                       m_behaviours.end());
}

void World::SendPause(bool paused) {
    ForEachBehaviour([this, paused](Behaviour* b) {
        if (b->IsActiveAndEnabled() && b->m_awoken) {
            Safely(b, "OnApplicationPause", [b, paused] { b->OnApplicationPause(paused); });
        }
    });
}

void World::SendFocus(bool focused) {
    ForEachBehaviour([this, focused](Behaviour* b) {
        if (b->IsActiveAndEnabled() && b->m_awoken) {
            Safely(b, "OnApplicationFocus", [b, focused] { b->OnApplicationFocus(focused); });
        }
    });
}

void World::Step(float deltaSeconds) {
    if (m_inFrame) {
        throw InvalidOperationError("a frame cannot be stepped from inside a frame");
    }
    struct FrameScope {
        bool& flag;
        explicit FrameScope(bool& f) : flag(f) { flag = true; }
        ~FrameScope() { flag = false; }
    } scope(m_inFrame);

    Time::BeginFrame(deltaSeconds > 0.0f ? deltaSeconds : 0.0f);
    RunFrameHooks(m_frameHooks);
    DeliverNativeMessages();
    RunStarts();
    RunFixedUpdates();
    RunUpdates(false);
    StepCoroutines();
    RunUpdates(true);
    ProcessDestroys(false);
    ApplySceneLoad();
    Compact();
    RunFrameHooks(m_endOfFrameHooks);
    DeliverQuitIfRequested();
}

int World::AddFrameHook(std::function<void()> hook, bool endOfFrame) {
    (endOfFrame ? m_endOfFrameHooks : m_frameHooks).emplace_back(++m_lastHookId, std::move(hook));
    return m_lastHookId;
}

void World::RemoveFrameHook(int id) {
    for (auto* hooks : {&m_frameHooks, &m_endOfFrameHooks}) {
        for (auto& [hookId, hook] : *hooks) {
            if (hookId == id) {
                hook = nullptr;  // dropped after the current pass
            }
        }
    }
}

void World::RunFrameHooks(std::vector<std::pair<int, std::function<void()>>>& hooks) {
    const std::size_t count = hooks.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto hook = hooks[i].second;  // a hook may add or remove hooks
        if (!hook) {
            continue;
        }
        GuardedCall("frame hook", hook);
    }
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [](const auto& h) { return !h.second; }),
                hooks.end());
}

void World::DeliverQuitIfRequested() {
    if (m_quitRequested && !m_hasQuit) {
        m_hasQuit = true;
        ForEachBehaviour([this](Behaviour* b) {
            if (b->m_awoken) {
                Safely(b, "OnApplicationQuit", [b] { b->OnApplicationQuit(); });
            }
        });
    }
}

void World::Reset() {
    if (m_inFrame) {
        throw InvalidOperationError("the engine cannot be reset from inside a frame");
    }
    for (Scene* scene : LoadedScenes()) {
        for (const auto& go : scene->GetRootGameObjects()) {  // held, as in ApplySceneLoad
            if (go->IsAlive()) {
                DestroyGameObjectNow(go.get());
            }
        }
    }
    m_objects.clear();
    m_byId.clear();
    m_behaviours.clear();
    m_pendingStart.clear();
    m_destroyQueue.clear();
    for (auto& co : m_coroutines) {
        co->m_finished = true;
    }
    m_coroutines.clear();
    {
        MutexLock lock(m_messagesMutex);
        m_messages.clear();
    }
    m_builders.clear();
    m_sceneLoaded.clear();
    m_pendingScene.reset();
    m_scenes.clear();
    MakeStartScenes();
    m_fixedAccumulator = 0.0;
    m_quitRequested = false;
    m_hasQuit = false;
    Time::Reset();
}

}  // namespace engine
