// Brannic::ObjectPool: the stack of idle objects behind the framework's object-pool
// manager.
//
// The manager fills a pool by releasing the objects it made (for example instances of a
// template) and takes them out again with Get(). Unlike the emoji text widget's pool this
// one never makes objects: Get() on an empty stack raises InvalidOperationError, and
// countAll stays 0, so countActive is minus the number of idle objects.
//
// Ownership: the pool holds the values it is given and nothing more. T is a handle to an
// object owned elsewhere (a std::shared_ptr, or a pointer whose object the scene owns);
// two handles to the same object compare equal, which is how a double release is found.
//
// Frame thread only: the pool has no lock.
#pragma once

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

#include <concepts>
#include <functional>
#include <stack>
#include <utility>
#include <vector>

namespace Brannic {

template <std::equality_comparable T>
class ObjectPool {
public:
    // Called with the element that Get hands out or that Release takes back.
    using Action = std::function<void(const T&)>;

    // Either callback may be empty.
    ObjectPool(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Pops the top of the stack. Throws engine::InvalidOperationError when it is empty.
    T Get() {
        if (m_Stack.empty()) {
            throw engine::InvalidOperationError("Stack empty.");
        }
        T element = std::move(m_Stack.top());
        m_Stack.pop();
        if (m_ActionOnGet) {
            m_ActionOnGet(element);
        }
        return element;
    }

    // Pushes the element. Releasing the element that is already on top is logged as an
    // error and still goes on.
    void Release(T element) {
        if (!m_Stack.empty() && m_Stack.top() == element) {
            engine::Log::Error(
                "Internal error. Trying to destroy object that is already released to pool.");
        }
        if (m_ActionOnRelease) {
            m_ActionOnRelease(element);
        }
        m_Stack.push(std::move(element));
    }

    // Objects the pool has made: always 0, since it makes none.
    int countAll() const { return m_countAll; }
    // countAll minus countInactive.
    int countActive() const { return countAll() - countInactive(); }
    // Elements on the stack.
    int countInactive() const { return static_cast<int>(m_Stack.size()); }

private:
    std::stack<T, std::vector<T>> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int m_countAll = 0;
};

}  // namespace Brannic
