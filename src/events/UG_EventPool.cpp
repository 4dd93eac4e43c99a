#include "events/UG_EventPool.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "engine/core/Errors.h"
#include "events/EventSlot.h"

namespace {

std::string TypeName(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

void UG_EventPool::ThrowMissing(std::type_index type) {
    throw engine::KeyNotFoundError(
        fmt::format("The given key '{0}' was not present in the dictionary.", TypeName(type)));
}

void UG_EventPool::Queue::AddBatch() {
    for (std::int32_t i = 0; i < MAX_CACHE_EVENT_NUMBER; ++i) {
        m_owned.push_back(m_create());
        Push(m_owned.back().get());
    }
}

void UG_EventPool::Queue::Grow() {
    std::vector<events::EventRecord*> bigger(m_ring.empty() ? 8 : 2 * m_ring.size());
    for (std::size_t i = 0; i < m_count; ++i) {
        bigger[i] = m_ring[(m_head + i) & (m_ring.size() - 1)];
    }
    m_ring.swap(bigger);
    m_head = 0;
}

void UG_EventPool::InitPool() {
    if (!m_event_pool) {
        m_event_pool.emplace();
    }
    m_event_pool->clear();
    for (const UG_EventDeclare::Entry& entry : UG_EventDeclare::DeclaredEvents()) {
        RegisterEvent(entry.type);
    }
}

void UG_EventPool::RegisterEvent(std::type_index type) {
    const UG_EventDeclare::Entry* entry = UG_EventDeclare::Find(type);
    if (entry == nullptr) {
        ThrowMissing(type);
    }
    if (!m_event_pool) {
        m_event_pool.emplace();
    }
    const std::size_t slot = events::EventSlot::Of(type);
    if (slot >= m_event_pool->size()) {
        m_event_pool->resize(slot + 1);
    }
    Queue& queue = (*m_event_pool)[slot];
    if (!queue.Exists()) {
        queue = Queue(entry->create);
    }
    queue.AddBatch();
}

UG_EventPool::Queue& UG_EventPool::QueueOf(std::type_index type) {
    const std::optional<std::size_t> slot = events::EventSlot::Find(type);
    if (!slot) {
        ThrowMissing(type);
    }
    return QueueAt(*slot, type);
}

events::EventRecord& UG_EventPool::GetEvent(std::type_index type) {
    return QueueOf(type).Pop();
}

void UG_EventPool::RecyleEvent(events::EventRecord* e) {
    if (e == nullptr) {
        throw engine::ArgumentNullError("e");
    }
    QueueOf(typeid(*e)).Push(e);
}

std::size_t UG_EventPool::QueuedCount(std::type_index type) {
    return QueueOf(type).Count();
}
