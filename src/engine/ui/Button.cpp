#include "engine/ui/Button.h"

#include <algorithm>

namespace engine {

void ButtonClickedEvent::RemoveListener(const Listener& listener) {
    auto it = std::find(m_listeners.rbegin(), m_listeners.rend(), listener);
    if (it != m_listeners.rend()) {
        m_listeners.erase(std::next(it).base());
    }
}

void ButtonClickedEvent::Invoke() const {
    const std::vector<Listener> listeners = m_listeners;
    for (const auto& listener : listeners) {
        listener();
    }
}

bool Button::Press() {
    if (!IsActiveAndEnabled() || !m_interactable) {
        return false;
    }
    onClick.Invoke();
    return true;
}

}  // namespace engine
