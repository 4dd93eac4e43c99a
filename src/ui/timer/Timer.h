// Timer: one timer of the script timer service (TimerTool), and TimerList, the linked
// list that holds timers: a slot of a Wheel, or the timers due in the current tick.
//
// TimerTool makes, files, fires and frees timers; nobody else changes them. A timer is
// in at most one list at a time, and `container` names it (none while the timer's
// handler runs, or after the handler failed). Lists are intrusive: filing, moving and
// removing a timer cost constant time and allocate nothing. Frame thread only.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>

#include "engine/core/Delegate.h"

class TimerList;
class TimerPool;
class Wheel;

// Called with the timer's param when the timer is due; true keeps a repeating timer.
using TimerHandler = engine::Delegate<bool(const std::any&)>;

class Timer {
public:
    std::int32_t sn = 0;        // serial number, the handle given to scripts
    std::int32_t cycle = 0;     // repeat interval in ms; 0 or less: one-shot
    std::int64_t deadline = 0;  // due time in ms on TimerTool's clock
    std::any param;             // handed to the handler
    TimerHandler handler;       // none: nothing is called, and the timer ends
    bool delete_ = false;       // "delete" in scripts (a keyword in C++): cancelled
    TimerList* container = nullptr;

private:
    friend class TimerList;
    friend class TimerPool;
    Timer* m_prev = nullptr;
    Timer* m_next = nullptr;
};

class TimerList {
public:
    TimerList() = default;
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;

    bool Empty() const { return m_first == nullptr; }
    Timer* Front() const { return m_first; }
    // Counts the timers (walks the list).
    std::size_t Size() const;
    // The wheel this list is a slot of, and the slot's index; null and -1 otherwise.
    const Wheel* OwnerWheel() const { return m_wheel; }
    int Slot() const { return m_slot; }

    // Appends `timer`, which must be in no list, and makes this list its container.
    void PushBack(Timer* timer);
    // Takes `timer`, which must be in this list, out of it; its container is cleared.
    void Remove(Timer* timer);
    // Takes the first timer out (null when empty).
    Timer* PopFront();
    // Moves every timer of `other`, in order, to the end of this list.
    void TakeAll(TimerList& other);

private:
    friend class Wheel;
    void Adjust(std::int64_t count);

    Timer* m_first = nullptr;
    Timer* m_last = nullptr;
    Wheel* m_wheel = nullptr;
    int m_slot = -1;
};
