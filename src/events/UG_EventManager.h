// UG_EventManager: the typed event bus of the shell.
//
// Subsystems register listeners for an event type, either on a numbered channel or for
// broadcast (channel -1), and producers trigger pooled events (see UG_EventBase):
//
//     auto& bus = UG_EventManager::Instance();
//     bus.AddListener(this, &UG_Boot::OnUpdateStep, -1);
//     bus.Trigger(UG_UpdateStepEvent::Get().Reset(UG_UpdateStepType::Check, "", "", 0, 0), -1);
//
// A trigger on a channel calls that channel's listeners of the type, then the type's
// broadcast listeners, in registration order, and recycles the event. Each listener
// list is an immutable value replaced on every change; a dispatch reads the lists once
// before calling anyone, so listeners added or removed meanwhile count from the next
// trigger on. A listener's error stops the dispatch and reaches the producer; the event
// is then not recycled.
//
// Listeners are equal when receiver and handler are the same, so a newly built listener
// removes an earlier one; `HasRegister` asks for the very same listener object instead.
// Frame thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Delegate.h"
#include "engine/core/Errors.h"
#include "events/EventSlot.h"
#include "events/UG_EventBase.h"
#include "events/UG_Singleton.h"

class UG_EventManager : public UG_Singleton<UG_EventManager> {
public:
    // A listener of event type T: a receiver and a handler taking the event.
    template <typename T>
    using EventDelegate = engine::Delegate<void(const T&)>;

    // The channel number of broadcast listeners.
    static constexpr std::int32_t BROADCAST = -1;

    UG_EventManager() = default;

    // Appends `listener` to the list of T on channel ID (-1: broadcast). The same
    // listener added twice runs twice per trigger. ArgumentNullError for an empty
    // delegate.
    template <UG_PooledEvent T>
    void AddListener(const EventDelegate<T>& listener, std::int32_t ID);

    template <UG_PooledEvent T, typename C>
    void AddListener(C* receiver, void (C::*handler)(const T&), std::int32_t ID) {
        AddListener(EventDelegate<T>::Bind(receiver, handler), ID);
    }

    // Removes the last registration equal to `listener` from the list of T on channel ID;
    // an emptied list is dropped (the channel itself stays). Nothing happens when the
    // channel, the list or the listener is not there.
    template <UG_PooledEvent T>
    void RemoveListener(const EventDelegate<T>& listener, std::int32_t ID);

    template <UG_PooledEvent T, typename C>
    void RemoveListener(C* receiver, void (C::*handler)(const T&), std::int32_t ID) {
        RemoveListener(EventDelegate<T>::Bind(receiver, handler), ID);
    }

    // Calls the listeners of T on channel ID (none for -1), then the broadcast
    // listeners of T, with `e`, and recycles `e`. ArgumentNullError when `e` is null;
    // nothing is dispatched then.
    template <UG_PooledEvent T>
    void Trigger(T* e, std::int32_t ID);

    template <UG_PooledEvent T>
    void Trigger(T& e, std::int32_t ID) {
        Trigger(&e, ID);
    }

    // For -1: whether the broadcast list of T holds this very listener object (a copy
    // of it, not merely an equal one). For a channel: whether the channel's list of T
    // consists of exactly that listener object.
    template <UG_PooledEvent T>
    bool HasRegister(const EventDelegate<T>& listener, std::int32_t ID) const;

private:
    template <typename T>
    using ListenerList = std::vector<EventDelegate<T>>;

    // Event type -> immutable listener list: entry events::EventSlot::Of<T>() holds a
    // `const ListenerList<T>`, or null when T has no listener there.
    using ListenerTable = std::vector<std::shared_ptr<const void>>;

    // The list of T in `table`, or null. It stays valid until the entry is replaced;
    // during a dispatch, until the dispatch ends (see Replace).
    template <typename T>
    static const ListenerList<T>* ListOf(const ListenerTable& table) {
        const std::size_t slot = events::EventSlot::Of<T>();
        if (slot >= table.size()) {
            return nullptr;
        }
        return static_cast<const ListenerList<T>*>(table[slot].get());
    }

    // Installs `next` (null: no listener) as the list of T in `table`. A list replaced
    // while a dispatch runs is kept until the outermost dispatch ends, so that Trigger
    // can walk the lists it read without holding a reference to them.
    template <typename T>
    void Replace(ListenerTable& table, std::shared_ptr<const void> next) {
        const std::size_t slot = events::EventSlot::Of<T>();
        if (slot >= table.size()) {
            table.resize(slot + 1);
        }
        if (m_dispatchDepth > 0 && table[slot]) {
            m_retiredLists.push_back(std::move(table[slot]));
        }
        table[slot] = std::move(next);
    }

