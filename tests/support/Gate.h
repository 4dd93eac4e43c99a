// Gate: a one-way barrier for threaded tests. A worker blocks in Pass() until the test
// calls Open(), so the test, not the scheduler, decides when work may go on; WaitPassed()
// lets the test block until a given number of threads got through. Any thread.
#pragma once

#include "engine/core/Mutex.h"

namespace testsupport {

class Gate {
public:
    void Open() {
        {
            engine::MutexLock lock(m_mutex);
            m_open = true;
        }
        m_changed.NotifyAll();
    }

    // Blocks until the gate is open.
    void Pass() {
        engine::MutexLock lock(m_mutex);
        ++m_waiting;
        m_changed.NotifyAll();
        while (!m_open) {
            m_changed.Wait(m_mutex);
        }
        --m_waiting;
        ++m_passed;
        m_changed.NotifyAll();
    }

    // Blocks until `count` threads are waiting at the closed gate.
    void WaitWaiting(int count) {
        engine::MutexLock lock(m_mutex);
        while (m_waiting < count) {
            m_changed.Wait(m_mutex);
        }
    }

    // Blocks until `count` threads have passed.
    void WaitPassed(int count) {
        engine::MutexLock lock(m_mutex);
        while (m_passed < count) {
            m_changed.Wait(m_mutex);
        }
    }

private:
    engine::Mutex m_mutex;
    engine::CondVar m_changed;
    bool m_open GUARDED_BY(m_mutex) = false;
    int m_waiting GUARDED_BY(m_mutex) = 0;
    int m_passed GUARDED_BY(m_mutex) = 0;
};

}  // namespace testsupport
