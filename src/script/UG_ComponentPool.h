// UG_ComponentPool: the class-wide pool of reusable records, one queue per record type.
//
// The shell's short-lived records (update entries, download records, configuration
// stores, socket contexts, extraction pipelines, response messages) are taken with
// Acquire and handed back with Release instead of being made and dropped each time.
// Each record type has one UG_ComponentCollection, made at the type's first use and kept
// until ClearAll: a FIFO queue of released records and the usage counters that
// GetAllReferencePoolInfos() reports. The queues are never trimmed by the pool itself.
//
// Ownership. Records are held by std::shared_ptr. Acquire gives the caller a pointer
// to a record that nobody else uses (unless the caller broke the rules below); Release
// takes the caller's pointer and keeps the record in the queue; Remove, RemoveAll and
// ClearAll drop the pool's pointers. A record nobody holds any more is freed, so a
// record that is never released is not leaked, and one released twice (a misuse the
// strict check reports) sits in the queue twice without ever being freed twice. After
// Release the former owner must not use the record any more, because the next Acquire
// of the type may hand it to someone else: pass the pointer with std::move so the
// caller's own copy is gone. Records are made, cleared and freed outside every pool
// lock, so their constructors, Clear() and destructors may use the pool themselves.
//
// Threads. Any thread may call every operation. A reader-writer lock guards the map of
// collections (shared for look-ups and enumeration, exclusive to make or clear
// collections); each collection's mutex guards its queue. The counters are relaxed
// atomics updated outside the queue lock, so a snapshot taken while other threads work
// may not add up; once the other threads are done, the counts are exact.
//
// Misuse (absent type or record, a type that is not a record, a double release) is
// reported in the engine log and never raised.
#pragma once

#include "script/ComponentType.h"
#include "script/UG_ComponentPoolInfo.h"
#include "script/UG_IComponent.h"

#include <atomic>
#include <concepts>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/Mutex.h"

class UG_ComponentPool {
public:
    class UG_ComponentCollection;

    UG_ComponentPool() = delete;

    // When true, the type-value forms and Release check the record type and Release
    // looks for a double release. Off by default.
    static bool EnableStrictCheck();
    static void SetEnableStrictCheck(bool enableStrictCheck);

    // The number of collections (record types used since the last ClearAll).
    static int Count();

    // One snapshot per collection, in the order the collections were made.
    static std::vector<UG_ComponentPoolInfo> GetAllReferencePoolInfos();

    // Empties every collection (counting the removals) and then drops all collections.
    static void ClearAll();

    // A record of type T: the oldest released one, or a new one when none is queued. A
    // queued record was cleared when it was released and is not cleared again.
    template <UG_PooledRecord T>
    static std::shared_ptr<T> Acquire();
    // The same for a type value. None when the type is absent or when a record has to be
    // made and the type cannot construct one (abstract, not a record).
    static std::shared_ptr<UG_IComponent> Acquire(script::ComponentType referenceType);

    // Clears the record and queues it in the collection of its run-time type. An absent
    // record is logged and ignored.
    static void Release(std::shared_ptr<UG_IComponent> reference);

    // Makes `count` new records into the queue.
    template <UG_PooledRecord T>
    static void Add(int count);
    static void Add(script::ComponentType referenceType, int count);

    // Drops up to `count` records from the front of the queue.
    template <UG_PooledRecord T>
    static void Remove(int count);
    static void Remove(script::ComponentType referenceType, int count);

    // Drops every queued record of the type.
    template <UG_PooledRecord T>
    static void RemoveAll();
    static void RemoveAll(script::ComponentType referenceType);

    // The collection of the type, made with all counts 0 if the type has none yet; none
    // (and a log line) for the absent type. The collection stays usable after ClearAll
    // but is then no longer part of the pool.
    static std::shared_ptr<UG_ComponentCollection> GetReferenceCollection(
        script::ComponentType referenceType);

private:
    struct ReferenceCollectionMap;
    static ReferenceCollectionMap& ReferenceCollections();

    // With strict checking on: logs why the type cannot be a record type (the first
    // reason found). Only logs; the caller goes on.
    static void InternalCheckReferenceType(script::ComponentType referenceType);

    static std::atomic<bool> m_EnableStrictCheck;
};

