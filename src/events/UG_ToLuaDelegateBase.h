// UG_ToLuaDelegateBase: the callbacks registered under one notification name.
//
// UG_ToLuaDelegateEvents keeps one holder per name. The callbacks form an ordered list
// (duplicates allowed) held as an immutable value: `Add` and `Remove` build a new list
// and install it with a compare-and-swap on the list reference, retrying when another
// thread changed it first, so concurrent changes never lose an entry. `Invoke` reads the
// list once and calls that snapshot. The reference is only touched through
// std::atomic_load / std::atomic_compare_exchange_strong on the std::shared_ptr (the
// library guards each with a small mutex from a shared pool; nothing spins).
//
// Callbacks are invoked on the frame thread; the list may be changed from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Delegate.h"

// A notification callback: takes one text (the JSON form of a UG_LuaData record).
using VoidDelegate = engine::Delegate<void(const std::string&)>;

class UG_ToLuaDelegateBase {
public:
    UG_ToLuaDelegateBase() = default;
    // A holder whose list starts with `callback`.
    explicit UG_ToLuaDelegateBase(const VoidDelegate& callback);

    UG_ToLuaDelegateBase(const UG_ToLuaDelegateBase&) = delete;
    UG_ToLuaDelegateBase& operator=(const UG_ToLuaDelegateBase&) = delete;

    // Appends `callback`; one added twice runs twice. An empty delegate is ignored.
    void Add(const VoidDelegate& callback);

    // Removes the last callback equal to `callback` (same receiver and function);
    // nothing happens when there is none.
    void Remove(const VoidDelegate& callback);

    // Empties the list.
    void RemoveAll();

    // Calls every callback in registration order with `msg`. An error thrown by a
    // callback stops the rest and leaves to the caller.
    void Invoke(const std::string& msg) const;

    // Number of callbacks now registered.
    std::size_t Count() const;

private:
    using List = std::vector<VoidDelegate>;

    // Null when the list is empty.
    std::shared_ptr<const List> Load() const;

    // Null when there is no callback; accessed only through the atomic free functions.
    std::shared_ptr<const List> m_voidEvent;
};
