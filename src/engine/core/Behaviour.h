// Behaviour: a component with the engine's callbacks, an enabled flag and routines.
//
// The engine calls, in this order over a component's life: Awake when it is added to an
// active object (or when the object first becomes active), OnEnable whenever it becomes
// active and enabled, Start once before its first frame (a component added during a
// frame starts on the next one), then every frame FixedUpdate (once per fixed step that
// has elapsed), Update and LateUpdate, OnDisable when it stops being active and enabled,
// and OnDestroy when destroyed. OnApplicationPause, OnApplicationFocus and
// OnApplicationQuit reach every alive behaviour. An error thrown from a callback is
// written to the engine log and the frame goes on.
//
// Text messages (from native code, or `GameObject::SendMessage`) reach the handler a
// behaviour registered under the message's method name. A handler's error is logged
// (engine::GuardedCall) and the handlers of the object's other behaviours still run.
//
// Frame thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Routine.h"

namespace engine {

class Behaviour : public Component {
public:
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // Enabled and its object active in the hierarchy.
    bool IsActiveAndEnabled() const;
    // Whether Start has run.
    bool Started() const { return m_started; }

    // Runs the routine's first step now and the rest once per frame. Returns null when
    // the routine ended in its first step, or when this behaviour is not active (the
    // routine is then not started, and a warning is logged).
    std::shared_ptr<Coroutine> StartCoroutine(std::unique_ptr<Routine> routine);
    std::shared_ptr<Coroutine> StartCoroutine(Generator&& routine) {
        return StartCoroutine(std::move(routine).Release());
    }
    void StopCoroutine(const std::shared_ptr<Coroutine>& coroutine);
    void StopAllCoroutines();
    // Number of routines of this behaviour still running.
    int RunningCoroutines() const;

    using MessageHandler = std::function<void(const std::string&)>;
    void RegisterMessageHandler(const std::string& method, MessageHandler handler);
    // Whether a handler is registered under `method`; calls it with `message` if so.
    bool ReceiveMessage(const std::string& method, const std::string& message);

protected:
    Behaviour() = default;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationFocus(bool focused) { (void)focused; }
    virtual void OnApplicationQuit() {}
    virtual void OnTransformParentChanged() {}
    virtual void OnTransformChildrenChanged() {}

private:
    friend class World;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_onEnableCalled = false;  // between OnEnable and OnDisable
    bool m_started = false;
    bool m_startQueued = false;
    std::map<std::string, MessageHandler> m_messageHandlers;
};

}  // namespace engine
