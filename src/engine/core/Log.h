// The engine log: information, warning and error lines.
//
// Any thread may write. Lines go to every installed sink in the order written; with no
// sink installed they go to standard error. Messages with numbered placeholders
// ("{0}", "{1}") are formatted with fmt's positional arguments.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Mutex.h"

namespace engine {

enum class LogLevel { Info, Warning, Error };

// Receives engine log lines. Write may be called from any thread, one call at a time.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void Write(LogLevel level, std::string_view message) = 0;
};

class Log {
public:
    static void Info(std::string_view message) { Write(LogLevel::Info, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }

    template <typename... Args>
    static void InfoFormat(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void WarningFormat(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void ErrorFormat(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

    static void Write(LogLevel level, std::string_view message);

    // Sinks are shared: the log keeps them alive until removed.
    static void AddSink(std::shared_ptr<ILogSink> sink);
    static void RemoveSink(const std::shared_ptr<ILogSink>& sink);

    // Whether lines also go to standard error while sinks are installed (default:
    // only when no sink is installed).
    static void SetEchoToStderr(bool echo);

    static const char* LevelName(LogLevel level);
};

// A sink that keeps every line; for tests and for callers that inspect the log.
class MemoryLogSink : public ILogSink {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    void Write(LogLevel level, std::string_view message) override;
    std::vector<Line> Lines() const;
    // Number of lines at `level` whose text equals `text`.
    int Count(LogLevel level, std::string_view text) const;
    bool Contains(std::string_view fragment) const;
    void Clear();

private:
    mutable Mutex m_mutex;
    std::vector<Line> m_lines GUARDED_BY(m_mutex);
};

// Installs a MemoryLogSink for the lifetime of this object (tests).
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
    MemoryLogSink& Sink() { return *m_sink; }

private:
    std::shared_ptr<MemoryLogSink> m_sink;
};

}  // namespace engine
