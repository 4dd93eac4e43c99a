#include "engine/core/Behaviour.h"

#include "engine/core/GameObject.h"
#include "engine/core/GuardedCall.h"
#include "engine/core/World.h"

namespace engine {

void Behaviour::SetEnabled(bool enabled) {
    World::Get().SetEnabled(this, enabled);
}

bool Behaviour::IsActiveAndEnabled() const {
    GameObject* go = GetGameObject();
    return m_enabled && IsAlive() && go != nullptr && go->ActiveInHierarchy();
}

std::shared_ptr<Coroutine> Behaviour::StartCoroutine(std::unique_ptr<Routine> routine) {
    return World::Get().StartCoroutine(this, std::move(routine));
}

void Behaviour::StopCoroutine(const std::shared_ptr<Coroutine>& coroutine) {
    if (coroutine && coroutine->Owner() == this) {
        World::Get().StopCoroutine(coroutine);
    }
}

void Behaviour::StopAllCoroutines() {
    World::Get().StopCoroutines(this);
}

int Behaviour::RunningCoroutines() const {
    return World::Get().CountCoroutines(this);
}

void Behaviour::RegisterMessageHandler(const std::string& method, MessageHandler handler) {
    if (handler) {
        m_messageHandlers[method] = std::move(handler);
    } else {
        m_messageHandlers.erase(method);
    }
}

bool Behaviour::ReceiveMessage(const std::string& method, const std::string& message) {
    auto it = m_messageHandlers.find(method);
    if (it == m_messageHandlers.end()) {
        return false;
    }
    auto handler = it->second;                                     // the handler may replace itself
    const std::shared_ptr<Object> keepAlive = shared_from_this();  // it may destroy this
    GuardedCall([this, &method] { return "message handler '" + method + "' of " + ToString(); },
                [&handler, &message] { handler(message); });
    return true;
}

}  // namespace engine
