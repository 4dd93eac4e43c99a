#include "diag/Logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "LoggerTestSupport.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"

namespace {

using diag::test::LoggerTest;
using engine::RuntimePlatform;
using VexelCore::Logger;

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void LogNumbered(int from, int to) {
    for (int i = from; i <= to; ++i) {
        Logger::Log("line " + std::to_string(i));
    }
}

TEST_F(LoggerTest, LinesCarryTimeAndLevel) {
    struct Case {
        void (*write)(std::string_view);
        const char* level;
    };
    for (const Case& c : std::vector<Case>{{&Logger::Log, "DEBUG"},
                                           {&Logger::LogWarning, "WARNING"},
                                           {&Logger::LogError, "ERROR"}}) {
        Logger::ResetForTesting();
        c.write("two\nlines");
        ASSERT_EQ(Logger::LineCount(), 1) << c.level;
        EXPECT_TRUE(diag::test::IsLogLine(Logger::GetLine(0), c.level, "two\nlines"))
            << Logger::GetLine(0);
    }
}

TEST_F(LoggerTest, TimeStringIsTheLocalTimeWithMilliseconds) {
    auto secondsOfDay = [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    };
    int before = secondsOfDay();
    std::string text = Logger::TimeString();
    int after = secondsOfDay();
    ASSERT_TRUE(diag::test::IsTimeText(text)) << text;
    int hour = std::stoi(text.substr(0, 2));
    int minute = std::stoi(text.substr(3, 2));
    int second = std::stoi(text.substr(6, 2));
    int shown = hour * 3600 + minute * 60 + second;
    const int DAY = 86400;
    EXPECT_LE((shown - before + DAY) % DAY, (after - before + DAY) % DAY)
        << text << " lies outside the clock readings around it";
}

TEST_F(LoggerTest, KeepsTheNewestThousandLines) {
    EXPECT_EQ(Logger::LineLimit(), 1000);
    EXPECT_TRUE(Logger::LimitFlag());
    LogNumbered(1, 1000);
    EXPECT_TRUE(EndsWith(Logger::GetLine(0), "line 1"));
    LogNumbered(1001, 1001);
    EXPECT_TRUE(EndsWith(Logger::GetLine(0), "line 2")) << "the 1001st line pushes out the first";
    LogNumbered(1002, 1500);
    EXPECT_EQ(Logger::LineCount(), 1000);
    EXPECT_TRUE(EndsWith(Logger::GetLine(0), "] line 501")) << Logger::GetLine(0);
    EXPECT_TRUE(EndsWith(Logger::GetLine(999), "] line 1500")) << Logger::GetLine(999);
}

TEST_F(LoggerTest, LimitFlagOffKeepsEverythingUntilTheNextLineAfterItIsBack) {
    Logger::SetLimitFlag(false);
    LogNumbered(1, 1200);
    EXPECT_EQ(Logger::LineCount(), 1200);
    Logger::SetLimitFlag(true);
    EXPECT_EQ(Logger::LineCount(), 1200) << "trimmed only when the next line comes";
    LogNumbered(1201, 1201);
    EXPECT_EQ(Logger::LineCount(), 1000);
    EXPECT_TRUE(EndsWith(Logger::GetLine(0), "] line 202")) << Logger::GetLine(0);
}

TEST_F(LoggerTest, LineLimitCanChangeButNotGoNegative) {
    Logger::SetLineLimit(3);
    LogNumbered(1, 5);
    EXPECT_EQ(Logger::LineCount(), 3);
    EXPECT_TRUE(EndsWith(Logger::GetLine(0), "] line 3"));
    Logger::SetLineLimit(0);
    LogNumbered(6, 6);
    EXPECT_EQ(Logger::LineCount(), 0);
    EXPECT_THROW(Logger::SetLineLimit(-1), engine::ArgumentError);
    EXPECT_EQ(Logger::LineLimit(), 0);
}

TEST_F(LoggerTest, GetLinePastTheEndIsEmptyAndNegativeIsAnError) {
    EXPECT_EQ(Logger::GetLine(0), "");
    LogNumbered(1, 2);
    EXPECT_EQ(Logger::GetLine(Logger::LineCount()), "");
    EXPECT_EQ(Logger::GetLine(1000000), "");
    EXPECT_THROW(Logger::GetLine(-1), engine::ArgumentError);
}

TEST_F(LoggerTest, LinesCanBeReadAndReplacedAsAWhole) {
    Logger::SetLines({"plain text without a level", "[x][DEBUG] y"});
    EXPECT_EQ(Logger::LineCount(), 2);
    EXPECT_EQ(Logger::GetLine(0), "plain text without a level");
    Logger::MemoryLog("ignored level", "kept as given");
    EXPECT_EQ(Logger::Lines(), (std::vector<std::string>{"plain text without a level",
                                                         "[x][DEBUG] y", "kept as given"}));
}

TEST_F(LoggerTest, OnAndroidDebugAndWarningFilesAreOnlyEmptied) {
    WriteFile(persistent / "debug0.log", "from the last run\n");
    WriteFile(persistent / "warning0.log", "from the last run\n");
    WriteFile(persistent / "error0.log", "from the last run\n");
    EXPECT_FALSE(Logger::CleanDebugLog());
    Logger::Log("one");
    EXPECT_TRUE(Logger::CleanDebugLog());
    EXPECT_FALSE(Logger::CleanWarningLog());
    Logger::Log("two");
    Logger::LogWarning("three");
    Logger::LogError("four");
    Logger::LogError("five");
    EXPECT_TRUE(Logger::CleanWarningLog());
    EXPECT_TRUE(std::filesystem::exists(persistent / "debug0.log"));
    EXPECT_EQ(ReadFile(persistent / "debug0.log"), "");
    EXPECT_EQ(ReadFile(persistent / "warning0.log"), "");
    std::vector<std::string> errors = FileLines(persistent / "error0.log");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "from the last run");
    EXPECT_EQ(errors[1], Logger::GetLine(3));
    EXPECT_EQ(errors[2], Logger::GetLine(4));
    EXPECT_EQ(capture->Sink().Count(engine::LogLevel::Info, Logger::GetLine(3)), 1);
    EXPECT_EQ(capture->Sink().Count(engine::LogLevel::Info, Logger::GetLine(4)), 1);
    EXPECT_EQ(capture->Sink().Lines().size(), 2u)
        << "Log and LogWarning stay out of the engine log";
}

