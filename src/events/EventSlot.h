// EventSlot: a small dense number for every event type, handed out by exact type.
//
// The event pool and the event bus keep one entry per event type. Looking a type up by
// its std::type_index means hashing the type's name and comparing names on every
// trigger, so both tables are plain arrays indexed by the type's slot instead: the slot
// of a type is assigned on its first request from a registry keyed by std::type_index
// and never changes during the run, so "the entry of slot s" and "the entry of the
// exact type with slot s" are the same thing. `Of<T>()` remembers the answer per type
// (a function-local static), so asking again costs a load and a guard check.
//
// Any thread may ask; assigning takes a lock, answering a remembered slot does not.
#pragma once

#include <cstddef>
#include <optional>
#include <typeindex>
#include <typeinfo>

namespace events {

class EventSlot {
public:
    EventSlot() = delete;

    // The slot of T, assigned on first use.
    template <typename T>
    static std::size_t Of() {
        static const std::size_t slot = Of(typeid(T));
        return slot;
    }

    // The slot of `type`, assigned on first use.
    static std::size_t Of(std::type_index type);

    // The slot of `type`, or nothing when it has none yet.
    static std::optional<std::size_t> Find(std::type_index type);
};

}  // namespace events
