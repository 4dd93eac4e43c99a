#include "script/ThreadFuncObject.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"

ThreadFuncObject::Work ThreadFuncObject::MakeWorker() {
    return [](const engine::BackgroundJob::Control&) { return false; };
}

bool ThreadFuncObject::IsFinish() const {
    return m_finished || (m_job.IsDone() && m_job.Result());
}

void ThreadFuncObject::Start() {
    Work work = MakeWorker();
    if (!work) {
        work = [](const engine::BackgroundJob::Control&) { return false; };
    }
    m_job = engine::BackgroundJobOf<bool>::Start(
        "worker of " + Name(), false,
        [work = std::move(work)](bool& complete, const engine::BackgroundJob::Control& control) {
            complete = work(control);
        });
}

void ThreadFuncObject::Update() {
    timeout += engine::Time::DeltaTime();
    if (!(timeout > confTimeout)) {
        if (!IsFinish()) {
            return;
        }
        m_finished = true;
        m_job = {};  // it has ended: its thread is only returning
        // Destroy takes effect at the end of the frame; asked for first, it also holds
        // when the callback raises, so the callback never runs a second time.
        engine::Object::Destroy(GetGameObject());
        CallCallback();
        return;
    }
    if (m_job.Valid()) {
        m_job.RequestStop();
        m_job = {};  // a job still running is left to end on its own
        engine::Log::Info("Worker Timeout Exit");
        engine::Object::Destroy(GetGameObject());
        if (m_timeoutCallback) {
            CallTimeoutCallback();
        }
        return;
    }
    engine::Object::Destroy(GetGameObject());
}

void ThreadFuncObject::CallCallback() {
    if (m_callback) {
        m_callback->Call({});
    }
}

void ThreadFuncObject::CallTimeoutCallback() {
    if (m_timeoutCallback) {
        m_timeoutCallback->Call({});
    }
}

void ThreadFuncObject::OnDestroy() {
    engine::Log::Info(Name() + " OnDestroy");
    m_job.RequestStop();
    m_job = {};
    m_callback.reset();
    m_timeoutCallback.reset();
}
