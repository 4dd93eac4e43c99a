// SceneManager: the active scene, scene loading and scene-loaded notices.
//
// Loading a scene destroys every object of the active scene except those marked to
// survive (DontDestroyOnLoad), makes a new empty scene of that name active, runs the
// builder registered for that name (it creates the scene's objects), then tells the
// listeners. Asked for during a frame, the load happens at the end of that frame;
// otherwise at once. An error of the builder or of a listener is logged
// (engine::GuardedCall) and the load, the other listeners and the frame go on.
// Frame thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Delegate.h"

namespace engine {

class Scene;

class SceneManager {
public:
    using SceneBuilder = std::function<void(Scene&)>;
    using SceneLoadedHandler = Delegate<void(Scene&)>;

    static Scene& GetActiveScene();
    static Scene& DontDestroyOnLoadScene();

    static void RegisterScene(const std::string& name, SceneBuilder builder);
    static bool HasScene(const std::string& name);
    static void LoadScene(const std::string& name);

    static void AddSceneLoadedListener(const SceneLoadedHandler& handler);
    static void RemoveSceneLoadedListener(const SceneLoadedHandler& handler);
};

}  // namespace engine
