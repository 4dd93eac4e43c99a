// EmojiText::ObjectPool: a stack of reusable objects for the emoji text widget.
//
// The widget keeps the lists and small helper objects it places on a label in pools of
// this kind (ListPool is the usual one). Get() hands out the most recently released
// object, or a new one when none is left; Release(element) puts it back. The optional
// callbacks run on every Get and Release, for example to reset an object.
//
// Ownership: the pool makes objects with T's parameterless constructor and hands them
// out as std::shared_ptr<T>; the stack holds shared pointers too, so an object lives as
// long as a user or the stack holds it and a doubly released object (logged, then kept
// twice) is never freed twice. A released object must not be used by its former owner.
//
// Frame thread only: the pool has no lock.
#pragma once

#include "engine/core/Log.h"

#include <concepts>
#include <functional>
#include <memory>
#include <stack>
#include <utility>
#include <vector>

namespace EmojiText {

template <std::default_initializable T>
class ObjectPool {
public:
    // Called with the object that Get hands out or that Release takes back.
    using Action = std::function<void(T&)>;

    // Either callback may be empty.
    ObjectPool(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // The top of the stack, or a new object (counted in countAll) when the stack is empty.
    std::shared_ptr<T> Get() {
        std::shared_ptr<T> element;
        if (m_Stack.empty()) {
            element = std::make_shared<T>();
            ++m_countAll;
        } else {
            element = std::move(m_Stack.top());
            m_Stack.pop();
        }
        if (m_ActionOnGet) {
            m_ActionOnGet(*element);
        }
        return element;
    }

    // Pushes the object back. Releasing the object that is already on top is logged as an
    // error and still goes on. Releasing none does nothing.
    void Release(std::shared_ptr<T> element) {
        if (element == nullptr) {
            return;
        }
        if (!m_Stack.empty() && m_Stack.top() == element) {
            engine::Log::Error(
                "Internal error. Trying to destroy object that is already released to pool.");
        }
        if (m_ActionOnRelease) {
            m_ActionOnRelease(*element);
        }
        m_Stack.push(std::move(element));
    }

    // Objects the pool has made.
    int countAll() const { return m_countAll; }
    // Objects made and not on the stack.
    int countActive() const { return countAll() - countInactive(); }
    // Objects on the stack.
    int countInactive() const { return static_cast<int>(m_Stack.size()); }

private:
    std::stack<std::shared_ptr<T>, std::vector<std::shared_ptr<T>>> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int m_countAll = 0;
};

}  // namespace EmojiText
