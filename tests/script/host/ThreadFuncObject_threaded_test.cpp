#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "HostFixture.h"
#include "engine/core/Log.h"
#include "script/ThreadFuncObject.h"

namespace host_test {
namespace {

// A worker whose work is released by the test, so that "finishes in time" and "runs out
// of time" are decided by the test, not by the scheduler.
class GatedWorker : public ThreadFuncObject {
public:
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool exited = false;
    int result = 0;
    std::atomic<int> callbacks{0};
    std::atomic<int> timeouts{0};
    bool callbackFails = false;  // frame thread only

    void Release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        cv.notify_all();
    }

    // Blocks until Worker has returned.
    void WaitUntilExited() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return exited; });
    }

protected:
    void Worker() override {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return release || StopRequested(); });
        if (release && !StopRequested()) {
            result = 42;
            Finish();
        }
        exited = true;
        cv.notify_all();
    }
    void CallCallback() override {
        ++callbacks;
        if (callbackFails) {
            throw std::runtime_error("the callback failed");  // as a Lua error would
        }
    }
    void CallTimeoutCallback() override { ++timeouts; }
};

using ThreadFuncObjectTest = HostTest;

TEST_F(ThreadFuncObjectTest, FinishedInTimeCallsBackOnceAndDestroysTheObject) {
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("decrypt");
    worker->SetConfTimeout(10.0f);
    engine::Engine::Step(0.1f);  // starts the thread
    worker->Release();
    worker->WaitUntilExited();
    engine::Engine::Step(0.1f);
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_EQ(worker->callbacks.load(), 1);
    EXPECT_EQ(worker->timeouts.load(), 0);
    EXPECT_EQ(worker->result, 42);
}

TEST_F(ThreadFuncObjectTest, AFailingCallbackIsStillCalledOnlyOnce) {
    engine::ScopedLogCapture log;
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("failing");
    worker->SetConfTimeout(10.0f);
    worker->callbackFails = true;
    engine::Engine::Step(0.1f);  // starts the thread
    worker->Release();
    worker->WaitUntilExited();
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
    worker->Release();  // a late finish writes only the worker's own fields
    worker->WaitUntilExited();
    EXPECT_FALSE(worker->IsFinish());
}

TEST_F(ThreadFuncObjectTest, ZeroTimeOutTakesTheTimeoutPathOnTheFirstUpdate) {
    auto worker = ThreadFuncObject::CreateThreadFuncObject<GatedWorker>("zero");
    worker->SetConfTimeout(0.0f);
    engine::Engine::Step(0.05f);
    EXPECT_FALSE(engine::Object::IsValid(worker));
    EXPECT_EQ(worker->callbacks.load(), 0);
    worker->Release();
    worker->WaitUntilExited();
}

}  // namespace
}  // namespace host_test
