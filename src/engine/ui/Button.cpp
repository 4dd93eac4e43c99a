#include "engine/ui/Button.h"

#include <algorithm>

#include "engine/core/GuardedCall.h"

namespace engine {

void ButtonClickedEvent::RemoveListener(const Listener& listener) {
    auto it = std::find(m_listeners.rbegin(), m_listeners.rend(), listener);
    if (it != m_listeners.rend()) {
        m_listeners.erase(std::next(it).base());
    }
}

void ButtonClickedEvent::Invoke(std::string_view owner) const {
    const std::vector<Listener> listeners = m_listeners;
    for (const auto& listener : listeners) {
        GuardedCall([owner] { return "onClick listener of " + std::string(owner); }, listener);
    }
}

bool Button::Press() {
    if (!IsActiveAndEnabled() || !m_interactable) {
        return false;
    }
    const std::shared_ptr<Object> keepAlive = shared_from_this();  // a listener may destroy it
    onClick.Invoke(ToString());
    return true;
}

}  // namespace engine
