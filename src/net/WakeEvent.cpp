#include "net/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace net {

WakeEvent::WakeEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!m_fd) {
        throw engine::PosixError("cannot make the network thread's wake-up event", errno);
    }
}

void WakeEvent::Signal() {
    if (m_pending.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    const std::uint64_t one = 1;
    // Only EAGAIN (a counter at its maximum, already readable) can fail here.
    [[maybe_unused]] const ssize_t written = write(m_fd.Get(), &one, sizeof(one));
}

void WakeEvent::Drain() {
    // Read first, then cleared: a signal that skipped its write saw the flag still set,
    // so it came before this point, and the caller looks at its inputs after the drain.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(m_fd.Get(), &count, sizeof(count));
    m_pending.store(false, std::memory_order_release);
}

}  // namespace net
