#include "ui/timer/Timer.h"

#include "ui/timer/Wheel.h"

void TimerList::PushBack(Timer* timer) {
    timer->m_container = this;
    timer->m_index = static_cast<std::uint32_t>(m_items.size());
    timer->m_turn = m_turn;
    m_items.push_back(timer);
    ++m_live;
    ++m_wheel->m_filed;
}

void TimerList::Remove(Timer* timer) {
    m_items[timer->m_index] = nullptr;
    timer->m_container = nullptr;
    --m_live;
    --m_wheel->m_filed;
    while (!m_items.empty() && m_items.back() == nullptr) {
        m_items.pop_back();
    }
    // Blanks of a slot that waits long (a coarse wheel turns once in days) are squeezed
    // out once they outnumber its timers.
    if (m_items.size() > 2 * m_live + 64) {
        Compact();
    }
}

void TimerList::Compact() {
    std::size_t kept = 0;
    for (Timer* timer : m_items) {
        if (timer != nullptr) {
            timer->m_index = static_cast<std::uint32_t>(kept);
            m_items[kept++] = timer;
        }
    }
    m_items.resize(kept);
}

void TimerList::MoveAllTo(std::vector<Timer*>& out) {
    for (Timer* timer : m_items) {
        if (timer != nullptr) {
            out.push_back(timer);
        }
    }
    m_wheel->m_filed -= static_cast<std::int64_t>(m_live);
    Forget();
}

void TimerList::Forget() {
    m_items.clear();
    m_live = 0;
    ++m_turn;
}
