#include "diag/Logger.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Mutex.h"

namespace VexelCore {

namespace {

constexpr std::string_view DEBUG_PREFIX = "][DEBUG] ";
constexpr std::string_view WARNING_PREFIX = "][WARNING] ";
constexpr std::string_view ERROR_PREFIX = "][ERROR] ";

// The mutex also guards the log files: a line is kept and appended to its file as one
// step (the *Locked functions below run with it held).
struct LoggerState {
    engine::Mutex mutex;
    std::deque<std::string> lines GUARDED_BY(mutex);
    int lineLimit GUARDED_BY(mutex) = Logger::DEFAULT_LINE_LIMIT;
    bool limitFlag GUARDED_BY(mutex) = true;
    bool cleanDebugLog GUARDED_BY(mutex) = false;
    bool cleanWarningLog GUARDED_BY(mutex) = false;
    std::function<void()> refreshHook GUARDED_BY(mutex);
    std::thread::id refreshThread GUARDED_BY(mutex);
};

// Lives for the whole process, so late log calls during shutdown still find it.
LoggerState& S() {
    static auto* state = new LoggerState();
    return *state;
}

// Set while this thread runs the refresh hook, so a log call inside it does not refresh
// again.
thread_local bool t_refreshing = false;

std::string BuildLine(std::string_view prefix, std::string_view msg) {
    std::string line = "[" + Logger::TimeString();
    line.append(prefix);
    line.append(msg);
    return line;
}

void KeepLocked(LoggerState& s, std::string line) REQUIRES(s.mutex) {
    s.lines.push_back(std::move(line));
    while (s.limitFlag && s.lines.size() > static_cast<std::size_t>(s.lineLimit)) {
        s.lines.pop_front();
    }
}

// Writes `data` to the log file at `path`, appending or replacing its content; every
// failure raises IOError.
void WriteFile(const std::string& path, bool append, std::string_view data) {
    const std::string name = "log file '" + path + "'";
    engine::UniqueFd fd =
        engine::OpenFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
    engine::WriteFully(fd.Get(), data.data(), data.size(), name);
    fd.CloseChecked(name);
}

// `s` names the lock held while the file is written.
void EmptyFileLocked([[maybe_unused]] LoggerState& s, std::string_view strLevel) REQUIRES(s.mutex) {
    WriteFile(Logger::GetPathFileName(strLevel), false, {});
}

void PersistentLogLocked([[maybe_unused]] LoggerState& s, std::string_view strLevel,
                         std::string_view msg) REQUIRES(s.mutex) {
    if (!Logger::IsWindows() && strLevel != "error") {
        return;
    }
    std::string entry(msg);
    entry.push_back('\n');
    WriteFile(Logger::GetPathFileName(strLevel), true, entry);
}

void CheckLevelWord(std::string_view strLevel) {
    bool plain = !strLevel.empty();
    for (char c : strLevel) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_');
    }
    if (!plain) {
        throw engine::ArgumentError("the level '" + std::string(strLevel) +
                                    "' is not a plain word (Parameter 'strLevel')");
    }
}

// The parent directory of `path`, with every backslash turned into "/".
std::string ParentDirectory(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") {
        throw engine::IOError("the data directory '" + path + "' has no parent directory");
    }
    return path.substr(0, slash);
}

// Runs the console refresh when this thread installed it and is not already in it.
void Refresh() {
    std::function<void()> hook;
    {
        LoggerState& s = S();
        engine::MutexLock lock(s.mutex);
        if (!s.refreshHook || s.refreshThread != std::this_thread::get_id()) {
            return;
        }
        hook = s.refreshHook;
    }
    if (t_refreshing) {
        return;
    }
    t_refreshing = true;
    struct Reset {
        ~Reset() { t_refreshing = false; }
    } reset;
    hook();
}

}  // namespace

void Logger::Log(std::string_view msg) {
    std::string line = BuildLine(DEBUG_PREFIX, msg);
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    KeepLocked(s, line);
    if (!s.cleanDebugLog) {
        EmptyFileLocked(s, "debug");
        s.cleanDebugLog = true;
    }
    PersistentLogLocked(s, "debug", line);
}

