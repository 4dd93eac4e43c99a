#include "script/UG_ComponentPool.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <typeindex>
#include <unordered_map>
#include <utility>

using engine::Log;

namespace {

// Lets the map of collections be searched with a record's run-time type directly.
struct TypeKeyHash {
    using is_transparent = void;
    std::size_t operator()(const script::ComponentType& type) const { return type.Hash(); }
    std::size_t operator()(const std::type_index& index) const { return index.hash_code(); }
};

struct TypeKeyEqual {
    using is_transparent = void;
    bool operator()(const script::ComponentType& a, const script::ComponentType& b) const {
        return a == b;
    }
    bool operator()(const std::type_index& a, const script::ComponentType& b) const {
        return b.IsValid() && a == b.Index();
    }
    bool operator()(const script::ComponentType& a, const std::type_index& b) const {
        return a.IsValid() && a.Index() == b;
    }
};

}  // namespace

struct UG_ComponentPool::ReferenceCollectionMap {
    engine::SharedMutex lock;
    std::unordered_map<script::ComponentType, std::shared_ptr<UG_ComponentCollection>, TypeKeyHash,
                       TypeKeyEqual>
        collections GUARDED_BY(lock);
    // The same collections in the order they were made, for enumeration.
    std::vector<std::shared_ptr<UG_ComponentCollection>> inOrder GUARDED_BY(lock);
};

std::atomic<bool> UG_ComponentPool::m_EnableStrictCheck{false};

UG_ComponentPool::ReferenceCollectionMap& UG_ComponentPool::ReferenceCollections() {
    // Lives until exit, so records released from late destructors still find it.
    static ReferenceCollectionMap* s_ReferenceCollections = new ReferenceCollectionMap();
    return *s_ReferenceCollections;
}

bool UG_ComponentPool::EnableStrictCheck() {
    return m_EnableStrictCheck.load(std::memory_order_relaxed);
}

void UG_ComponentPool::SetEnableStrictCheck(bool enableStrictCheck) {
    m_EnableStrictCheck.store(enableStrictCheck, std::memory_order_relaxed);
}

int UG_ComponentPool::Count() {
    ReferenceCollectionMap& map = ReferenceCollections();
    engine::ReaderMutexLock lock(map.lock);
    return static_cast<int>(map.collections.size());
}

std::vector<UG_ComponentPoolInfo> UG_ComponentPool::GetAllReferencePoolInfos() {
    ReferenceCollectionMap& map = ReferenceCollections();
    engine::ReaderMutexLock lock(map.lock);
    std::vector<UG_ComponentPoolInfo> infos;
    infos.reserve(map.inOrder.size());
    for (const auto& collection : map.inOrder) {
        infos.push_back(collection->Info());
    }
    return infos;
}

void UG_ComponentPool::ClearAll() {
    ReferenceCollectionMap& map = ReferenceCollections();
    std::vector<std::shared_ptr<UG_ComponentCollection>> cleared;
    std::vector<UG_ComponentCollection::Queue> dropped;
    {
        engine::WriterMutexLock lock(map.lock);
        dropped.reserve(map.inOrder.size());
        for (const auto& collection : map.inOrder) {
            dropped.push_back(collection->DropAll());
        }
        cleared.swap(map.inOrder);
        map.collections.clear();
    }
    // The dropped records and collections are freed here, outside the locks.
}

std::shared_ptr<UG_IComponent> UG_ComponentPool::Acquire(script::ComponentType referenceType) {
    InternalCheckReferenceType(referenceType);
    auto collection = GetReferenceCollection(referenceType);
    return collection != nullptr ? collection->Acquire() : nullptr;
}

void UG_ComponentPool::Release(std::shared_ptr<UG_IComponent> reference) {
    if (reference == nullptr) {
        Log::Error("Reference is invalid.");
        return;
    }
    const UG_IComponent& record = *reference;
    const std::type_index runTimeType(typeid(record));
    std::shared_ptr<UG_ComponentCollection> collection;
    {
        ReferenceCollectionMap& map = ReferenceCollections();
        engine::ReaderMutexLock lock(map.lock);
        auto found = map.collections.find(runTimeType);
        if (found != map.collections.end()) {
            collection = found->second;
        }
    }
    script::ComponentType referenceType = collection != nullptr
                                              ? collection->ReferenceType()
                                              : script::ComponentType::OfRecord(record);
    InternalCheckReferenceType(referenceType);
    if (collection == nullptr) {
        collection = GetReferenceCollection(referenceType);
    }
    collection->Release(std::move(reference));
}

void UG_ComponentPool::Add(script::ComponentType referenceType, int count) {
    InternalCheckReferenceType(referenceType);
    if (auto collection = GetReferenceCollection(referenceType)) {
        collection->Add(count);
    }
}

void UG_ComponentPool::Remove(script::ComponentType referenceType, int count) {
    InternalCheckReferenceType(referenceType);
    if (auto collection = GetReferenceCollection(referenceType)) {
        collection->Remove(count);
    }
}

void UG_ComponentPool::RemoveAll(script::ComponentType referenceType) {
    InternalCheckReferenceType(referenceType);
    if (auto collection = GetReferenceCollection(referenceType)) {
        collection->RemoveAll();
    }
}

