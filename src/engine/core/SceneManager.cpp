#include "engine/core/SceneManager.h"

#include "engine/core/World.h"

namespace engine {

Scene& SceneManager::GetActiveScene() {
    return World::Get().ActiveScene();
}
Scene& SceneManager::DontDestroyOnLoadScene() {
    return World::Get().PersistentScene();
}

void SceneManager::RegisterScene(const std::string& name, SceneBuilder builder) {
    World::Get().RegisterScene(name, std::move(builder));
}

bool SceneManager::HasScene(const std::string& name) {
    return World::Get().HasScene(name);
}

void SceneManager::LoadScene(const std::string& name) {
    World::Get().RequestSceneLoad(name);
}

void SceneManager::AddSceneLoadedListener(const SceneLoadedHandler& handler) {
    World::Get().AddSceneLoadedListener(handler);
}

void SceneManager::RemoveSceneLoadedListener(const SceneLoadedHandler& handler) {
    World::Get().RemoveSceneLoadedListener(handler);
}

}  // namespace engine
