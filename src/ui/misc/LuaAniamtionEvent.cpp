#include "ui/misc/LuaAniamtionEvent.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "engine/core/Errors.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace {

// The stand-in argument: a private object whose hash code is its own number.
class EmptyArg : public ScriptValue {
public:
    EmptyArg() : m_hash(Next()) {}
    std::int32_t GetHashCode() const override { return m_hash; }

private:
    static std::int32_t Next() {
        static std::atomic<std::int32_t> next{0x1F3A5};
        return next.fetch_add(0x9E37, std::memory_order_relaxed);
    }
    std::int32_t m_hash;
};

std::string TimeText(float time) {
    return fmt::format("{}", time);
}

template <typename D>
void RemoveLast(std::vector<D>& list, const D& callback) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == callback) {
            list.erase(std::next(it).base());
            return;
        }
    }
}

}  // namespace

void LuaAnimEvent::Invoke() const {
    if (!m_objectEvent.empty()) {
        const auto callbacks = m_objectEvent;
        const ScriptValuePtr arg = arg0;
        for (const auto& callback : callbacks) {
            if (callback) {
                callback(arg);
            }
        }
    } else if (!m_voidEvent.empty()) {
        const auto callbacks = m_voidEvent;
        for (const auto& callback : callbacks) {
            if (callback) {
                callback();
            }
        }
    }
}

void LuaAnimEvent::RemoveListener(const VoidDelegate& callback) {
    RemoveLast(m_voidEvent, callback);
}

void LuaAnimEvent::RemoveListener(const ObjectDelegate& callback) {
    RemoveLast(m_objectEvent, callback);
}

void LuaAnimEvent::RemoveAllListeners() {
    m_objectEvent.clear();
    m_voidEvent.clear();
}

LuaAniamtionEvent::LuaAniamtionEvent() : EMPTY_ARG(std::make_shared<EmptyArg>()) {}

LuaAniamtionEvent* LuaAniamtionEvent::Get(engine::GameObject* object) {
    if (!engine::Object::IsValid(object)) {
        return nullptr;
    }
    if (auto existing = object->GetComponent<LuaAniamtionEvent>()) {
        return existing.get();
    }
    return object->AddComponent<LuaAniamtionEvent>().get();
}

void LuaAniamtionEvent::Remove(engine::GameObject* object) {
    if (!engine::Object::IsValid(object)) {
        return;
    }
    if (auto existing = object->GetComponent<LuaAniamtionEvent>()) {
        engine::Object::Destroy(existing);
    }
}

void LuaAniamtionEvent::Awake() {
    animator = GetComponent<engine::Animator>();
}

void LuaAniamtionEvent::OnDestroy() {
    for (auto& [name, registration] : eventsMap) {
        Retire(*registration);
    }
}

std::string LuaAniamtionEvent::GetAnimEventName(const std::string& animName, float time,
                                                const ScriptValuePtr& arg0) {
    strBuilder.clear();
    strBuilder += fmt::format("{0}_{1}", animName, TimeText(time));
    strBuilder += '_';
    strBuilder += std::to_string((arg0 ? arg0 : EMPTY_ARG)->GetHashCode());
    return strBuilder;
}

bool LuaAniamtionEvent::AddEvent1(const std::string& animName, float time,
                                  const VoidDelegate& callback) {
    const std::string name = GetAnimEventName(animName, time, nullptr);
    if (auto it = eventsMap.find(name); it != eventsMap.end()) {
        it->second->AddListener(callback);
        return true;
    }
    auto registration = std::make_shared<LuaAnimEvent>();
    registration->m_voidEvent.push_back(callback);
    registration->animName = animName;
    registration->animEventname = name;
    registration->time = time;
    return _AddEvent(animName, name, time, registration);
}

bool LuaAniamtionEvent::AddEvent2(const std::string& animName, float time,
                                  const ObjectDelegate& callback, const ScriptValuePtr& arg0) {
    const std::string name = GetAnimEventName(animName, time, arg0);
    if (name.empty()) {
        return false;
    }
    if (auto it = eventsMap.find(name); it != eventsMap.end()) {
        it->second->AddListener(callback);
        return true;
    }
    auto registration = std::make_shared<LuaAnimEvent>();
    registration->arg0 = arg0;
    registration->m_objectEvent.push_back(callback);
    registration->animName = animName;
    registration->animEventname = name;
    registration->time = time;
    return _AddEvent(animName, name, time, registration);
}

bool LuaAniamtionEvent::_AddEvent(const std::string& animName, const std::string& eventName,
                                  float time, const std::shared_ptr<LuaAnimEvent>& registration) {
    if (!engine::Object::IsValid(animator) || !animator->GetController()) {
        throw engine::InvalidOperationError("LuaAniamtionEvent on " + Name() +
                                            " needs an animator with a controller");
    }
    std::shared_ptr<engine::AnimationClip> clip;
    for (const auto& candidate : animator->GetController()->AnimationClips()) {
        if (candidate->Name().find(animName) != std::string::npos) {
            clip = candidate;
            break;
        }
    }
    if (!clip) {
        engine::Log::WarningFormat("not found animation clip #{0}# on GameObject #{1}#", animName,
                                   Name());
        return false;
    }
    engine::AnimationEvent event;
    event.time = time;
    event.functionName = FUNCTION_NAME;
    event.stringParameter = eventName;
    event.owner = weak_from_this();
    registration->clip = clip;
    registration->clipEvent = event;
    eventsMap[eventName] = registration;
    clip->AddEvent(std::move(event));
    return true;
}

void LuaAniamtionEvent::Retire(LuaAnimEvent& registration) {
    registration.RemoveAllListeners();
    if (auto clip = registration.clip.lock()) {
        clip->RemoveEvent(registration.clipEvent);
    }
    registration.clip.reset();
}

template <typename Match>
void LuaAniamtionEvent::RemoveWhere(Match&& match) {
    std::vector<std::string> keys;
    for (const auto& [name, registration] : eventsMap) {
        if (match(*registration)) {
            keys.push_back(name);
        }
    }
    for (const std::string& key : keys) {
        auto it = eventsMap.find(key);
        const std::shared_ptr<LuaAnimEvent> registration = it->second;
        eventsMap.erase(it);
        Retire(*registration);
    }
}

void LuaAniamtionEvent::RemoveEvent(const std::string& animName) {
    RemoveWhere([&](const LuaAnimEvent& r) { return r.animName == animName; });
}

void LuaAniamtionEvent::RemoveEvent(const std::string& animName, float time) {
    const std::string when = TimeText(time);
    RemoveWhere(
        [&](const LuaAnimEvent& r) { return r.animName == animName && TimeText(r.time) == when; });
}

void LuaAniamtionEvent::RemoveAllEvent() {
    RemoveWhere([](const LuaAnimEvent&) { return true; });
}

void LuaAniamtionEvent::OnAnimEvent(const engine::AnimationEvent* animationEvent) {
    if (animationEvent == nullptr) {
        return;
    }
    auto it = eventsMap.find(animationEvent->stringParameter);
    if (it == eventsMap.end()) {
        return;
    }
    const std::shared_ptr<LuaAnimEvent> registration = it->second;  // a callback may remove it
    registration->Invoke();
}

void LuaAniamtionEvent::Print() const {
    for (const auto& [name, registration] : eventsMap) {
        engine::Log::InfoFormat("eventName:{0}", name);
    }
}

bool LuaAniamtionEvent::ReceiveAnimationEvent(const engine::AnimationEvent& event) {
    if (event.functionName != FUNCTION_NAME) {
        return false;
    }
    OnAnimEvent(&event);
    return true;
}
