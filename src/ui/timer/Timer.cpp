#include "ui/timer/Timer.h"

#include "ui/timer/Wheel.h"

void TimerList::Adjust(std::int64_t count) {
    if (m_wheel != nullptr) {
        m_wheel->m_filed += count;
    }
}

void TimerList::PushBack(Timer* timer) {
    timer->container = this;
    timer->m_prev = m_last;
    timer->m_next = nullptr;
    if (m_last != nullptr) {
        m_last->m_next = timer;
    } else {
        m_first = timer;
    }
    m_last = timer;
    Adjust(1);
}

void TimerList::Remove(Timer* timer) {
    (timer->m_prev != nullptr ? timer->m_prev->m_next : m_first) = timer->m_next;
    (timer->m_next != nullptr ? timer->m_next->m_prev : m_last) = timer->m_prev;
    timer->m_prev = nullptr;
    timer->m_next = nullptr;
    timer->container = nullptr;
    Adjust(-1);
}

std::size_t TimerList::Size() const {
    std::size_t count = 0;
    for (const Timer* t = m_first; t != nullptr; t = t->m_next) {
        ++count;
    }
    return count;
}

Timer* TimerList::PopFront() {
    Timer* timer = m_first;
    if (timer != nullptr) {
        Remove(timer);
    }
    return timer;
}

void TimerList::TakeAll(TimerList& other) {
    if (other.m_first == nullptr || &other == this) {
        return;
    }
    std::int64_t count = 0;
    for (Timer* t = other.m_first; t != nullptr; t = t->m_next) {
        t->container = this;
        ++count;
    }
    other.m_first->m_prev = m_last;
    if (m_last != nullptr) {
        m_last->m_next = other.m_first;
    } else {
        m_first = other.m_first;
    }
    m_last = other.m_last;
    other.m_first = nullptr;
    other.m_last = nullptr;
    other.Adjust(-count);
    Adjust(count);
}
