// ThreadFuncObject: runs one piece of work on a worker thread with a time-out and
// reports back to Lua on the frame thread.
//
// When the component starts, a worker thread runs Worker(). Every frame the frame time
// is added to `timeout`; while it has not passed `confTimeout`, a finished worker
// (isFinish, published with release semantics after the results) leads to
// CallCallback() and the object is destroyed. Once the time runs out first, the worker
// is told to stop (StopRequested()) and left to end on its own — C++ cannot abort a
// thread — "Worker Timeout Exit" is logged, CallTimeoutCallback() runs if a time-out
// callback is set, and the object is destroyed. The worker thread holds the component
// alive until it returns and writes only the component's own result fields, so a late
// finish harms nothing.
//
// Derived workers (asynchronous decryption) override Worker and write their results
// before calling Finish(). Frame thread, except Worker.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "lua/LuaFunction.h"

class ThreadFuncObject : public engine::Behaviour {
public:
    ~ThreadFuncObject() override;

    // Makes a scene object named `name` with a new T and returns the component.
    template <typename T>
    static std::shared_ptr<T> CreateThreadFuncObject(const std::string& name) {
        auto go = engine::GameObject::Create(name);
        return go->AddComponent<T>();
    }

    float confTimeout = 0.0f;
    float timeout = 0.0f;

    float ConfTimeout() const { return confTimeout; }
    void SetConfTimeout(float seconds) { confTimeout = seconds; }
    const std::shared_ptr<lua::LuaFunction>& Callback() const { return m_callback; }
    void SetCallback(std::shared_ptr<lua::LuaFunction> f) { m_callback = std::move(f); }
    const std::shared_ptr<lua::LuaFunction>& TimeoutCallback() const { return m_timeoutCallback; }
    void SetTimeoutCallback(std::shared_ptr<lua::LuaFunction> f) {
        m_timeoutCallback = std::move(f);
    }

    bool IsFinish() const { return m_isFinish.load(std::memory_order_acquire); }
    bool HasThread() const { return m_thread.joinable(); }

protected:
    // Runs on the worker thread; the base does nothing.
    virtual void Worker() {}
    virtual void CallCallback();
    virtual void CallTimeoutCallback();

    // For Worker: marks the work done (after writing the results).
    void Finish() { m_isFinish.store(true, std::memory_order_release); }
    // For Worker: true once the time-out struck; the worker should return.
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire); }

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    std::thread m_thread;
    std::atomic<bool> m_isFinish{false};
    std::atomic<bool> m_stop{false};
    std::shared_ptr<lua::LuaFunction> m_callback;
    std::shared_ptr<lua::LuaFunction> m_timeoutCallback;
};
