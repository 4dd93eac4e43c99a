#include "engine/core/Scene.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace engine {

std::vector<std::shared_ptr<GameObject>> Scene::GetRootGameObjects() const {
    std::vector<std::shared_ptr<GameObject>> out;
    out.reserve(m_roots.size());
    for (GameObject* go : m_roots) {
        if (go->IsAlive()) {
            out.push_back(std::static_pointer_cast<GameObject>(go->shared_from_this()));
        }
    }
    return out;
}

int Scene::RootCount() const {
    return static_cast<int>(std::count_if(m_roots.begin(), m_roots.end(),
                                          [](const GameObject* go) { return go->IsAlive(); }));
}

}  // namespace engine
