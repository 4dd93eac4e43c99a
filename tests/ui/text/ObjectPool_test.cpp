#include "ui/text/ObjectPool.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using engine::LogLevel;
using engine::ScopedLogCapture;

const char* const ALREADY_RELEASED =
    "Internal error. Trying to destroy object that is already released to pool.";

struct Widget {
    int value = 0;
};

using WidgetPool = EmojiText::ObjectPool<Widget>;

struct SequenceCase {
    const char* ops;  // G = Get, R = Release the latest object got and not yet released
    int all;
    int active;
    int inactive;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << '"' << c.ops << '"';
}

class EmojiObjectPoolSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(EmojiObjectPoolSequenceTest, CountsFollowGetsAndReleases) {
    const SequenceCase& c = GetParam();
    WidgetPool pool(nullptr, nullptr);
    std::vector<std::shared_ptr<Widget>> held;
    ScopedLogCapture capture;
    for (const char* op = c.ops; *op != '\0'; ++op) {
        if (*op == 'G') {
            held.push_back(pool.Get());
        } else {
            pool.Release(held.back());
            held.pop_back();
        }
    }
    EXPECT_EQ(pool.countAll(), c.all);
    EXPECT_EQ(pool.countActive(), c.active);
    EXPECT_EQ(pool.countInactive(), c.inactive);
    EXPECT_TRUE(capture.Sink().Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EmojiObjectPoolSequenceTest,
    ::testing::Values(SequenceCase{"", 0, 0, 0}, SequenceCase{"G", 1, 1, 0},
                      SequenceCase{"GR", 1, 0, 1}, SequenceCase{"GRG", 1, 1, 0},
                      SequenceCase{"GG", 2, 2, 0}, SequenceCase{"GGRR", 2, 0, 2},
                      SequenceCase{"GGRRGG", 2, 2, 0}, SequenceCase{"GGRRGGG", 3, 3, 0},
                      SequenceCase{"GGRGR", 2, 1, 1}));

TEST(EmojiObjectPoolTest, GetHandsBackTheLastReleasedObject) {
    WidgetPool pool(nullptr, nullptr);
    auto a = pool.Get();
    auto b = pool.Get();
    Widget* rawA = a.get();
    Widget* rawB = b.get();
    pool.Release(std::move(a));
    pool.Release(std::move(b));
    EXPECT_EQ(pool.Get().get(), rawB);
    EXPECT_EQ(pool.Get().get(), rawA);
}

TEST(EmojiObjectPoolTest, CallbacksSeeEachObjectOnGetAndRelease) {
    std::vector<std::string> calls;
    WidgetPool pool([&](Widget& w) { calls.push_back("get " + std::to_string(w.value)); },
                    [&](Widget& w) {
                        calls.push_back("release " + std::to_string(w.value));
                        w.value = 0;
                    });
    auto w = pool.Get();
    w->value = 5;
    pool.Release(w);
    EXPECT_EQ(w->value, 0);
    auto again = pool.Get();
    EXPECT_EQ(again, w);
    EXPECT_EQ(calls, (std::vector<std::string>{"get 0", "release 5", "get 0"}));
}

TEST(EmojiObjectPoolTest, ReleasingTheTopAgainLogsAndStillPushes) {
    int releases = 0;
    WidgetPool pool(nullptr, [&](Widget&) { ++releases; });
    auto w = pool.Get();
    ScopedLogCapture capture;
    pool.Release(w);
    pool.Release(w);
    auto lines = capture.Sink().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].text, ALREADY_RELEASED);
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(pool.countInactive(), 2);
    EXPECT_EQ(pool.countActive(), -1);
    EXPECT_EQ(pool.Get(), w);
    EXPECT_EQ(pool.Get(), w);
    EXPECT_EQ(pool.countAll(), 1);
}

TEST(EmojiObjectPoolTest, OnlyTheTopIsCheckedForADoubleRelease) {
    WidgetPool pool(nullptr, nullptr);
    auto a = pool.Get();
    auto b = pool.Get();
    ScopedLogCapture capture;
    pool.Release(a);
    pool.Release(b);
    pool.Release(a);  // a is queued already, but not on top
    EXPECT_TRUE(capture.Sink().Lines().empty());
    EXPECT_EQ(pool.countInactive(), 3);
}

TEST(EmojiObjectPoolTest, ReleasingNoneDoesNothing) {
    int releases = 0;
    WidgetPool pool(nullptr, [&](Widget&) { ++releases; });
    ScopedLogCapture capture;
    pool.Release(nullptr);
    EXPECT_EQ(pool.countInactive(), 0);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(capture.Sink().Lines().empty());
}

}  // namespace