std::shared_ptr<UG_ComponentPool::UG_ComponentCollection> UG_ComponentPool::GetReferenceCollection(
    script::ComponentType referenceType) {
    if (!referenceType.IsValid()) {
        Log::Error("ReferenceType is invalid.");
        return nullptr;
    }
    ReferenceCollectionMap& map = ReferenceCollections();
    {
        engine::ReaderMutexLock lock(map.lock);
        auto found = map.collections.find(referenceType);
        if (found != map.collections.end()) {
            return found->second;
        }
    }
    engine::WriterMutexLock lock(map.lock);
    auto [slot, made] = map.collections.try_emplace(referenceType);
    if (made) {
        slot->second = std::make_shared<UG_ComponentCollection>(referenceType);
        map.inOrder.push_back(slot->second);
    }
    return slot->second;
}

void UG_ComponentPool::InternalCheckReferenceType(script::ComponentType referenceType) {
    if (!EnableStrictCheck()) {
        return;
    }
    if (!referenceType.IsValid()) {
        Log::Error("Reference type is invalid.");
    } else if (!referenceType.IsConcreteClass()) {
        Log::Error("Reference type is not a non-abstract class type.");
    } else if (!referenceType.IsComponent()) {
        Log::ErrorFormat("Reference type '{0}' is invalid.", referenceType.Name());
    }
}

// UG_ComponentCollection

void UG_ComponentPool::UG_ComponentCollection::LogTypeInvalid() {
    Log::Error("Type is invalid.");
}

int UG_ComponentPool::UG_ComponentCollection::UnusedReferenceCount() const {
    engine::MutexLock lock(m_ReferencesLock);
    return static_cast<int>(m_References.size());
}

std::shared_ptr<UG_IComponent> UG_ComponentPool::UG_ComponentCollection::Acquire() {
    m_UsingReferenceCount.fetch_add(1, std::memory_order_relaxed);
    m_AcquireReferenceCount.fetch_add(1, std::memory_order_relaxed);
    {
        engine::MutexLock lock(m_ReferencesLock);
        if (!m_References.empty()) {
            std::shared_ptr<UG_IComponent> reference = std::move(m_References.front());
            m_References.pop_front();
            return reference;
        }
    }
    std::shared_ptr<UG_IComponent> reference = m_ReferenceType.CreateInstance();
    if (reference != nullptr) {
        m_AddReferenceCount.fetch_add(1, std::memory_order_relaxed);
    }
    return reference;
}

void UG_ComponentPool::UG_ComponentCollection::Release(std::shared_ptr<UG_IComponent> reference) {
    if (reference == nullptr) {
        Log::Error("Reference is invalid.");
        return;
    }
    const UG_IComponent& record = *reference;
    if (std::type_index(typeid(record)) != m_ReferenceType.Index()) {
        LogTypeInvalid();
        return;
    }
    reference->Clear();
    {
        engine::MutexLock lock(m_ReferencesLock);
        if (EnableStrictCheck() &&
            std::find(m_References.begin(), m_References.end(), reference) != m_References.end()) {
            Log::Error("The reference has been released.");
        }
        m_References.push_back(std::move(reference));
    }
    m_ReleaseReferenceCount.fetch_add(1, std::memory_order_relaxed);
    m_UsingReferenceCount.fetch_sub(1, std::memory_order_relaxed);
}

void UG_ComponentPool::UG_ComponentCollection::Add(int count) {
    Queue made;
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<UG_IComponent> reference = m_ReferenceType.CreateInstance();
        if (reference == nullptr) {
            break;
        }
        made.push_back(std::move(reference));
    }
    if (made.empty()) {
        return;
    }
    engine::MutexLock lock(m_ReferencesLock);
    m_AddReferenceCount.fetch_add(static_cast<int>(made.size()), std::memory_order_relaxed);
    std::move(made.begin(), made.end(), std::back_inserter(m_References));
}

void UG_ComponentPool::UG_ComponentCollection::Remove(int count) {
    Queue dropped;
    {
        engine::MutexLock lock(m_ReferencesLock);
        const int removed = std::clamp(count, 0, static_cast<int>(m_References.size()));
        m_RemoveReferenceCount.fetch_add(removed, std::memory_order_relaxed);
        auto end = m_References.begin() + removed;
        std::move(m_References.begin(), end, std::back_inserter(dropped));
        m_References.erase(m_References.begin(), end);
    }
    // The dropped records are freed here, outside the lock.
}

void UG_ComponentPool::UG_ComponentCollection::RemoveAll() {
    Queue dropped = DropAll();
    // The dropped records are freed here, outside the lock.
}

UG_ComponentPool::UG_ComponentCollection::Queue
UG_ComponentPool::UG_ComponentCollection::DropAll() {
    Queue dropped;
    engine::MutexLock lock(m_ReferencesLock);
    m_RemoveReferenceCount.fetch_add(static_cast<int>(m_References.size()),
                                     std::memory_order_relaxed);
    dropped.swap(m_References);
    return dropped;
}

UG_ComponentPoolInfo UG_ComponentPool::UG_ComponentCollection::Info() const {
    return UG_ComponentPoolInfo(m_ReferenceType, UnusedReferenceCount(), UsingReferenceCount(),
                                AcquireReferenceCount(), ReleaseReferenceCount(),
                                AddReferenceCount(), RemoveReferenceCount());
}