TEST_F(LoggerTest, OnWindowsEveryLevelIsWrittenBesideTheDataDirectory) {
    for (RuntimePlatform platform :
         {RuntimePlatform::WindowsPlayer, RuntimePlatform::WindowsEditor}) {
        Logger::ResetForTesting();
        UsePlatform(platform);
        WriteFile(dir / "debug0.log", "old\n");
        WriteFile(dir / "error0.log", "old\n");
        Logger::Log("a");
        Logger::Log("b");
        Logger::LogWarning("c");
        Logger::LogError("d");
        EXPECT_EQ(FileLines(dir / "debug0.log"),
                  (std::vector<std::string>{Logger::GetLine(0), Logger::GetLine(1)}));
        EXPECT_EQ(FileLines(dir / "warning0.log"), std::vector<std::string>{Logger::GetLine(2)});
        EXPECT_EQ(FileLines(dir / "error0.log"),
                  (std::vector<std::string>{"old", Logger::GetLine(3)}));
        EXPECT_FALSE(std::filesystem::exists(persistent / "debug0.log"));
        EXPECT_FALSE(std::filesystem::exists(persistent / "error0.log"));
    }
}

TEST_F(LoggerTest, PlatformsAndPaths) {
    struct Case {
        RuntimePlatform platform;
        bool windows;
    };
    for (const Case& c : std::vector<Case>{{RuntimePlatform::Android, false},
                                           {RuntimePlatform::IPhonePlayer, false},
                                           {RuntimePlatform::LinuxPlayer, false},
                                           {RuntimePlatform::OSXEditor, false},
                                           {RuntimePlatform::WindowsPlayer, true},
                                           {RuntimePlatform::WindowsEditor, true}}) {
        UsePlatform(c.platform);
        EXPECT_EQ(Logger::IsWindows(), c.windows) << static_cast<int>(c.platform);
        EXPECT_EQ(Logger::GetPathFileName("warning"),
                  (c.windows ? dir.string() : persistent.string()) + "/warning0.log");
    }
    UsePlatform(RuntimePlatform::WindowsPlayer);
    engine::Application::SetDataPath("C:\\Games\\Demo\\Demo_Data");
    EXPECT_EQ(Logger::GetPathFileName("debug"), "C:/Games/Demo/debug0.log");
    engine::Application::SetDataPath("D:/Demo_Data\\");
    EXPECT_EQ(Logger::GetPathFileName("error"), "D:/error0.log");
    engine::Application::SetDataPath("Demo_Data");
    EXPECT_THROW(Logger::GetPathFileName("error"), engine::IOError);
    for (const char* bad : {"", "../debug", "a/b", "x.y"}) {
        EXPECT_THROW(Logger::GetPathFileName(bad), engine::ArgumentError) << bad;
        EXPECT_THROW(Logger::PersistentLog(bad, "m"), engine::ArgumentError) << bad;
    }
}

