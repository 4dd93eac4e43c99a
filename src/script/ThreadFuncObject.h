// ThreadFuncObject: runs one piece of work on a worker thread with a time-out and
// reports back to Lua on the frame thread.
//
// When the component starts, it asks MakeWorker() for the work and runs it as a
// background job (engine::BackgroundJob). Every frame the frame time is added to
// `timeout`; while it has not passed `confTimeout`, a finished job (its work answered
// true) leads to CallCallback() and the object is destroyed. Once the time runs out first,
// the job is asked to stop and left to end on its own — C++ cannot abort a thread —
// "Worker Timeout Exit" is logged, CallTimeoutCallback() runs if a time-out callback is
// set, and the object is destroyed. A work that throws or answers false ends by the
// time-out path. Destroying the component while its work runs asks the work to stop and
// lets go of it.
//
// Ownership. The worker never holds this component: the work owns only what it captured
// (inputs by value, and a result record it shares with the component through a
// shared_ptr). So the component lives and dies on the frame thread, whatever the worker
// does, and a late finish writes only into its own record. The component reads the record
// on the frame thread once IsFinish() answered true (the job's done flag orders the
// worker's writes before that read).
//
// Derived workers (asynchronous decryption) override MakeWorker, and CallCallback to
// hand the results on. Frame thread, except the work MakeWorker returns.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "lua/LuaFunction.h"

class ThreadFuncObject : public engine::Behaviour {
public:
    // The work run on the worker thread. It answers true when the work is complete and
    // its results are written, false when it gave up; it checks
    // control.StopRequested() between steps.
    using Work = std::function<bool(const engine::BackgroundJob::Control& control)>;

    ~ThreadFuncObject() override = default;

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

    // Whether the work completed in time (its job is done and the work answered true).
    bool IsFinish() const;
    // Whether the component still holds its worker's job.
    bool HasThread() const { return m_job.Valid(); }

protected:
    // Called once, on the frame thread, when the component starts: the work for the
    // worker thread. It must not capture this component or any other scene object; see
    // the ownership note above. The base's work does nothing and never finishes.
    virtual Work MakeWorker();
    virtual void CallCallback();
    virtual void CallTimeoutCallback();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::BackgroundJobOf<bool> m_job;  // the record: whether the work completed
    bool m_finished = false;              // the callback path was taken
    std::shared_ptr<lua::LuaFunction> m_callback;
    std::shared_ptr<lua::LuaFunction> m_timeoutCallback;
};
