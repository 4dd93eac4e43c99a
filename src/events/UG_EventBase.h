// UG_EventBase<T>: the base of every event type T, parameterised by T itself
// (`class UG_UpdateStepEvent : public UG_EventBase<UG_UpdateStepEvent>`).
//
// Producers take a pooled instance with `T::Get()`, fill it with its `Reset(...)` and
// hand it to `UG_EventManager::Trigger`, which recycles it after the dispatch:
//
//     UG_EventManager::Instance().Trigger(UG_CompressProgressEvent::Get().Reset(0.5f), -1);
//
// A fresh `Get()` may answer an instance that still holds the values of its last use.
// Frame thread only, after `UG_EventPool::InitPool()`.
#pragma once

#include <concepts>
#include <typeinfo>

#include "events/EventRecord.h"
#include "events/EventSlot.h"
#include "events/UG_EventPool.h"

template <typename T>
class UG_EventBase : public events::EventRecord {
public:
    // A pooled instance of T; the pool keeps owning it. KeyNotFoundError when T has no
    // queue (T is not declared, or the pool is not initialised).
    static T& Get() {
        return static_cast<T&>(UG_EventPool::GetEventAt(events::EventSlot::Of<T>(), typeid(T)));
    }

    // Hands this instance back to the queue of its run-time type; the caller must not
    // use it afterwards.
    void Recyle() {
        if (typeid(*this) == typeid(T)) {
            UG_EventPool::RecyleEventAt(this, events::EventSlot::Of<T>(), typeid(T));
        } else {
            UG_EventPool::RecyleEvent(this);  // a type derived from T
        }
    }

protected:
    UG_EventBase() = default;
};

// An event type: T derives from UG_EventBase<T>.
template <typename T>
concept UG_PooledEvent = std::derived_from<T, UG_EventBase<T>>;
