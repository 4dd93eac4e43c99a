#include "engine/core/Component.h"

#include "engine/core/GameObject.h"

namespace engine {

namespace {
const std::string& EmptyName() {
    static const std::string empty;
    return empty;
}
}  // namespace

Transform* Component::GetTransform() const {
    return m_gameObject ? m_gameObject->GetTransform() : nullptr;
}

const std::string& Component::Name() const {
    return m_gameObject ? m_gameObject->Name() : EmptyName();
}

void Component::SetName(std::string name) {
    if (m_gameObject) {
        m_gameObject->SetName(std::move(name));
    }
}

const std::string& Component::Tag() const {
    return m_gameObject ? m_gameObject->Tag() : EmptyName();
}

bool Component::CompareTag(const std::string& tag) const {
    return m_gameObject != nullptr && m_gameObject->CompareTag(tag);
}

}  // namespace engine
