// net::WakeEvent: the descriptor that wakes the network thread out of its poll when the
// frame thread has something for it (a connect or disconnect request, bytes to send, a
// stop, frames drained below the queue limit). An eventfd: Signal() from any thread makes
// it readable until the network thread calls Drain(). Signals between two drains are
// merged into one wake-up, and a Signal() while one is already pending costs no system
// call.
#pragma once

#include <atomic>

#include "engine/core/File.h"

namespace net {

class WakeEvent {
public:
    // IOError when the system gives no eventfd.
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // The descriptor to poll for reading.
    int Fd() const { return m_fd.Get(); }
    // Any thread.
    void Signal();
    // The polling thread, once it saw the descriptor readable (or before it looks at its
    // inputs): later signals wake the next poll.
    void Drain();

private:
    engine::UniqueFd m_fd;
    std::atomic<bool> m_pending{false};
};

}  // namespace net
