// Coroutine: a routine running on a component, stepped once per frame by the engine.
//
// `Behaviour::StartCoroutine` runs the routine's first step at once, then the engine
// resumes it after every frame's updates once what it waits on is over: null (the next
// frame), WaitForSeconds (scaled time), an AsyncOperation (until done) or another
// Coroutine (until finished). A routine ends when it returns, when it is stopped, when
// its component is destroyed or its scene object deactivated, or when it throws (the
// error is written to the engine log). Another routine can wait on this one by yielding
// it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Routine.h"

namespace engine {

class Behaviour;

class Coroutine : public YieldInstruction {
public:
    explicit Coroutine(std::unique_ptr<Routine> routine, Behaviour* owner)
        : m_routine(std::move(routine)), m_owner(owner) {}

    bool IsFinished() const { return m_finished; }
    // The component that runs it; null once finished.
    Behaviour* Owner() const { return m_finished ? nullptr : m_owner; }

private:
    friend class World;
    std::unique_ptr<Routine> m_routine;
    Behaviour* m_owner;
    bool m_finished = false;
    double m_resumeAt = 0.0;        // for WaitForSeconds
    std::int64_t m_lastFrame = -1;  // the frame of its last step
};

}  // namespace engine
