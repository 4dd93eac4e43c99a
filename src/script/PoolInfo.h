// PoolInfo: the description of one pool of the framework's object-pool manager: its
// name, the object template it makes copies of, its size and whether it stays that size.
#pragma once

#include <memory>
#include <string>

#include "engine/core/GameObjectTemplate.h"

class PoolInfo {
public:
    std::string poolName;
    std::shared_ptr<engine::GameObjectTemplate> prefab;
    int poolSize = 0;
    bool fixedSize = false;
};
