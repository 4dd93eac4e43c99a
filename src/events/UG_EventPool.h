// UG_EventPool: reusable instances of every declared event type, one FIFO queue per type.
//
// Producers never create events: `UG_EventBase<T>::Get()` takes an instance from the
// queue of T and `Trigger` hands it back through `Recyle()`, so once a queue holds enough
// instances a trigger allocates nothing. Queues are kept per exact run-time type (by the
// type's events::EventSlot, so that finding one costs no hashing) and grow in batches of
// `MAX_CACHE_EVENT_NUMBER`; they never shrink, and a recycled instance keeps whatever
// values it was last given.
//
// The pool owns every instance it created, for the whole run (until the next InitPool),
// including instances that were taken and never returned. Only instances taken from the
// pool may be recycled. All members are static and used on the frame thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "events/EventRecord.h"
#include "events/UG_EventDeclare.h"

class UG_EventPool {
public:
    // Size of each batch of instances created at once.
    static constexpr std::int32_t MAX_CACHE_EVENT_NUMBER = 5;

    // (Re)builds the pool: drops every queue and every instance of earlier
    // initialisations, then registers each declared event type. Instances taken before
    // this call must not be used afterwards.
    static void InitPool();

    // Ensures a queue for `type` and appends one batch of new instances to it (called for
    // a registered type it adds another batch). KeyNotFoundError when `type` is not a
    // declared event type.
    static void RegisterEvent(std::type_index type);

    // Removes and returns the instance at the front of the queue of `type`, first adding
    // a batch when the queue is empty. The instance keeps the values of its previous use;
    // the pool still owns it. KeyNotFoundError when `type` has no queue (not declared,
    // or InitPool has not run).
    static events::EventRecord& GetEvent(std::type_index type);

    // Appends `e` to the queue of its own run-time type. ArgumentNullError for null;
    // KeyNotFoundError when that type has no queue.
    static void RecyleEvent(events::EventRecord* e);

    // Instances waiting in the queue of `type`. KeyNotFoundError when it has no queue.
    static std::size_t QueuedCount(std::type_index type);

    // Whether InitPool has run.
    static bool IsInitialized() { return m_event_pool.has_value(); }

private:
    template <typename>
    friend class UG_EventBase;

    // The instances of one type: `m_owned` holds all of them; the free ones wait in a
    // ring buffer whose capacity is a power of two, so taking and returning an instance
    // allocates only when the ring must grow. A queue without a factory stands for a
    // type that has none.
    class Queue {
    public:
        Queue() = default;
        explicit Queue(UG_EventDeclare::Factory create) : m_create(create) {}

        bool Exists() const { return m_create != nullptr; }
        void AddBatch();
        std::size_t Count() const { return m_count; }

        void Push(events::EventRecord* e) {
            if (m_count == m_ring.size()) {
                Grow();
            }
            m_ring[(m_head + m_count) & (m_ring.size() - 1)] = e;
            ++m_count;
        }

        events::EventRecord& Pop() {
            if (m_count == 0) {
                AddBatch();
            }
            events::EventRecord* e = m_ring[m_head];
            m_head = (m_head + 1) & (m_ring.size() - 1);
            --m_count;
            return *e;
        }

    private:
        void Grow();

        UG_EventDeclare::Factory m_create = nullptr;
        std::vector<std::unique_ptr<events::EventRecord>> m_owned;
        std::vector<events::EventRecord*> m_ring;
        std::size_t m_head = 0;
        std::size_t m_count = 0;
    };

    // The queue of the type whose slot is `slot`; KeyNotFoundError naming `type` when
    // that type has no queue.
    static Queue& QueueAt(std::size_t slot, std::type_index type) {
        if (m_event_pool && slot < m_event_pool->size()) {
            Queue& queue = (*m_event_pool)[slot];
            if (queue.Exists()) {
                return queue;
            }
        }
        ThrowMissing(type);
    }
    static Queue& QueueOf(std::type_index type);
    [[noreturn]] static void ThrowMissing(std::type_index type);

    // The paths of UG_EventBase<T>, which knows the slot of T.
    static events::EventRecord& GetEventAt(std::size_t slot, std::type_index type) {
        return QueueAt(slot, type).Pop();
    }
    static void RecyleEventAt(events::EventRecord* e, std::size_t slot, std::type_index type) {
        QueueAt(slot, type).Push(e);
    }

    // Queues by event slot (events::EventSlot). Absent until the first InitPool.
    static inline std::optional<std::vector<Queue>> m_event_pool;
};
