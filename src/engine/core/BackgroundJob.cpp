#include "engine/core/BackgroundJob.h"

#include <algorithm>

#include "engine/core/GuardedCall.h"
#include "engine/core/Mutex.h"

namespace engine {

// Shared by the job's thread and its handle. `stop` goes from the owner to the work;
// `done` and `error` from the work to the owner (release store of `done` after `error`).
struct BackgroundJob::State {
    explicit State(std::string jobName) : name(std::move(jobName)) {}

    const std::string name;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    Mutex mutex;
    CondVar ended;
    std::exception_ptr error GUARDED_BY(mutex);
};

namespace {

// The time `timeout` from now; very long time-outs are cut to a year, which the clock
// can represent.
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
    constexpr std::chrono::milliseconds YEAR = std::chrono::hours(24 * 365);
    return std::chrono::steady_clock::now() + std::min(timeout, YEAR);
}

// Jobs of the whole process that have not ended yet.
struct LiveJobs {
    Mutex mutex;
    CondVar changed;
    int count GUARDED_BY(mutex) = 0;

    void Started() {
        MutexLock lock(mutex);
        ++count;
    }
    void Ended() {
        {
            MutexLock lock(mutex);
            --count;
        }
        changed.NotifyAll();
    }
};

LiveJobs& Live() {
    static LiveJobs* live = new LiveJobs();  // outlives detached jobs ending at exit
    return *live;
}

}  // namespace

bool BackgroundJob::Control::StopRequested() const {
    return m_state.stop.load(std::memory_order_acquire);
}

const std::string& BackgroundJob::Control::Name() const {
    return m_state.name;
}

BackgroundJob BackgroundJob::Start(std::string name, Work work) {
    if (!work) {
        throw ArgumentNullError("work");
    }
    BackgroundJob job;
    job.m_state = std::make_shared<State>(std::move(name));
    Live().Started();
    try {
        job.m_thread = std::thread(
            [state = job.m_state, work = std::move(work)]() mutable { Run(*state, work); });
    } catch (...) {
        Live().Ended();
        throw;
    }
    return job;
}

void BackgroundJob::Run(State& state, Work& work) {
    std::exception_ptr error;
    try {
        work(Control(state));
    } catch (...) {
        error = std::current_exception();
        LogCallFailure(state.name, error);
    }
    // What the work captured goes here, on this thread, before the owner can see the end.
    work = nullptr;
    {
        MutexLock lock(state.mutex);
        state.error = std::move(error);
        state.done.store(true, std::memory_order_release);
    }
    state.ended.NotifyAll();
    Live().Ended();
}

BackgroundJob::BackgroundJob(BackgroundJob&& other) noexcept
    : m_state(std::move(other.m_state)), m_thread(std::move(other.m_thread)) {}

BackgroundJob& BackgroundJob::operator=(BackgroundJob&& other) noexcept {
    if (this != &other) {
        LetGo();
        m_state = std::move(other.m_state);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

BackgroundJob::~BackgroundJob() {
    LetGo();
}

void BackgroundJob::LetGo() {
    if (!m_state) {
        return;
    }
    if (!IsDone()) {
        RequestStop();
        Detach();
        return;
    }
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();  // a handle dropped by its own job: it cannot join itself
        } else {
            m_thread.join();  // the work has ended; the thread is only returning
        }
    }
    m_state.reset();
}

bool BackgroundJob::IsDone() const {
    return m_state && m_state->done.load(std::memory_order_acquire);
}

void BackgroundJob::RequestStop() {
    if (m_state) {
        m_state->stop.store(true, std::memory_order_release);
    }
}

void BackgroundJob::Wait() const {
    if (!m_state) {
        return;
    }
    State& state = *m_state;
    MutexLock lock(state.mutex);
    while (!state.done.load(std::memory_order_acquire)) {
        state.ended.Wait(state.mutex);
    }
}

bool BackgroundJob::WaitFor(std::chrono::milliseconds timeout) const {
    if (!m_state) {
        return true;
    }
    State& state = *m_state;
    const auto deadline = DeadlineAfter(timeout);
    MutexLock lock(state.mutex);
    while (!state.done.load(std::memory_order_acquire)) {
        if (!state.ended.WaitUntil(state.mutex, deadline)) {
            return state.done.load(std::memory_order_acquire);
        }
    }
    return true;
}

bool BackgroundJob::EndWithin(std::chrono::milliseconds timeout) {
    RequestStop();
    if (WaitFor(timeout)) {
        return true;
    }
    Detach();
    return false;
}

void BackgroundJob::Detach() {
    if (m_thread.joinable()) {
        m_thread.detach();
    }
    m_state.reset();
}

std::exception_ptr BackgroundJob::Error() const {
    if (!m_state) {
        return nullptr;
    }
    State& state = *m_state;
    MutexLock lock(state.mutex);
    return state.error;
}

const std::string& BackgroundJob::Name() const {
    static const std::string none;
    return m_state ? m_state->name : none;
}

int BackgroundJob::LiveCount() {
    LiveJobs& live = Live();
    MutexLock lock(live.mutex);
    return live.count;
}

bool BackgroundJob::WaitForAll(std::chrono::milliseconds timeout) {
    LiveJobs& live = Live();
    const auto deadline = DeadlineAfter(timeout);
    MutexLock lock(live.mutex);
    while (live.count > 0) {
        if (!live.changed.WaitUntil(live.mutex, deadline)) {
            return live.count == 0;
        }
    }
    return true;
}

}  // namespace engine
