// Scene: a set of root scene objects, loaded by name.
//
// The engine always has an active scene (the first is "Main") and a scene named
// "DontDestroyOnLoad" holding the objects that survive scene loads. Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    explicit Scene(std::string name, int handle) : m_name(std::move(name)), m_handle(handle) {}

    const std::string& Name() const { return m_name; }
    int Handle() const { return m_handle; }
    bool IsLoaded() const { return m_loaded; }

    // The alive root objects in their order.
    std::vector<std::shared_ptr<GameObject>> GetRootGameObjects() const;
    int RootCount() const;

private:
    friend class World;
    std::string m_name;
    int m_handle;
    bool m_loaded = true;
    std::vector<GameObject*> m_roots;
};

}  // namespace engine
