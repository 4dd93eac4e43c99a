#include "script/ThreadFuncObject.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"

ThreadFuncObject::~ThreadFuncObject() {
    // The worker owns a reference to this component, so the last owner can only be the
    // worker itself (after it returned) or the frame thread once the worker is gone.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
}

void ThreadFuncObject::Start() {
    auto self = std::static_pointer_cast<ThreadFuncObject>(shared_from_this());
    m_thread = std::thread([self] {
        try {
            self->Worker();
        } catch (const std::exception& e) {
            engine::Log::ErrorFormat("worker of {0} failed: {1}", self->Name(), e.what());
        }
    });
}

void ThreadFuncObject::Update() {
    timeout += engine::Time::DeltaTime();
    if (!(timeout > confTimeout)) {
        if (!IsFinish()) {
            return;
        }
        if (m_thread.joinable()) {
            m_thread.join();  // it has published its results and is returning
        }
        // Destroy takes effect at the end of the frame; asked for first, it also holds
        // when the callback raises, so the callback never runs a second time.
        engine::Object::Destroy(GetGameObject());
        CallCallback();
        return;
    }
    if (m_thread.joinable()) {
        m_stop.store(true, std::memory_order_release);
        if (IsFinish()) {
            m_thread.join();
        } else {
            m_thread.detach();  // it holds this component alive until it returns
        }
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
    m_callback.reset();
    m_timeoutCallback.reset();
}
