#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "HostFixture.h"
#include "engine/core/BackgroundJob.h"
#include "engine/core/Log.h"
#include "engine/core/Mutex.h"
#include "script/ThreadFuncObject.h"

namespace host_test {
namespace {

constexpr std::chrono::milliseconds LONG = std::chrono::seconds(60);

// What a GatedWorker's work shares with its component and with the test: released by
// the test, so that "finishes in time" and "runs out of time" are decided by the test,
// not by the scheduler. The work holds this record, never the component.
class GateRecord {
public:
    void Release() {
        {
            engine::MutexLock lock(m_mutex);
            m_release = true;
        }
        m_changed.NotifyAll();
    }
    // Blocks until the work is waiting at the gate.
    void WaitUntilEntered() {
        engine::MutexLock lock(m_mutex);
        while (!m_entered) {
            m_changed.Wait(m_mutex);
        }
    }
    bool SawStop() {
        engine::MutexLock lock(m_mutex);
        return m_sawStop;
    }
    // The result, for the component once its work completed.
    int Result() {
        engine::MutexLock lock(m_mutex);
        return m_result;
    }

    // The work: waits for the release, then writes the result unless asked to stop.
    bool Run(const engine::BackgroundJob::Control& control) {
        engine::MutexLock lock(m_mutex);
        m_entered = true;
        m_changed.NotifyAll();
        while (!m_release) {
            m_changed.Wait(m_mutex);
        }
        m_sawStop = control.StopRequested();
        const bool complete = !m_sawStop;
        if (complete) {
            m_result = 42;
        }
        return complete;
    }

private:
    engine::Mutex m_mutex;
    engine::CondVar m_changed;
    bool m_release GUARDED_BY(m_mutex) = false;
    bool m_entered GUARDED_BY(m_mutex) = false;
    bool m_sawStop GUARDED_BY(m_mutex) = false;
    int m_result GUARDED_BY(m_mutex) = 0;
};

// Notes on which thread a component was destroyed.
class DestructionProbe {
public:
    void Note() {
        {
            engine::MutexLock lock(m_mutex);
            m_destroyed = true;
            m_thread = std::this_thread::get_id();
        }
        m_changed.NotifyAll();
    }
    // Blocks until the component was destroyed or `timeout` passed; answers the thread.
    std::thread::id WaitDestroyed(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        engine::MutexLock lock(m_mutex);
        while (!m_destroyed && m_changed.WaitUntil(m_mutex, deadline)) {
        }
        return m_thread;
    }
    bool Destroyed() {
        engine::MutexLock lock(m_mutex);
        return m_destroyed;
    }

private:
    engine::Mutex m_mutex;
    engine::CondVar m_changed;
    bool m_destroyed GUARDED_BY(m_mutex) = false;
    std::thread::id m_thread GUARDED_BY(m_mutex);
};

class GatedWorker : public ThreadFuncObject {
public:
    ~GatedWorker() override {
        if (probe) {
            probe->Note();
        }
    }

    const std::shared_ptr<GateRecord> gate = std::make_shared<GateRecord>();
    std::shared_ptr<DestructionProbe> probe;
    int result = 0;  // copied from the record by the callback, on the frame thread
    std::atomic<int> callbacks{0};
    std::atomic<int> timeouts{0};
    bool callbackFails = false;  // frame thread only

    void Release() { gate->Release(); }
    // Blocks until the work's job has ended (the only background job of these tests).
    static void WaitUntilEnded() { ASSERT_TRUE(engine::BackgroundJob::WaitForAll(LONG)); }

protected:
    Work MakeWorker() override {
        return [gate = gate](const engine::BackgroundJob::Control& control) {
            return gate->Run(control);
        };
    }
    void CallCallback() override {
        ++callbacks;
        result = gate->Result();
        if (callbackFails) {
            throw std::runtime_error("the callback failed");  // as a Lua error would
        }
    }
    void CallTimeoutCallback() override { ++timeouts; }
};

class ThreadFuncObjectTest : public HostTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(engine::BackgroundJob::WaitForAll(LONG)) << "a worker outlived its test";
        HostTest::TearDown();
    }
};

