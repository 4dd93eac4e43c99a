#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LoggerTestSupport.h"
#include "diag/Logger.h"

namespace {

using diag::test::LoggerTest;
using VexelCore::Logger;

// The decryption worker's LogError runs beside the frame thread's logging: every line is
// kept once, every error line reaches the file whole, and the console refresh runs only
// for the frame thread's own errors, on the frame thread.
TEST_F(LoggerTest, AWorkerLogsErrorsWhileTheFrameThreadLogs) {
    constexpr int COUNT = 200;
    const std::thread::id frameThread = std::this_thread::get_id();
    int refreshes = 0;
    int refreshesOffTheFrameThread = 0;
    Logger::SetErrorRefreshHook([&] {
        ++refreshes;  // a race here, if the hook ran on the worker, is what TSan would see
        if (std::this_thread::get_id() != frameThread) {
            ++refreshesOffTheFrameThread;
        }
        Logger::LineCount();
    });
    std::thread worker([] {
        for (int i = 0; i < COUNT; ++i) {
            Logger::LogError("worker " + std::to_string(i));
        }
    });
    for (int i = 0; i < COUNT; ++i) {
        Logger::Log("frame " + std::to_string(i));
        Logger::LogError("frame error " + std::to_string(i));
        Logger::GetLine(i);
    }
    worker.join();

    EXPECT_EQ(refreshes, COUNT);
    EXPECT_EQ(refreshesOffTheFrameThread, 0);
    EXPECT_EQ(Logger::LineCount(), 3 * COUNT);
    std::vector<std::string> errors = FileLines(persistent / "error0.log");
    ASSERT_EQ(errors.size(), 2u * COUNT);
    std::vector<int> fromWorker(COUNT, 0);
    std::vector<int> fromFrame(COUNT, 0);
    for (const std::string& line : errors) {
        std::string message = line.size() > 22 ? line.substr(22) : std::string();
        bool byWorker = message.rfind("worker ", 0) == 0;
        std::string number = message.substr(message.rfind(' ') + 1);
        EXPECT_TRUE(diag::test::IsLogLine(line, "ERROR", message)) << line;
        int i = std::stoi(number);
        ASSERT_TRUE(i >= 0 && i < COUNT) << line;
        ++(byWorker ? fromWorker : fromFrame)[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(fromWorker, std::vector<int>(COUNT, 1)) << "every worker line once, whole";
    EXPECT_EQ(fromFrame, std::vector<int>(COUNT, 1)) << "every frame line once, whole";
    EXPECT_EQ(capture->Sink().Lines().size(), 2u * COUNT);
}

}  // namespace
