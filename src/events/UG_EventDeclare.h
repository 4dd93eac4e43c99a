// UG_EventDeclare: the marker that declares an event type, and the list of declared types.
//
// Every event type carries a marker `EVENT_DECLARE` holding its description (empty for
// all of the shell's events). Only declared types get a queue in the event pool:
// `UG_EventPool::InitPool()` walks `DeclaredEvents()`, which names each declared type
// with its marker and a factory of default-constructed instances. The list is fixed
// when the shell is built (UG_EventDeclare.cpp lists the shell's fifteen types). Read on the
// frame thread; it never changes, so any thread may read it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "events/EventRecord.h"

class UG_EventDeclare {
public:
    // Makes one new default-constructed instance of a declared type; the caller owns it.
    using Factory = std::unique_ptr<events::EventRecord> (*)();

    // One declared event type.
    struct Entry {
        std::type_index type;
        const UG_EventDeclare* declaration;
        Factory create;
    };

    // A marker with the empty description.
    UG_EventDeclare() = default;
    explicit UG_EventDeclare(std::string desc) : m_desc(std::move(desc)) {}

    // The entry of event type T; T carries `static const UG_EventDeclare EVENT_DECLARE`.
    template <typename T>
    static Entry Declare() {
        return Entry{typeid(T), &T::EVENT_DECLARE, []() -> std::unique_ptr<events::EventRecord> {
                         return std::make_unique<T>();
                     }};
    }

    // Every declared event type, each once, in a fixed order.
    static std::span<const Entry> DeclaredEvents();

    // The entry of `type`, or null when that exact type is not declared.
    static const Entry* Find(std::type_index type);

    std::string m_desc;
};
