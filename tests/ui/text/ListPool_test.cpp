#include "ui/text/ListPool.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using engine::LogLevel;
using engine::ScopedLogCapture;

// Each test uses element types of its own: the list pools are class-wide.
struct ImageA {
    int id;
};
struct ImageB {
    int id;
};
struct ImageC {
    int id;
};
struct ImageD {
    int id;
};

TEST(EmojiListPoolTest, GetOnAnEmptyPoolGivesANewEmptyList) {
    auto list = EmojiText::ListPool<ImageA>::Get();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    auto other = EmojiText::ListPool<ImageA>::Get();
    EXPECT_NE(other, list);
}

TEST(EmojiListPoolTest, AReleasedListComesBackEmpty) {
    auto list = EmojiText::ListPool<ImageB>::Get();
    list->push_back({1});
    list->push_back({2});
    std::vector<ImageB>* raw = list.get();
    EmojiText::ListPool<ImageB>::Release(std::move(list));
    EXPECT_TRUE(raw->empty());

    auto again = EmojiText::ListPool<ImageB>::Get();
    EXPECT_EQ(again.get(), raw);
    EXPECT_TRUE(again->empty());
}

TEST(EmojiListPoolTest, ReleasingTheTopListAgainLogsAndStillEmptiesAndPushesIt) {
    auto list = EmojiText::ListPool<ImageC>::Get();
    ScopedLogCapture capture;
    EmojiText::ListPool<ImageC>::Release(list);
    list->push_back({3});  // misuse after release: the second release empties it again
    EmojiText::ListPool<ImageC>::Release(list);
    auto lines = capture.Sink().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    EXPECT_EQ(lines[0].text,
              "Internal error. Trying to destroy object that is already released to pool.");
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(EmojiText::ListPool<ImageC>::Get(), list);
    EXPECT_EQ(EmojiText::ListPool<ImageC>::Get(), list);
}

TEST(EmojiListPoolTest, EachElementTypeHasItsOwnPool) {
    auto list = EmojiText::ListPool<ImageD>::Get();
    std::vector<ImageD>* raw = list.get();
    EmojiText::ListPool<ImageD>::Release(std::move(list));
    auto ints = EmojiText::ListPool<int>::Get();
    EXPECT_NE(static_cast<void*>(ints.get()), static_cast<void*>(raw));
    EXPECT_EQ(EmojiText::ListPool<ImageD>::Get().get(), raw);
}

}  // namespace
