#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine::test {
namespace {

class Host : public Behaviour {};

class RoutineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        go = GameObject::Create("host");
        host = go->AddComponent<Host>();
    }
    std::shared_ptr<GameObject> go;
    std::shared_ptr<Host> host;
    std::vector<std::string> trace;
};

Generator Frames3(std::vector<std::string>* trace) {
    trace->push_back("step0");
    co_yield nullptr;
    trace->push_back("step1");
    co_yield nullptr;
    trace->push_back("step2");
}

TEST_F(RoutineTest, FirstStepRunsAtOnceAndEachYieldWaitsOneFrame) {
    auto co = host->StartCoroutine(Frames3(&trace));
    EXPECT_EQ(trace, (std::vector<std::string>{"step0"}));
    EXPECT_FALSE(co->IsFinished());
    Frames(1);
    EXPECT_EQ(trace.size(), 2u);
    Frames(1);
    EXPECT_EQ(trace.size(), 3u);
    EXPECT_TRUE(co->IsFinished());
    EXPECT_EQ(host->RunningCoroutines(), 0);
}

Generator WaitThenMark(float seconds, int* mark) {
    co_yield WaitForSeconds::Make(seconds);
    *mark = static_cast<int>(Time::FrameCount());
}

TEST_F(RoutineTest, WaitForSecondsUsesScaledTime) {
    int mark = 0;
    host->StartCoroutine(WaitThenMark(0.5f, &mark));
    Frames(4, 0.1f);
    EXPECT_EQ(mark, 0);
    Frames(1, 0.1f);
    EXPECT_EQ(mark, 5);

    mark = 0;
    Time::SetTimeScale(0.5f);
    host->StartCoroutine(WaitThenMark(0.5f, &mark));
    Frames(9, 0.1f);
    EXPECT_EQ(mark, 0);
    Frames(1, 0.1f);
    EXPECT_EQ(mark, 15);
}

Generator AwaitOperation(std::shared_ptr<ManualAsyncOperation> op, bool* resumed) {
    co_yield op;
    *resumed = true;
}

Generator AwaitOther(std::shared_ptr<Coroutine> other, bool* resumed) {
    co_yield other;
    *resumed = true;
}

TEST_F(RoutineTest, WaitsForAnOperationAndForAnotherRoutine) {
    auto op = std::make_shared<ManualAsyncOperation>();
    bool opDone = false;
    bool chainDone = false;
    auto first = host->StartCoroutine(AwaitOperation(op, &opDone));
    host->StartCoroutine(AwaitOther(first, &chainDone));
    Frames(3);
    EXPECT_FALSE(opDone);
    op->Complete();
    Frames(1);
    EXPECT_TRUE(opDone);
    EXPECT_TRUE(first->IsFinished());
    Frames(1);
    EXPECT_TRUE(chainDone);
}

Generator Forever(int* steps) {
    while (true) {
        ++*steps;
        co_yield nullptr;
    }
}

TEST_F(RoutineTest, StoppingAndDestroyingEndRoutines) {
    int a = 0, b = 0, c = 0;
    auto ra = host->StartCoroutine(Forever(&a));
    host->StartCoroutine(Forever(&b));
    Frames(2);
    EXPECT_EQ(a, 3);
    host->StopCoroutine(ra);
    Frames(2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 5);

    go->SetActive(false);
    Frames(1);
    EXPECT_EQ(b, 5) << "deactivating the object stops its routines";
    go->SetActive(true);
    host->StartCoroutine(Forever(&c));
    Object::Destroy(host);
    Frames(3);
    EXPECT_EQ(c, 2) << "one step at start, one in the frame the destruction takes effect";
    EXPECT_EQ(host->RunningCoroutines(), 0);
}

Generator Failing() {
    co_yield nullptr;
    throw std::runtime_error("routine broke");
}

TEST_F(RoutineTest, AnErrorEndsTheRoutineAndIsLogged) {
    ScopedLogCapture log;
    auto co = host->StartCoroutine(Failing());
    Frames(1);
    EXPECT_TRUE(co->IsFinished());
    EXPECT_TRUE(log.Sink().Contains("routine broke"));
}

TEST_F(RoutineTest, InactiveBehaviourCannotStartRoutines) {
    ScopedLogCapture log;
    int steps = 0;
    go->SetActive(false);
    EXPECT_EQ(host->StartCoroutine(Forever(&steps)), nullptr);
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(log.Sink().Contains("couldn't be started"));
}

TEST_F(RoutineTest, RoutineMayStopItselfWhileRunning) {
    std::shared_ptr<Coroutine> self;
    int steps = 0;
    auto routine = std::make_unique<FunctionRoutine>([&](std::shared_ptr<YieldInstruction>&) {
        ++steps;
        if (steps == 2) {
            host->StopCoroutine(self);
        }
        return true;
    });
    self = host->StartCoroutine(std::move(routine));
    Frames(3);
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(self->IsFinished());
}

}  // namespace
}  // namespace engine::test
