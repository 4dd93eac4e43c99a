#include "engine/core/Log.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(LogTest, FormatsPositionalPlaceholdersAndKeepsLevels) {
    ScopedLogCapture capture;
    Log::InfoFormat("eventName:{0}", "DownApp");
    Log::WarningFormat("{1}-{0}", 1, 2);
    Log::Error("plain");
    auto lines = capture.Sink().Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "eventName:DownApp");
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].text, "2-1");
    EXPECT_EQ(lines[1].level, LogLevel::Warning);
    EXPECT_EQ(capture.Sink().Count(LogLevel::Error, "plain"), 1);
}

TEST(LogTest, RemovedSinkReceivesNothing) {
    auto sink = std::make_shared<MemoryLogSink>();
    Log::AddSink(sink);
    Log::Info("one");
    Log::RemoveSink(sink);
    ScopedLogCapture other;  // keeps stderr quiet
    Log::Info("two");
    EXPECT_EQ(sink->Lines().size(), 1u);
}

}  // namespace
}  // namespace engine
