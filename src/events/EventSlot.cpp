#include "events/EventSlot.h"

#include <unordered_map>

#include "engine/core/Mutex.h"

namespace events {

namespace {

struct Registry {
    engine::Mutex mutex;
    std::unordered_map<std::type_index, std::size_t> slots GUARDED_BY(mutex);
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // lives until exit
    return *registry;
}

}  // namespace

std::size_t EventSlot::Of(std::type_index type) {
    Registry& registry = TheRegistry();
    engine::MutexLock lock(registry.mutex);
    return registry.slots.try_emplace(type, registry.slots.size()).first->second;
}

std::optional<std::size_t> EventSlot::Find(std::type_index type) {
    Registry& registry = TheRegistry();
    engine::MutexLock lock(registry.mutex);
    auto it = registry.slots.find(type);
    if (it == registry.slots.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace events
