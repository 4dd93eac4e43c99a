// Timer: one timer of the script timer service (TimerTool), and TimerList, a slot of a
// Wheel: the timers filed to fall due in it, in the order they were filed.
//
// TimerTool makes, files, fires and frees timers; nobody else changes them. A timer is
// filed in at most one slot at a time, and container() names it: none while the timer
// is due (taken out of its slot to fire), while its handler runs, or after the handler
// failed.
//
// A slot is an array of timer pointers: filing appends one, cancelling blanks it in
// place (the timer knows its index), and emptying the slot hands the timers on in order,
// so every operation costs constant time and touches no other timer. Each emptying
// starts a new "turn" of the slot; a timer remembers the turn it was filed in, which is
// how a timer handed on is told from one filed since. Frame thread only.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    bool delete_ = false;       // "delete" in scripts (a keyword in C++): cancelled
    TimerHandler handler;       // none: nothing is called, and the timer ends
    std::any param;             // handed to the handler

    // The slot that holds the timer, or null.
    const TimerList* container() const;

private:
    friend class TimerList;
    friend class TimerPool;
    friend class TimerTool;
    TimerList* m_container = nullptr;  // the slot it was filed in last (maybe emptied since)
    std::uint32_t m_index = 0;         // its place in that slot
    std::uint32_t m_turn = 0;          // that slot's turn when it was filed
    Timer* m_nextFree = nullptr;       // TimerPool's free list
};

class TimerList {
public:
    TimerList() = default;
    TimerList(const TimerList&) = delete;
    TimerList& operator=(const TimerList&) = delete;

    // Timers filed here.
    std::size_t Size() const { return m_live; }
    bool Empty() const { return m_live == 0; }
    // The wheel this list is a slot of, and the slot's index.
    const Wheel* OwnerWheel() const { return m_wheel; }
    int Slot() const { return m_slot; }
    // Whether `timer` is filed here.
    bool Holds(const Timer* timer) const {
        return timer->m_container == this && timer->m_turn == m_turn;
    }

    // Files `timer`, which must be in no slot, at the end.
    void PushBack(Timer* timer);
    // Takes `timer`, which must be filed here, out.
    void Remove(Timer* timer);
    // Appends every timer filed here, in order, to `out` and empties the slot.
    void MoveAllTo(std::vector<Timer*>& out);
    // Empties the slot without touching its timers (their owner took them back).
    void Forget();

private:
    friend class Wheel;
    void Compact();

    std::vector<Timer*> m_items;  // null where a timer was taken out
    std::size_t m_live = 0;
    std::uint32_t m_turn = 0;
    Wheel* m_wheel = nullptr;
    int m_slot = -1;
};

inline const TimerList* Timer::container() const {
    return m_container != nullptr && m_container->Holds(this) ? m_container : nullptr;
}
