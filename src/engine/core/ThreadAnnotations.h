// Thread-safety annotations: attributes that let clang's -Wthread-safety check, at compile
// time, that a field guarded by a mutex is only touched with that mutex held and that
// locks are taken and given back in pairs.
//
// Under clang each macro expands to the matching attribute; under other compilers to
// nothing, so the annotations cost nothing there. The lock types that carry them are in
// engine/core/Mutex.h (std::mutex itself is not annotated by libstdc++). Use:
//
//     class Queue {
//     public:
//         void Push(int v) EXCLUDES(m_mutex) { MutexLock lock(m_mutex); m_items.push_back(v); }
//     private:
//         void DropLocked() REQUIRES(m_mutex);
//         Mutex m_mutex;
//         std::vector<int> m_items GUARDED_BY(m_mutex);
//     };
//
// The clang preset (CMakePresets.json) builds the tree with these checks as errors.
#pragma once

#if defined(__clang__)
#define BRANNIC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BRANNIC_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks ("mutex", "shared mutex").
#define CAPABILITY(x) BRANNIC_THREAD_ANNOTATION(capability(x))
// A class whose objects hold a lock from construction to destruction (RAII).
#define SCOPED_CAPABILITY BRANNIC_THREAD_ANNOTATION(scoped_lockable)

// A field that may be read or written only with the given lock held (shared holding
// allows reading).
#define GUARDED_BY(x) BRANNIC_THREAD_ANNOTATION(guarded_by(x))
// A pointer field whose pointee is guarded by the given lock.
#define PT_GUARDED_BY(x) BRANNIC_THREAD_ANNOTATION(pt_guarded_by(x))

// Lock ordering between two locks.
#define ACQUIRED_BEFORE(...) BRANNIC_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) BRANNIC_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// A function that must be called with the locks held (exclusively or shared).
#define REQUIRES(...) BRANNIC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) BRANNIC_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// A function that takes the locks and returns holding them, or that gives back locks the
// caller held. Without an argument they name the object itself (a lock's own methods).
#define ACQUIRE(...) BRANNIC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) BRANNIC_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) BRANNIC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) BRANNIC_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// A function that tries to take the lock and answers `result` when it did.
#define TRY_ACQUIRE(...) BRANNIC_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) \
    BRANNIC_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))

// A function that must be called without the locks held (it takes them itself).
#define EXCLUDES(...) BRANNIC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A function that checks at run time that the lock is held, and from there on the
// analysis assumes it is.
#define ASSERT_CAPABILITY(x) BRANNIC_THREAD_ANNOTATION(assert_capability(x))
#define ASSERT_SHARED_CAPABILITY(x) BRANNIC_THREAD_ANNOTATION(assert_shared_capability(x))

// A function that returns a reference to the given lock.
#define RETURN_CAPABILITY(x) BRANNIC_THREAD_ANNOTATION(lock_returned(x))

// Turns the analysis off for one function; for code that is correct in a way the
// analysis cannot follow. Say why next to each use.
#define NO_THREAD_SAFETY_ANALYSIS BRANNIC_THREAD_ANNOTATION(no_thread_safety_analysis)
