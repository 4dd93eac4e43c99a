// The framework's pool (boot/framework) lives beside the emoji text widget's pools here:
// the two share their shape and their log text.
#include "boot/framework/ObjectPool.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using engine::LogLevel;
using engine::ScopedLogCapture;

struct Instance {
    std::string name;
};

using InstancePool = Brannic::ObjectPool<std::shared_ptr<Instance>>;

TEST(FrameworkObjectPoolTest, GetOnAnEmptyStackRaisesAndMakesNothing) {
    int gets = 0;
    InstancePool pool([&](const std::shared_ptr<Instance>&) { ++gets; }, nullptr);
    try {
        pool.Get();
        FAIL() << "Get on an empty stack returned";
    } catch (const engine::InvalidOperationError& error) {
        EXPECT_STREQ(error.what(), "Stack empty.");
    }
    EXPECT_EQ(gets, 0);
    EXPECT_EQ(pool.countAll(), 0);
    EXPECT_EQ(pool.countInactive(), 0);
}

TEST(FrameworkObjectPoolTest, GetPopsWhatWasReleasedAndNeverCountsInstances) {
    std::vector<std::string> calls;
    InstancePool pool(
        [&](const std::shared_ptr<Instance>& i) { calls.push_back("get " + i->name); },
        [&](const std::shared_ptr<Instance>& i) { calls.push_back("release " + i->name); });
    auto a = std::make_shared<Instance>(Instance{"a"});
    auto b = std::make_shared<Instance>(Instance{"b"});
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.countAll(), 0);
    EXPECT_EQ(pool.countInactive(), 2);
    EXPECT_EQ(pool.countActive(), -2);

    EXPECT_EQ(pool.Get(), b);
    EXPECT_EQ(pool.Get(), a);
    EXPECT_EQ(pool.countAll(), 0);
    EXPECT_EQ(pool.countInactive(), 0);
    EXPECT_EQ(pool.countActive(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"release a", "release b", "get b", "get a"}));
    EXPECT_THROW(pool.Get(), engine::InvalidOperationError);
}

TEST(FrameworkObjectPoolTest, ReleasingTheTopAgainLogsAndStillPushes) {
    InstancePool pool(nullptr, nullptr);
    auto a = std::make_shared<Instance>(Instance{"a"});
    ScopedLogCapture capture;
    pool.Release(a);
    pool.Release(a);
    auto lines = capture.Sink().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].text,
              "Internal error. Trying to destroy object that is already released to pool.");
    EXPECT_EQ(pool.countInactive(), 2);
}

TEST(FrameworkObjectPoolTest, HoldsPointersToObjectsOwnedElsewhere) {
    Instance owned{"scene"};
    Brannic::ObjectPool<Instance*> pool(nullptr, nullptr);
    pool.Release(&owned);
    EXPECT_EQ(pool.Get(), &owned);
}

}  // namespace
