// BackgroundJob: one piece of work on a thread of its own, and the handle its owner keeps.
// The one way this code base runs work off the frame thread: the extraction worker of the
// package pipeline, the asynchronous UPK pack and unpack, the work of a ThreadFuncObject,
// and the network, download and decryption workers.
//
// Who calls it, from which thread. The owner starts a job with Start and keeps the
// handle; usually the owner is the frame thread, which then looks at IsDone() once a
// frame and, once it answers true, reads the job's results. Hosts and tests may block
// instead (Wait, WaitFor). The owner may ask the job to stop (RequestStop): the work
// checks Control::StopRequested() between its steps and returns early. C++ cannot abort
// a thread, so a job that overruns is left to end on its own: Detach, or EndWithin with a
// time-out. A handle is used by one thread at a time; the work runs on the job's thread.
//
// Who owns what. The work (a callable) and everything it captures belong to the job: the
// work runs on the job's thread and is destroyed there, before the job reads as done. It
// must capture only values and records of its own, never a scene object, a component or
// anything else the frame thread may destroy, so that nothing of the frame thread's is
// ever freed on a worker. Results go into a record the job owns and the owner shares
// through a std::shared_ptr (BackgroundJobOf<R> below does exactly that): the work writes
// the record until it returns; the owner reads it only after IsDone() answered true or a
// wait returned, which orders every write of the work before the read (the done flag is
// stored with release and loaded with acquire). An owner that detaches drops its share,
// so a late finish writes into a record that nobody reads.
//
// Shutdown. Every job counts in one process-wide live count from Start until its thread
// has published its end, detached jobs included (it drops out just after the job reads
// as done, and before a handle letting go of the done job has joined its thread).
// WaitForAll blocks on a condition variable until the count is zero or a time-out passed;
// hosts call it before they exit, tests to know that no worker of theirs still runs.
//
// Errors. An exception leaving the work is caught on the job's thread, written to the
// engine log as "<name> failed: <message>" and kept for the owner (Error).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/Errors.h"

namespace engine {

class BackgroundJob {
    struct State;

public:
    // What the work sees of its job. Valid for the duration of the work's call.
    class Control {
    public:
        // True once the owner asked the job to stop, or let go of a job still running.
        bool StopRequested() const;
        // The name the job was started with.
        const std::string& Name() const;

    private:
        friend class BackgroundJob;
        explicit Control(const State& state) : m_state(state) {}
        const State& m_state;
    };

    using Work = std::function<void(const Control&)>;

    // An empty handle: no job. It reads as not done; waits on it return at once.
    BackgroundJob() = default;
    BackgroundJob(BackgroundJob&& other) noexcept;
    // Lets go of the current job as the destructor does, then takes `other`'s.
    BackgroundJob& operator=(BackgroundJob&& other) noexcept;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    // A job that is done has its thread joined (it is only returning). One still running
    // is asked to stop and left to end on its own: the owner never blocks on it here.
    ~BackgroundJob();

    // Starts `work` on a new thread and returns at once. `name` says what the job does,
    // for the log ("extracting p.pkg"). Raises ArgumentNullError for an empty `work`, and
    // std::system_error when no thread can be started (nothing then runs or counts).
    static BackgroundJob Start(std::string name, Work work);

    // Whether this handle holds a job (not empty, not detached).
    bool Valid() const { return m_state != nullptr; }
    // Whether the work has returned (or thrown) and everything it wrote is visible to
    // this thread.
    bool IsDone() const;
    // Asks the work to stop; it goes on until it next checks StopRequested().
    void RequestStop();
    // Blocks until the job is done.
    void Wait() const;
    // Blocks until the job is done or `timeout` passed; answers IsDone().
    bool WaitFor(std::chrono::milliseconds timeout) const;
    // Asks the job to stop and waits up to `timeout` for it. Answers true when it ended in
    // time (its results may be read); false when it overran: it is then detached. For
    // owners shutting a worker down (a network thread when its session closes).
    bool EndWithin(std::chrono::milliseconds timeout);
    // Stops holding the job without asking it to stop: it goes on and ends on its own,
    // counted in LiveCount until then. The handle is empty afterwards.
    void Detach();
    // The exception that left the work, or null. Only meaningful once IsDone().
    std::exception_ptr Error() const;
    const std::string& Name() const;

    // Jobs started and not yet ended, detached ones included.
    static int LiveCount();
    // Blocks until no job is live or `timeout` passed; answers whether none is live.
    static bool WaitForAll(std::chrono::milliseconds timeout);

private:
    static void Run(State& state, Work& work);
    void LetGo();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// A BackgroundJob with a result record of type R that the job owns. `work(record,
// control)` fills the record on the job's thread; the owner reads it with Result() once
// the job is done. The record is shared by the job and this handle, so it outlives
// whichever lets go last; after Detach (or the destruction of a handle whose job still
// runs) only the job holds it.
template <typename R>
class BackgroundJobOf {
public:
    BackgroundJobOf() = default;

    // Starts `work(R&, const BackgroundJob::Control&)` with the record `record` (its
    // inputs filled in by the caller).
    template <typename F>
    static BackgroundJobOf Start(std::string name, R record, F work) {
        BackgroundJobOf job;
        auto shared = std::make_shared<R>(std::move(record));
        job.m_job = BackgroundJob::Start(
            std::move(name), [shared, work = std::move(work)](
                                 const BackgroundJob::Control& c) mutable { work(*shared, c); });
        job.m_record = std::move(shared);
        return job;
    }

    bool Valid() const { return m_job.Valid(); }
    bool IsDone() const { return m_job.IsDone(); }
    void RequestStop() { m_job.RequestStop(); }
    void Wait() const { m_job.Wait(); }
    bool WaitFor(std::chrono::milliseconds timeout) const { return m_job.WaitFor(timeout); }
    bool EndWithin(std::chrono::milliseconds timeout) {
        const bool ended = m_job.EndWithin(timeout);
        if (!ended) {
            m_record.reset();
        }
        return ended;
    }
    void Detach() {
        m_job.Detach();
        m_record.reset();
    }
    std::exception_ptr Error() const { return m_job.Error(); }

    // The record, once the job is done. InvalidOperationError while the work may still
    // write it (or when there is no job).
    const R& Result() const {
        if (!m_record || !m_job.IsDone()) {
            throw InvalidOperationError("the result of a background job is read before it ended");
        }
        return *m_record;
    }

private:
    BackgroundJob m_job;
    std::shared_ptr<R> m_record;
};

}  // namespace engine
