// LuaAniamtionEvent: lets scripts attach callbacks to points in time of the clips that the
// object's animator plays, without authoring events in the clips.
//
// `AddEvent1(clip, time, callback)` and `AddEvent2(clip, time, callback, arg)` register a
// callback under an event name built from the clip name, the time and the argument's hash
// code (`GetAnimEventName`); the first registration of a name adds one event to the first
// clip of the animator's controller whose name contains the given clip name, calling
// "OnAnimEvent" with the event name as its text. When playback crosses that time, the
// registration runs its argument callbacks with its argument, or, having none, its plain
// callbacks. A clip that is not found is reported with a warning ("not found animation
// clip #...# on GameObject #...#") and nothing is registered.
//
// Clips are shared: the events added here are meant for this component alone
// (AnimationEvent's owner), so other objects animated by the same clip do not hear them.
// Removing registrations (RemoveEvent, RemoveAllEvent, or destroying the component) also
// takes their events out of the clips again, so that adding after removing never piles
// events up in the clip. RemoveEvent(clip, time) removes the registrations of exactly that
// clip name and time.
//
// Frame thread only; the callbacks are script functions called on it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/anim/AnimationEvent.h"
#include "engine/anim/Animator.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Delegate.h"
#include "ui/misc/ScriptValue.h"

using VoidDelegate = engine::Delegate<void()>;
using ObjectDelegate = engine::Delegate<void(const ScriptValuePtr&)>;

// One registration: its callbacks, its argument and where its clip event went.
class LuaAnimEvent {
public:
    ScriptValuePtr arg0;
    std::vector<ObjectDelegate> m_objectEvent;
    std::vector<VoidDelegate> m_voidEvent;
    std::string animName;
    std::string animEventname;
    // The time given, and the clip event added for the registration (to take it out).
    float time = 0.0f;
    std::weak_ptr<engine::AnimationClip> clip;
    engine::AnimationEvent clipEvent;

    // Calls every argument callback with arg0; without any, every plain callback. The
    // lists may change during the calls: the callbacks of the start are called.
    void Invoke() const;
    void AddListener(const VoidDelegate& callback) { m_voidEvent.push_back(callback); }
    void AddListener(const ObjectDelegate& callback) { m_objectEvent.push_back(callback); }
    // Removes the last callback equal to `callback`.
    void RemoveListener(const VoidDelegate& callback);
    void RemoveListener(const ObjectDelegate& callback);
    void RemoveAllListeners();
};

class LuaAniamtionEvent : public engine::Behaviour, public engine::AnimationEventReceiver {
public:
    static constexpr const char* FUNCTION_NAME = "OnAnimEvent";

    LuaAniamtionEvent();

    // Stands in for a missing argument when event names are built (private to this
    // component).
    const ScriptValuePtr EMPTY_ARG;
    std::shared_ptr<engine::Animator> animator;
    std::map<std::string, std::shared_ptr<LuaAnimEvent>> eventsMap;
    std::string strBuilder;

    // The object's component, added when missing; null for no object.
    static LuaAniamtionEvent* Get(engine::GameObject* object);
    // Destroys the object's component, if it has one.
    static void Remove(engine::GameObject* object);

    // InvalidOperationError when the object has no animator with a controller.
    bool AddEvent1(const std::string& animName, float time, const VoidDelegate& callback);
    bool AddEvent2(const std::string& animName, float time, const ObjectDelegate& callback,
                   const ScriptValuePtr& arg0);
    void RemoveEvent(const std::string& animName);
    void RemoveEvent(const std::string& animName, float time);
    void RemoveAllEvent();

    // The receiver of this component's clip events; nothing for null.
    void OnAnimEvent(const engine::AnimationEvent* animationEvent);
    // Logs "eventName:<name>" per registration.
    void Print() const;
    // animName + "_" + time + "_" + the hash code of arg0 (of EMPTY_ARG for null).
    std::string GetAnimEventName(const std::string& animName, float time,
                                 const ScriptValuePtr& arg0);

    bool ReceiveAnimationEvent(const engine::AnimationEvent& event) override;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    bool _AddEvent(const std::string& animName, const std::string& eventName, float time,
                   const std::shared_ptr<LuaAnimEvent>& registration);
    // Clears the registration's callbacks and takes its event out of its clip.
    static void Retire(LuaAnimEvent& registration);
    template <typename Match>
    void RemoveWhere(Match&& match);
};