TEST_F(LoggerTest, PersistentLogOffWindowsWritesOnlyErrors) {
    Logger::PersistentLog("debug", "not written");
    Logger::PersistentLog("warning", "not written");
    EXPECT_FALSE(std::filesystem::exists(persistent / "debug0.log"));
    EXPECT_FALSE(std::filesystem::exists(persistent / "warning0.log"));
    Logger::PersistentLog("error", "written");
    Logger::PersistentLog("error", "");
    EXPECT_EQ(ReadFile(persistent / "error0.log"), "written\n\n");
    EXPECT_EQ(Logger::LineCount(), 0) << "PersistentLog keeps nothing in memory";
}

TEST_F(LoggerTest, TheErrorFileGrowsAcrossRunsAndTheDebugFileStartsAgain) {
    UsePlatform(RuntimePlatform::WindowsPlayer);
    Logger::Log("first run");
    Logger::LogError("first run");
    std::string firstError = Logger::GetLine(1);
    Logger::ResetForTesting();  // a new run
    Logger::Log("second run");
    Logger::LogError("second run");
    EXPECT_EQ(FileLines(dir / "debug0.log"), std::vector<std::string>{Logger::GetLine(0)});
    EXPECT_EQ(FileLines(dir / "error0.log"),
              (std::vector<std::string>{firstError, Logger::GetLine(1)}));
}

TEST_F(LoggerTest, FileErrorsReachTheCallerAfterTheLineIsKept) {
    engine::Application::SetPersistentDataPath((dir / "missing" / "dir").string());
    EXPECT_THROW(Logger::Log("kept anyway"), engine::IOError);
    EXPECT_FALSE(Logger::CleanDebugLog()) << "a failed emptying is tried again next time";
    EXPECT_THROW(Logger::LogWarning("w"), engine::IOError);
    EXPECT_THROW(Logger::LogError("e"), engine::IOError);
    EXPECT_EQ(Logger::LineCount(), 3);
    try {
        Logger::LogError("again");
        ADD_FAILURE() << "no error";
    } catch (const engine::IOError& e) {
        EXPECT_NE(std::string(e.what()).find("error0.log"), std::string::npos) << e.what();
    }
    engine::Application::SetPersistentDataPath(persistent.string());
    Logger::Log("works again");
    EXPECT_TRUE(Logger::CleanDebugLog());
}

TEST_F(LoggerTest, LogErrorRefreshesTheInstalledConsoleOnly) {
    int refreshes = 0;
    int linesSeen = 0;
    Logger::SetErrorRefreshHook([&] {
        ++refreshes;
        linesSeen = Logger::LineCount();
        Logger::LogError("from inside the refresh");  // must not refresh again
    });
    Logger::Log("d");
    Logger::LogWarning("w");
    EXPECT_EQ(refreshes, 0);
    Logger::LogError("e");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(linesSeen, 3) << "the refresh sees the new line";
    EXPECT_EQ(Logger::LineCount(), 4);
    Logger::SetErrorRefreshHook(nullptr);
    Logger::LogError("no console");
    EXPECT_EQ(refreshes, 1);
}

}  // namespace
