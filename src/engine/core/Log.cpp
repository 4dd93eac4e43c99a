#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace engine {

namespace {

struct LogState {
    Mutex mutex;  // held while a line goes to the sinks, so sinks get one line at a time
    std::vector<std::shared_ptr<ILogSink>> sinks GUARDED_BY(mutex);
    bool echo GUARDED_BY(mutex) = false;
};

LogState& State() {
    static LogState* state = new LogState();  // lives until exit, usable from late destructors
    return *state;
}

}  // namespace

const char* Log::LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

void Log::Write(LogLevel level, std::string_view message) {
    LogState& state = State();
    MutexLock lock(state.mutex);
    for (const auto& sink : state.sinks) {
        sink->Write(level, message);
    }
    if (state.sinks.empty() || state.echo) {
        std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(message.size()),
                     message.data());
    }
}

void Log::AddSink(std::shared_ptr<ILogSink> sink) {
    LogState& state = State();
    MutexLock lock(state.mutex);
    state.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<ILogSink>& sink) {
    LogState& state = State();
    MutexLock lock(state.mutex);
    state.sinks.erase(std::remove(state.sinks.begin(), state.sinks.end(), sink), state.sinks.end());
}

void Log::SetEchoToStderr(bool echo) {
    LogState& state = State();
    MutexLock lock(state.mutex);
    state.echo = echo;
}

void MemoryLogSink::Write(LogLevel level, std::string_view message) {
    MutexLock lock(m_mutex);
    m_lines.push_back({level, std::string(message)});
}

std::vector<MemoryLogSink::Line> MemoryLogSink::Lines() const {
    MutexLock lock(m_mutex);
    return m_lines;
}

int MemoryLogSink::Count(LogLevel level, std::string_view text) const {
    MutexLock lock(m_mutex);
    return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.level == level && line.text == text;
    }));
}

bool MemoryLogSink::Contains(std::string_view fragment) const {
    MutexLock lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const Line& line) {
        return line.text.find(fragment) != std::string::npos;
    });
}

void MemoryLogSink::Clear() {
    MutexLock lock(m_mutex);
    m_lines.clear();
}

ScopedLogCapture::ScopedLogCapture() : m_sink(std::make_shared<MemoryLogSink>()) {
    Log::AddSink(m_sink);
}

ScopedLogCapture::~ScopedLogCapture() {
    Log::RemoveSink(m_sink);
}

}  // namespace engine