    // Counts nested dispatches; releases the retired lists when the outermost one ends,
    // also when a listener throws.
    class DispatchScope {
    public:
        explicit DispatchScope(UG_EventManager& bus) : m_bus(bus) { ++m_bus.m_dispatchDepth; }
        ~DispatchScope() {
            if (--m_bus.m_dispatchDepth == 0 && !m_bus.m_retiredLists.empty()) {
                m_bus.m_retiredLists.clear();
            }
        }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        UG_EventManager& m_bus;
    };

    // The table of channel ID, or null when the channel has none.
    ListenerTable* TableOf(std::int32_t ID) {
        if (ID == BROADCAST) {
            return &multi_delegates;
        }
        return ChannelTable(ID);
    }

    const ListenerTable* TableOf(std::int32_t ID) const {
        if (ID == BROADCAST) {
            return &multi_delegates;
        }
        return ChannelTable(ID);
    }

    // The table of channel ID (not -1), or null when the channel has none.
    ListenerTable* ChannelTable(std::int32_t ID) {
        for (auto& [channel, table] : single_delegates) {
            if (channel == ID) {
                return &table;
            }
        }
        return nullptr;
    }
    const ListenerTable* ChannelTable(std::int32_t ID) const {
        for (const auto& [channel, table] : single_delegates) {
            if (channel == ID) {
                return &table;
            }
        }
        return nullptr;
    }

    // Channel number -> its table, in the order the channels were first used. The shell
    // uses two channels, so a scan is cheaper than hashing.
    std::vector<std::pair<std::int32_t, ListenerTable>> single_delegates;
    ListenerTable multi_delegates;

    std::vector<std::shared_ptr<const void>> m_retiredLists;
    int m_dispatchDepth = 0;
};

template <UG_PooledEvent T>
void UG_EventManager::AddListener(const EventDelegate<T>& listener, std::int32_t ID) {
    if (!listener) {
        throw engine::ArgumentNullError("listener");
    }
    ListenerTable* table = TableOf(ID);
    if (table == nullptr) {
        table = &single_delegates.emplace_back(ID, ListenerTable()).second;
    }
    auto longer = std::make_shared<ListenerList<T>>();
    if (const ListenerList<T>* current = ListOf<T>(*table)) {
        longer->reserve(current->size() + 1);
        *longer = *current;
    }
    longer->push_back(listener);
    Replace<T>(*table, std::move(longer));
}

template <UG_PooledEvent T>
void UG_EventManager::RemoveListener(const EventDelegate<T>& listener, std::int32_t ID) {
    ListenerTable* table = TableOf(ID);
    if (table == nullptr) {
        return;
    }
    const ListenerList<T>* current = ListOf<T>(*table);
    if (current == nullptr) {
        return;
    }
    for (std::size_t i = current->size(); i-- > 0;) {
        if ((*current)[i] == listener) {
            if (current->size() == 1) {
                Replace<T>(*table, nullptr);  // the type's entry goes
                return;
            }
            auto shorter = std::make_shared<ListenerList<T>>(*current);
            shorter->erase(shorter->begin() + static_cast<std::ptrdiff_t>(i));
            Replace<T>(*table, std::move(shorter));
            return;
        }
    }
}

template <UG_PooledEvent T>
void UG_EventManager::Trigger(T* e, std::int32_t ID) {
    if (e == nullptr) {
        throw engine::ArgumentNullError("e");
    }
    // Both lists are read before anyone is called.
    const ListenerList<T>* channel = nullptr;
    if (ID != BROADCAST) {
        if (const ListenerTable* table = ChannelTable(ID)) {
            channel = ListOf<T>(*table);
        }
    }
    const ListenerList<T>* broadcast = ListOf<T>(multi_delegates);
    DispatchScope scope(*this);
    if (channel) {
        for (const EventDelegate<T>& listener : *channel) {
            listener(*e);
        }
    }
    if (broadcast) {
        for (const EventDelegate<T>& listener : *broadcast) {
            listener(*e);
        }
    }
    e->Recyle();
}

template <UG_PooledEvent T>
bool UG_EventManager::HasRegister(const EventDelegate<T>& listener, std::int32_t ID) const {
    const ListenerTable* table = TableOf(ID);
    if (table == nullptr) {
        return false;
    }
    const ListenerList<T>* list = ListOf<T>(*table);
    if (list == nullptr) {
        return false;
    }
    if (ID == BROADCAST) {
        for (const EventDelegate<T>& registered : *list) {
            if (registered.SameObject(listener)) {
                return true;
            }
        }
        return false;
    }
    return list->size() == 1 && list->front().SameObject(listener);
}
