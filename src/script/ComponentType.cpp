#include "script/ComponentType.h"

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "engine/core/Mutex.h"

namespace script {

// Every descriptor ever made. Descriptors are never freed, so the pointers that
// ComponentType values hold stay valid until the process ends.
struct ComponentType::Registry {
    engine::Mutex lock;
    std::deque<Descriptor> descriptors GUARDED_BY(lock);
    // The descriptor that answers for a type: the one that can construct, when any can.
    std::unordered_map<std::type_index, const Descriptor*> byIndex GUARDED_BY(lock);
};

ComponentType::Registry& ComponentType::GetRegistry() {
    static Registry* registry = new Registry();  // lives until exit, like the descriptors
    return *registry;
}

const ComponentType::Descriptor* ComponentType::Register(Descriptor descriptor) {
    Registry& registry = GetRegistry();
    engine::MutexLock lock(registry.lock);
    auto found = registry.byIndex.find(descriptor.index);
    if (found != registry.byIndex.end() &&
        (found->second->create != nullptr || descriptor.create == nullptr)) {
        return found->second;
    }
    const Descriptor* stored = &registry.descriptors.emplace_back(std::move(descriptor));
    registry.byIndex[stored->index] = stored;
    return stored;
}

const ComponentType::Descriptor* ComponentType::Find(std::type_index index) {
    Registry& registry = GetRegistry();
    engine::MutexLock lock(registry.lock);
    auto found = registry.byIndex.find(index);
    return found != registry.byIndex.end() ? found->second : nullptr;
}

ComponentType ComponentType::OfRecord(const UG_IComponent& record) {
    const std::type_info& info = typeid(record);
    Registry& registry = GetRegistry();
    engine::MutexLock lock(registry.lock);
    auto found = registry.byIndex.find(std::type_index(info));
    if (found != registry.byIndex.end()) {
        return ComponentType(found->second);
    }
    // An object of the type exists, so the type is a concrete record class; how to
    // construct one is known only to Of<T>().
    const Descriptor* stored = &registry.descriptors.emplace_back(
        Descriptor{std::type_index(info), Demangle(info.name()), true, true, nullptr});
    registry.byIndex.emplace(stored->index, stored);
    return ComponentType(stored);
}

const std::string& ComponentType::Name() const {
    static const std::string absent;
    return m_descriptor != nullptr ? m_descriptor->name : absent;
}

bool ComponentType::CanCreate() const {
    if (m_descriptor == nullptr) {
        return false;
    }
    if (m_descriptor->create != nullptr) {
        return true;
    }
    const Descriptor* current = Find(m_descriptor->index);
    return current != nullptr && current->create != nullptr;
}

std::shared_ptr<UG_IComponent> ComponentType::CreateInstance() const {
    if (m_descriptor == nullptr) {
        return nullptr;
    }
    Factory create = m_descriptor->create;
    if (create == nullptr) {
        // A descriptor made from a run-time type: Of<T>() may have described the type since.
        const Descriptor* current = Find(m_descriptor->index);
        create = current != nullptr ? current->create : nullptr;
    }
    return create != nullptr ? create() : nullptr;
}

std::string ComponentType::Demangle(const char* mangled) {
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || plain == nullptr) {
        std::free(plain);
        return mangled;
    }
    std::string name(plain);
    std::free(plain);
    return name;
}

}  // namespace script
