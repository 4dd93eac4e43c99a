// UG_IComponent: the interface of every record that UG_ComponentPool recycles.
//
// Short-lived records (update entries, download records, configuration stores, socket
// contexts, extraction pipelines, response messages) implement it so that the pool can
// reset a released instance before handing it out again. Clear() is called by the pool
// from whichever thread releases the record, outside every pool lock, so a record may
// release or acquire other records from inside Clear().
#pragma once

#include <concepts>
#include <type_traits>

class UG_IComponent {
public:
    virtual ~UG_IComponent() = default;

    // Resets the record to its empty state, ready for the next user.
    virtual void Clear() = 0;

protected:
    UG_IComponent() = default;
    UG_IComponent(const UG_IComponent&) = default;
    UG_IComponent& operator=(const UG_IComponent&) = default;
};

// A type the generic forms of UG_ComponentPool accept: a concrete record class with a
// parameterless constructor.
template <typename T>
concept UG_PooledRecord =
    std::derived_from<T, UG_IComponent> && !std::is_abstract_v<T> && std::default_initializable<T>;
