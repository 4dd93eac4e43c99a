// World: the engine's internal state (objects, scenes, behaviours, routines, queues)
// and the rules that change it. Engine-internal: shell code uses GameObject, Engine,
// SceneManager and the other public classes instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Mutex.h"
#include "engine/core/SceneManager.h"

namespace engine {

class Behaviour;
class Component;
class Coroutine;
class GameObject;
class Object;
class Routine;
class Scene;
class Transform;

class World {
public:
    static World& Get();

    // Objects
    int NextInstanceId() { return ++m_lastInstanceId; }
    void RegisterObject(const std::shared_ptr<GameObject>& go, Scene* scene, Transform* parent);
    void RegisterComponent(const std::shared_ptr<Component>& component);
    std::shared_ptr<Object> FindById(int id) const;
    void Destroy(Object* object, float delaySeconds);
    void DestroyImmediate(Object* object);
    void DontDestroyOnLoad(Object* object);

    // Hierarchy and activity
    void SetParent(Transform* child, Transform* parent, bool worldPositionStays);
    void SetActive(GameObject* go, bool active);
    void SetEnabled(Behaviour* behaviour, bool enabled);
    void AfterAttach(Component* component);
    // Marks a component that was replaced (an old transform) as gone.
    void RetireComponent(Component* component);
    void SetRootIndex(GameObject* go, int index);
    // The children of `parent` were reordered: its behaviours hear of it.
    void ChildrenReordered(Transform* parent);

    // Scenes
    Scene& ActiveScene() { return *m_activeScene; }
    Scene& PersistentScene() { return *m_persistentScene; }
    std::vector<Scene*> LoadedScenes() const;
    void RegisterScene(const std::string& name, SceneManager::SceneBuilder builder);
    bool HasScene(const std::string& name) const { return m_builders.count(name) != 0; }
    void RequestSceneLoad(const std::string& name);
    void AddSceneLoadedListener(const SceneManager::SceneLoadedHandler& handler);
    void RemoveSceneLoadedListener(const SceneManager::SceneLoadedHandler& handler);

    // Routines
    std::shared_ptr<Coroutine> StartCoroutine(Behaviour* owner, std::unique_ptr<Routine> routine);
    void StopCoroutine(const std::shared_ptr<Coroutine>& coroutine);
    void StopCoroutines(Behaviour* owner);
    int CountCoroutines(const Behaviour* owner) const;

    // Native messages (any thread)
    void QueueNativeMessage(std::string object, std::string method, std::string message);

    // Frame
    int AddFrameHook(std::function<void()> hook, bool endOfFrame = false);
    void RemoveFrameHook(int id);
    void Step(float deltaSeconds);
    bool InFrame() const { return m_inFrame; }
    void RequestQuit() { m_quitRequested = true; }
    bool QuitRequested() const { return m_quitRequested; }
    bool HasQuit() const { return m_hasQuit; }
    // Delivers OnApplicationQuit once a quit was requested (end of frame, or between
    // frames of the real-time loop).
    void DeliverQuitIfRequested();
    void SendPause(bool paused);
    void SendFocus(bool focused);
    void Reset();

private:
    World();
    // The two scenes every world starts with: "Main" (active) and "DontDestroyOnLoad".
    void MakeStartScenes();
    struct PendingDestroy {
        std::weak_ptr<Object> object;
        double at;  // scaled time at which it takes effect
    };
    struct NativeMessage {
        std::string object;
        std::string method;
        std::string message;
    };

    // Calls a callback of `b` through the guarded dispatch (GuardedCall), keeping `b`
    // alive for the call; an error is logged as "<what> of <b> failed: ...".
    template <typename F>
    void Safely(Behaviour* b, const char* what, F&& call);
    void Activate(GameObject* go);
    void Deactivate(GameObject* go);
    void ActivateBehaviour(Behaviour* b);
    void Awaken(Behaviour* b);
    void CollectSubtree(GameObject* go, std::vector<GameObject*>& out) const;
    std::vector<std::pair<GameObject*, bool>> SnapshotActivity(GameObject* root) const;
    void ApplyActivityChanges(const std::vector<std::pair<GameObject*, bool>>& before);
    void NotifyParentChanged(GameObject* go);
    void NotifyChildrenChanged(GameObject* go);
    void DestroyNow(Object* object);
    void DestroyGameObjectNow(GameObject* go);
    void DestroyComponentNow(Component* component);
    void DetachFromScene(GameObject* go);
    void MoveToScene(GameObject* go, Scene* scene);
    void ProcessDestroys(bool all);
    void ApplySceneLoad();
    void RunStarts();
    void RunFixedUpdates();
    void RunUpdates(bool late);
    void StepCoroutines();
    void DeliverNativeMessages();
    void RunFrameHooks(std::vector<std::pair<int, std::function<void()>>>& hooks);
    void Compact();
    void ForEachBehaviour(const std::function<void(Behaviour*)>& f);

    int m_lastInstanceId = 0;
    std::unordered_map<const Object*, std::shared_ptr<GameObject>> m_objects;
    std::unordered_map<int, std::weak_ptr<Object>> m_byId;
    std::vector<std::unique_ptr<Scene>> m_scenes;
    Scene* m_activeScene = nullptr;
    Scene* m_persistentScene = nullptr;
    int m_lastSceneHandle = 0;
    std::map<std::string, SceneManager::SceneBuilder> m_builders;
    std::vector<SceneManager::SceneLoadedHandler> m_sceneLoaded;
    std::optional<std::string> m_pendingScene;

    std::vector<Behaviour*> m_behaviours;  // creation order; null where removed
    std::vector<std::weak_ptr<Object>> m_pendingStart;
    std::vector<PendingDestroy> m_destroyQueue;
    std::vector<std::shared_ptr<Coroutine>> m_coroutines;

    Mutex m_messagesMutex;  // native code queues messages from any thread
    std::deque<NativeMessage> m_messages GUARDED_BY(m_messagesMutex);

    std::vector<std::pair<int, std::function<void()>>> m_frameHooks;
    std::vector<std::pair<int, std::function<void()>>> m_endOfFrameHooks;
    int m_lastHookId = 0;

    double m_fixedAccumulator = 0.0;
    bool m_inFrame = false;
    bool m_quitRequested = false;
    bool m_hasQuit = false;
};

}  // namespace engine