TEST_F(ThreadFuncObjectTest, FinishedInTimeCallsBackOnceAndDestroysTheObject) {
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("decrypt");
    worker->SetConfTimeout(10.0f);
    engine::Engine::Step(0.1f);  // starts the thread
    EXPECT_TRUE(worker->HasThread());
    worker->Release();
    worker->WaitUntilEnded();
    engine::Engine::Step(0.1f);
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_EQ(worker->callbacks.load(), 1);
    EXPECT_EQ(worker->timeouts.load(), 0);
    EXPECT_EQ(worker->result, 42);
    EXPECT_TRUE(worker->IsFinish());
    EXPECT_FALSE(worker->HasThread());
}

TEST_F(ThreadFuncObjectTest, AFailingCallbackIsStillCalledOnlyOnce) {
    engine::ScopedLogCapture log;
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("failing");
    worker->SetConfTimeout(10.0f);
    worker->callbackFails = true;
    engine::Engine::Step(0.1f);  // starts the thread
    worker->Release();
    worker->WaitUntilEnded();
    for (int frame = 0; frame < 3; ++frame) {
        engine::Engine::Step(0.1f);
    }
    EXPECT_EQ(worker->callbacks.load(), 1);
    EXPECT_EQ(worker->timeouts.load(), 0);
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_TRUE(log.Sink().Contains("the callback failed")) << "the engine logs the failure";
}

TEST_F(ThreadFuncObjectTest, TimeOutStopsWaitingAndCallsTheTimeoutPath) {
    engine::ScopedLogCapture log;
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("slow");
    worker->SetConfTimeout(0.25f);
    worker->SetTimeoutCallback(nullptr);
    engine::Engine::Step(0.1f);  // start
    engine::Engine::Step(0.1f);
    engine::Engine::Step(0.1f);  // 0.3 s > 0.25 s
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_EQ(worker->callbacks.load(), 0);
    EXPECT_TRUE(log.Sink().Contains("Worker Timeout Exit"));
    EXPECT_TRUE(log.Sink().Contains("slow OnDestroy"));
    EXPECT_EQ(worker->timeouts.load(), 0) << "no time-out callback was set";
    EXPECT_FALSE(worker->HasThread());
    worker->Release();  // a late finish writes only the work's own record
    worker->WaitUntilEnded();
    EXPECT_FALSE(worker->IsFinish());
    EXPECT_TRUE(worker->gate->SawStop()) << "the overdue work was asked to stop";
}

TEST_F(ThreadFuncObjectTest, ZeroTimeOutTakesTheTimeoutPathOnTheFirstUpdate) {
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("zero");
    worker->SetConfTimeout(0.0f);
    engine::Engine::Step(0.05f);
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_EQ(worker->callbacks.load(), 0);
    worker->Release();
    worker->WaitUntilEnded();
}

TEST_F(ThreadFuncObjectTest, AComponentDestroyedWhileItsWorkerRunsDiesOnTheFrameThread) {
    auto probe = std::make_shared<DestructionProbe>();
    std::shared_ptr<GateRecord> gate;
    {
        auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("doomed");
        worker->SetConfTimeout(10.0f);
        worker->probe = probe;
        gate = worker->gate;
        engine::Engine::Step(0.1f);  // starts the thread
        gate->WaitUntilEntered();
        engine::Object::Destroy(worker->GetGameObject());
        engine::Engine::Step(0.1f);
        EXPECT_FALSE(engine::Object::IsValid(worker));
        EXPECT_EQ(worker->callbacks.load(), 0);
    }  // the frame thread lets go of the last reference it has while the work still runs
    EXPECT_EQ(engine::BackgroundJob::LiveCount(), 1) << "the work is still running";
    gate->Release();
    EXPECT_TRUE(engine::BackgroundJob::WaitForAll(LONG));
    // Had the worker held the component, it would be destroyed on the worker just now.
    EXPECT_EQ(probe->WaitDestroyed(LONG), std::this_thread::get_id())
        << "the component must never be destroyed on its worker thread";
    EXPECT_TRUE(gate->SawStop()) << "destroying the component asked its work to stop";
}

}  // namespace
}  // namespace host_test
