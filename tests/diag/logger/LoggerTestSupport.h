// The Logger tests' fixture: every test starts a fresh "run" (Logger reset) on a
// platform it chooses, with the persistent data directory and the data directory in a
// temporary directory of its own, and captures the engine log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace diag::test {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "brannic-logger-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        m_platform = engine::Application::Platform();
        m_persistent = engine::Application::PersistentDataPath();
        m_data = engine::Application::DataPath();
        persistent = dir / "persistent";
        std::filesystem::create_directories(persistent);
        engine::Application::SetPersistentDataPath(persistent.string());
        engine::Application::SetDataPath((dir / "Game_Data").string());
        UsePlatform(engine::RuntimePlatform::Android);
        VexelCore::Logger::ResetForTesting();
        capture = std::make_unique<engine::ScopedLogCapture>();
    }
    void TearDown() override {
        capture.reset();
        VexelCore::Logger::ResetForTesting();
        engine::Application::SetPlatform(m_platform);
        engine::Application::SetPersistentDataPath(m_persistent);
        engine::Application::SetDataPath(m_data);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    static void UsePlatform(engine::RuntimePlatform platform) {
        engine::Application::SetPlatform(platform);
    }

    // The file's bytes; empty when it does not exist.
    static std::string ReadFile(const std::filesystem::path& path) {
        std::string text;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(file);
        }
        return text;
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The file's lines (each ended by "\n"); a last piece without "\n" is kept too.
    static std::vector<std::string> FileLines(const std::filesystem::path& path) {
        std::vector<std::string> lines;
        std::string text = ReadFile(path);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                lines.push_back(text.substr(start) + "<no line feed>");
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::filesystem::path dir;
    std::filesystem::path persistent;
    std::unique_ptr<engine::ScopedLogCapture> capture;

private:
    engine::RuntimePlatform m_platform = engine::RuntimePlatform::LinuxPlayer;
    std::string m_persistent;
    std::string m_data;
};

// Whether `s` is "HH:MM:SS mmm": hour 00-23, minute and second 00-59, three digits of
// milliseconds.
inline bool IsTimeText(std::string_view s) {
    auto digits = [&](std::size_t at, std::size_t count, int max) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return false;
            }
            value = value * 10 + (s[i] - '0');
        }
        return value <= max;
    };
    return s.size() == 12 && digits(0, 2, 23) && s[2] == ':' && digits(3, 2, 59) && s[5] == ':' &&
           digits(6, 2, 59) && s[8] == ' ' && digits(9, 3, 999);
}

// Whether `line` is "[" + time + "][" + level + "] " + message.
inline bool IsLogLine(std::string_view line, std::string_view level, std::string_view message) {
    std::string tail = "][" + std::string(level) + "] " + std::string(message);
    return line.size() == 1 + 12 + tail.size() && line[0] == '[' &&
           IsTimeText(line.substr(1, 12)) && line.substr(13) == tail;
}

}  // namespace diag::test
