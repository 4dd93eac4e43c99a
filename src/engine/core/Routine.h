// Routines: resumable tasks stepped once per frame, and the conditions they wait on.
//
// A routine is stepped by its owner (a component's routine runner, or the shell's
// frame task scheduler). `Step()` runs it to its next wait and answers whether it has
// more to do; `Current()` is the wait condition it yielded, or null for "next frame".
// Routines are written as C++ coroutines returning `Generator`:
//
//     engine::Generator Blink(float seconds) {
//         co_yield nullptr;                                   // one frame
//         co_yield engine::WaitForSeconds::Make(seconds);     // scaled time
//         co_yield someAsyncOperation;                        // until IsDone()
//     }
//
// An error thrown inside a routine leaves `Step()` to its caller. Routines run on the
// frame thread only.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

// Base of every wait condition a routine may yield.
class YieldInstruction {
public:
    virtual ~YieldInstruction() = default;
};

// An operation that finishes on its own (a web request, a load); a routine that yields it
// resumes once `IsDone()` answers true.
class AsyncOperation : public YieldInstruction {
public:
    virtual bool IsDone() const = 0;
    // Fraction 0..1 where the operation knows it; 1 once done.
    virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

// An AsyncOperation completed by its owner calling Complete(); useful for plain
// operations and for tests.
class ManualAsyncOperation : public AsyncOperation {
public:
    bool IsDone() const override { return m_done; }
    float Progress() const override { return m_done ? 1.0f : m_progress; }
    void SetProgress(float progress) { m_progress = progress; }
    void Complete() { m_done = true; }

private:
    bool m_done = false;
    float m_progress = 0.0f;
};

// Waits the given number of seconds of scaled frame time.
class WaitForSeconds : public YieldInstruction {
public:
    explicit WaitForSeconds(float seconds) : m_seconds(seconds) {}
    static std::shared_ptr<WaitForSeconds> Make(float seconds) {
        return std::make_shared<WaitForSeconds>(seconds);
    }
    float Seconds() const { return m_seconds; }

private:
    float m_seconds;
};

// A resumable task.
class Routine {
public:
    virtual ~Routine() = default;
    // Runs to the next wait; false once the routine has nothing more to do.
    virtual bool Step() = 0;
    // The wait condition of the last step; null means "resume next frame".
    virtual YieldInstruction* Current() const = 0;
};

// A routine made of a step function: `step(current)` runs one step, may set `current`,
// and answers whether more is to come.
class FunctionRoutine : public Routine {
public:
    using StepFunction = std::function<bool(std::shared_ptr<YieldInstruction>& current)>;
    explicit FunctionRoutine(StepFunction step) : m_step(std::move(step)) {}
    bool Step() override {
        m_current.reset();
        return m_step(m_current);
    }
    YieldInstruction* Current() const override { return m_current.get(); }

private:
    StepFunction m_step;
    std::shared_ptr<YieldInstruction> m_current;
};

// The return type of coroutine routines.
class Generator : public Routine {
public:
    struct promise_type {
        std::shared_ptr<YieldInstruction> current;
        std::exception_ptr error;

        Generator get_return_object() {
            return Generator(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        std::suspend_always yield_value(std::nullptr_t) noexcept {
            current.reset();
            return {};
        }
        template <typename T>
        std::suspend_always yield_value(std::shared_ptr<T> wait) noexcept {
            current = std::move(wait);
            return {};
        }
        void return_void() noexcept { current.reset(); }
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };

    Generator() = default;
    Generator(Generator&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Generator& operator=(Generator&& other) noexcept {
        if (this != &other) {
            Destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    ~Generator() override { Destroy(); }

    bool Step() override {
        if (!m_handle || m_handle.done()) {
            return false;
        }
        m_handle.resume();
        if (m_handle.promise().error) {
            auto error = std::exchange(m_handle.promise().error, nullptr);
            std::rethrow_exception(error);
        }
        return !m_handle.done();
    }

    YieldInstruction* Current() const override {
        return m_handle ? m_handle.promise().current.get() : nullptr;
    }

    // Moves this coroutine into a heap routine for the schedulers.
    std::unique_ptr<Routine> Release() && { return std::make_unique<Generator>(std::move(*this)); }

private:
    explicit Generator(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    void Destroy() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }
    std::coroutine_handle<promise_type> m_handle;
};

}  // namespace engine