void Logger::LogWarning(std::string_view msg) {
    std::string line = BuildLine(WARNING_PREFIX, msg);
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    KeepLocked(s, line);
    if (!s.cleanWarningLog) {
        EmptyFileLocked(s, "warning");
        s.cleanWarningLog = true;
    }
    PersistentLogLocked(s, "warning", line);
}

void Logger::LogError(std::string_view msg) {
    std::string line = BuildLine(ERROR_PREFIX, msg);
    engine::Log::Info(line);
    {
        LoggerState& s = S();
        engine::MutexLock lock(s.mutex);
        KeepLocked(s, line);
        PersistentLogLocked(s, "error", line);
    }
    Refresh();
}

int Logger::LineCount() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return static_cast<int>(s.lines.size());
}

std::string Logger::GetLine(int index) {
    if (index < 0) {
        throw engine::ArgumentError("index must not be negative, got " + std::to_string(index) +
                                    " (Parameter 'index')");
    }
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    auto i = static_cast<std::size_t>(index);
    return i < s.lines.size() ? s.lines[i] : std::string();
}

std::string Logger::TimeString() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto seconds = floor<std::chrono::seconds>(now);
    auto millis = duration_cast<milliseconds>(now - seconds).count();
    std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:02}:{:02}:{:02} {:03}", local.tm_hour, local.tm_min, local.tm_sec,
                       millis);
}

void Logger::MemoryLog(std::string_view /*strLevel*/, std::string_view msg) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    KeepLocked(s, std::string(msg));
}

void Logger::PersistentLog(std::string_view strLevel, std::string_view msg) {
    CheckLevelWord(strLevel);
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    PersistentLogLocked(s, strLevel, msg);
}

bool Logger::IsWindows() {
    auto platform = engine::Application::Platform();
    return platform == engine::RuntimePlatform::WindowsPlayer ||
           platform == engine::RuntimePlatform::WindowsEditor;
}

std::string Logger::GetPathFileName(std::string_view strLevel) {
    CheckLevelWord(strLevel);
    std::string directory = IsWindows() ? ParentDirectory(engine::Application::DataPath())
                                        : engine::Application::PersistentDataPath();
    return directory + "/" + std::string(strLevel) + "0.log";
}

std::vector<std::string> Logger::Lines() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return {s.lines.begin(), s.lines.end()};
}

void Logger::SetLines(std::vector<std::string> lines) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.lines.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

int Logger::LineLimit() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return s.lineLimit;
}

void Logger::SetLineLimit(int lineLimit) {
    if (lineLimit < 0) {
        throw engine::ArgumentError("lineLimit must not be negative, got " +
                                    std::to_string(lineLimit) + " (Parameter 'lineLimit')");
    }
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.lineLimit = lineLimit;
}

bool Logger::LimitFlag() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return s.limitFlag;
}

void Logger::SetLimitFlag(bool limitFlag) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.limitFlag = limitFlag;
}

bool Logger::CleanDebugLog() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return s.cleanDebugLog;
}

void Logger::SetCleanDebugLog(bool cleanDebugLog) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.cleanDebugLog = cleanDebugLog;
}

bool Logger::CleanWarningLog() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    return s.cleanWarningLog;
}

void Logger::SetCleanWarningLog(bool cleanWarningLog) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.cleanWarningLog = cleanWarningLog;
}

void Logger::SetErrorRefreshHook(std::function<void()> hook) {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.refreshHook = std::move(hook);
    s.refreshThread = std::this_thread::get_id();
}

void Logger::ResetForTesting() {
    LoggerState& s = S();
    engine::MutexLock lock(s.mutex);
    s.lines.clear();
    s.lineLimit = DEFAULT_LINE_LIMIT;
    s.limitFlag = true;
    s.cleanDebugLog = false;
    s.cleanWarningLog = false;
    s.refreshHook = nullptr;
    s.refreshThread = std::thread::id();
}

}  // namespace VexelCore