// The queue and counters of one record type. Obtained from
// UG_ComponentPool::GetReferenceCollection; the pool's operations are the usual way in.
// Thread-safe like the pool.
class UG_ComponentPool::UG_ComponentCollection {
public:
    explicit UG_ComponentCollection(script::ComponentType referenceType)
        : m_ReferenceType(referenceType) {}
    UG_ComponentCollection(const UG_ComponentCollection&) = delete;
    UG_ComponentCollection& operator=(const UG_ComponentCollection&) = delete;

    script::ComponentType ReferenceType() const { return m_ReferenceType; }
    int UnusedReferenceCount() const;
    int UsingReferenceCount() const {
        return m_UsingReferenceCount.load(std::memory_order_relaxed);
    }
    int AcquireReferenceCount() const {
        return m_AcquireReferenceCount.load(std::memory_order_relaxed);
    }
    int ReleaseReferenceCount() const {
        return m_ReleaseReferenceCount.load(std::memory_order_relaxed);
    }
    int AddReferenceCount() const { return m_AddReferenceCount.load(std::memory_order_relaxed); }
    int RemoveReferenceCount() const {
        return m_RemoveReferenceCount.load(std::memory_order_relaxed);
    }

    // Generic form: when T is not the collection's type, logs "Type is invalid." and
    // gives none without counting anything.
    template <std::derived_from<UG_IComponent> T>
    std::shared_ptr<T> Acquire();
    std::shared_ptr<UG_IComponent> Acquire();

    // Clears the record and queues it. A record of another type than the collection's
    // is logged ("Type is invalid.") and not queued.
    void Release(std::shared_ptr<UG_IComponent> reference);

    // Generic form: when T is not the collection's type, logs "Type is invalid." and
    // goes on adding records of the collection's own type (a record of another type
    // never enters the queue).
    template <std::derived_from<UG_IComponent> T>
    void Add(int count);
    // Makes up to `count` records (none when the type cannot construct one); only the
    // records made are counted.
    void Add(int count);

    // Drops min(count, queue length) records from the front; a negative count drops none.
    void Remove(int count);
    void RemoveAll();

    UG_ComponentPoolInfo Info() const;

private:
    friend class UG_ComponentPool;

    using Queue = std::deque<std::shared_ptr<UG_IComponent>>;

    static void LogTypeInvalid();
    // Empties the queue, counts the removals and gives the dropped records to the caller,
    // who frees them outside the locks.
    Queue DropAll() EXCLUDES(m_ReferencesLock);

    mutable engine::Mutex m_ReferencesLock;
    Queue m_References GUARDED_BY(m_ReferencesLock);
    const script::ComponentType m_ReferenceType;
    std::atomic<int> m_UsingReferenceCount{0};
    std::atomic<int> m_AcquireReferenceCount{0};
    std::atomic<int> m_ReleaseReferenceCount{0};
    std::atomic<int> m_AddReferenceCount{0};
    std::atomic<int> m_RemoveReferenceCount{0};
};

template <std::derived_from<UG_IComponent> T>
std::shared_ptr<T> UG_ComponentPool::UG_ComponentCollection::Acquire() {
    if (script::ComponentType::Of<T>() != m_ReferenceType) {
        LogTypeInvalid();
        return nullptr;
    }
    // Every record in this collection has exactly the run-time type T.
    return std::static_pointer_cast<T>(Acquire());
}

template <std::derived_from<UG_IComponent> T>
void UG_ComponentPool::UG_ComponentCollection::Add(int count) {
    if (script::ComponentType::Of<T>() != m_ReferenceType) {
        LogTypeInvalid();
    }
    Add(count);
}

template <UG_PooledRecord T>
std::shared_ptr<T> UG_ComponentPool::Acquire() {
    return GetReferenceCollection(script::ComponentType::Of<T>())->template Acquire<T>();
}

template <UG_PooledRecord T>
void UG_ComponentPool::Add(int count) {
    GetReferenceCollection(script::ComponentType::Of<T>())->template Add<T>(count);
}

template <UG_PooledRecord T>
void UG_ComponentPool::Remove(int count) {
    GetReferenceCollection(script::ComponentType::Of<T>())->Remove(count);
}

template <UG_PooledRecord T>
void UG_ComponentPool::RemoveAll() {
    GetReferenceCollection(script::ComponentType::Of<T>())->RemoveAll();
}
