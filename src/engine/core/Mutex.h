// Mutex, SharedMutex, their scoped locks and CondVar: the locks of the whole tree, as thin
// wrappers of std::mutex, std::shared_mutex and std::condition_variable that carry the
// thread-safety annotations of engine/core/ThreadAnnotations.h, so that clang checks every
// field marked GUARDED_BY is touched only with its lock held.
//
// Any thread may use them; they behave exactly like the standard types they wrap. Locks
// are taken through the scoped types (MutexLock, ReaderMutexLock, WriterMutexLock);
// Lock/Unlock are there for the rare code that cannot use a scope.
//
// CondVar waits without a predicate, so that the condition is read in the caller, where
// the analysis knows the lock is held:
//
//     MutexLock lock(m_mutex);
//     while (!m_done) {
//         m_changed.Wait(m_mutex);
//     }
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "engine/core/ThreadAnnotations.h"

namespace engine {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    // Takes the lock when it is free; answers whether it did.
    bool TryLock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds a Mutex for its lifetime.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() RELEASE() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// A lock many readers may hold at once, or one writer.
class CAPABILITY("shared mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    void LockShared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void UnlockShared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a SharedMutex shared (for reading) for its lifetime.
class SCOPED_CAPABILITY ReaderMutexLock {
public:
    explicit ReaderMutexLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : m_mutex(mutex) {
        m_mutex.LockShared();
    }
    ~ReaderMutexLock() RELEASE() { m_mutex.UnlockShared(); }
    ReaderMutexLock(const ReaderMutexLock&) = delete;
    ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

private:
    SharedMutex& m_mutex;
};

// Holds a SharedMutex exclusively (for writing) for its lifetime.
class SCOPED_CAPABILITY WriterMutexLock {
public:
    explicit WriterMutexLock(SharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~WriterMutexLock() RELEASE() { m_mutex.Unlock(); }
    WriterMutexLock(const WriterMutexLock&) = delete;
    WriterMutexLock& operator=(const WriterMutexLock&) = delete;

private:
    SharedMutex& m_mutex;
};

// A condition variable used with a Mutex. Every wait gives the mutex back while it blocks
// and holds it again when it returns; it may also return without a notification, so
// callers wait in a loop on their condition.
class CondVar {
public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;

    // Blocks until notified.
    void Wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        m_cv.wait(lock);
        lock.release();  // the caller's scope still owns the mutex
    }
    // Blocks until notified or `deadline` passed; answers false once it has passed.
    bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        const bool notified = m_cv.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return notified;
    }

    void NotifyOne() { m_cv.notify_one(); }
    void NotifyAll() { m_cv.notify_all(); }

private:
    std::condition_variable m_cv;
};

}  // namespace engine
