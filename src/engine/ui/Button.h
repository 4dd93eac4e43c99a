// Button: a clickable UI element. Its onClick event calls every listener in the order
// they were added when the button is clicked (by the pointer system, or by `Press()`
// from tests and tools) while it is active, enabled and interactable. A listener's error
// is logged (engine::GuardedCall) and the other listeners still run.
// Frame thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"

namespace engine {

class ButtonClickedEvent {
public:
    using Listener = Delegate<void()>;
    void AddListener(const Listener& listener) { m_listeners.push_back(listener); }
    // Removes the last listener equal to `listener`.
    void RemoveListener(const Listener& listener);
    void RemoveAllListeners() { m_listeners.clear(); }
    int ListenerCount() const { return static_cast<int>(m_listeners.size()); }
    // Calls a copy of the list, so listeners may add or remove listeners. `owner` names
    // the button in the log line of a failing listener.
    void Invoke(std::string_view owner = "a button") const;

private:
    std::vector<Listener> m_listeners;
};

class Button : public Behaviour {
public:
    ButtonClickedEvent onClick;

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable) { m_interactable = interactable; }

    // Clicks the button; answers whether the click was delivered.
    bool Press();

private:
    bool m_interactable = true;
};

}  // namespace engine
