// Shared helpers for the download manager tests (unit tests on local files, integration
// tests against nginx): a fixture that gives every test a fresh manager, event bus and
// temporary directory, records callbacks and progress events, and steps frames until a
// condition holds.
#pragma once

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "events/UG_Events.h"
#include "update/DownloadLimits.h"
#include "update/UG_DownLoadManager.h"

namespace brannic::test {

inline std::string ReadFile(const std::string& path) {
    return testsupport::ReadText(path);
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
    testsupport::WriteText(path, bytes);
}

class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("brannic-download") {}
};

// The record the manager keeps beside a partial target (docs/download_resume.md): the
// partial bytes of `target` belong to a file of `length` bytes whose strong entity tag is
// `etag` (quotes included), or, when `etag` is not quoted, whose Last-Modified date it is.
inline void WriteResumeRecord(const std::string& target, std::int64_t length,
                              const std::string& validator) {
    const bool isTag = !validator.empty() && validator.front() == '"';
    WriteFile(target + ".resume", "brannic-resume 1\nlength " + std::to_string(length) + "\n" +
                                      (isTag ? "etag " : "last-modified ") + validator + "\n");
}

// `size` bytes that differ from position to position, so that a misplaced range shows.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
}

struct CallbackRecord {
    std::string tag;
    bool isDone = false;
    bool hadRequest = false;
    long responseCode = 0;
    std::string error;
    std::string body;
    engine::WebRequest::Method method = engine::WebRequest::Method::Get;
};

struct ProgressRecord {
    std::string url;
    float progress = 0.0f;
    std::int32_t channel = 0;
};

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Engine::Reset();
        UG_EventPool::InitPool();
        UG_EventManager::ResetInstance();
        update::DownloadLimits::ResetSource();
        UG_DownLoadManager::ResetInstance();
        for (std::int32_t channel : {1, 2}) {
            UG_EventManager::Instance().AddListener(
                UG_EventManager::EventDelegate<UG_DownloadProgressEvent>::Make(
                    this, &m_progress,
                    [this, channel](const UG_DownloadProgressEvent& e) {
                        m_progress.push_back({e.Url(), e.Progress(), channel});
                        if (onProgress) {
                            onProgress(e, channel);
                        }
                    }),
                channel);
        }
    }

    void TearDown() override {
        UG_DownLoadManager::Instance().ClearAllDoanload();
        UG_DownLoadManager::ResetInstance();
        UG_EventManager::ResetInstance();
        update::DownloadLimits::ResetSource();
        // Finish whatever the web layer still runs, so no transfer outlives the test.
        for (int i = 0; i < 1000 && engine::WebRequest::RunningCount() > 0; ++i) {
            engine::WebRequest::WaitForActivity(50);
            engine::Engine::Step(1.0f / 60.0f);
        }
        engine::Engine::Reset();
    }

    static UG_DownLoadManager& Manager() { return UG_DownLoadManager::Instance(); }

    static void SetLimits(int maxDownloadCount, int backGroundDownloadCount = 0) {
        update::DownloadLimits::SetSource(
            [maxDownloadCount] { return maxDownloadCount; },
            [backGroundDownloadCount] { return backGroundDownloadCount; });
    }

    // A callback that records its call under `tag`.
    UG_DownLoadManager::DownloadCompleteCallback Record(std::string tag) {
        return [this, tag](engine::WebRequest* request, bool isDone) {
            CallbackRecord record;
            record.tag = tag;
            record.isDone = isDone;
            record.hadRequest = request != nullptr;
            if (request != nullptr) {
                record.responseCode = request->ResponseCode();
                record.error = request->Error();
                record.body = request->Text();
                record.method = request->GetMethod();
            }
            m_calls.push_back(std::move(record));
        };
    }

    // One frame: the web hook runs inside Step, then the manager, as the boot controller
    // does it.
    static void Frame() {
        engine::Engine::Step(1.0f / 60.0f);
        Manager().Update();
    }

    // Steps frames until `done` holds, at most `maxFrames`; between frames it blocks on the
    // transfers' sockets instead of spinning. Answers whether `done` held.
    static bool StepUntil(const std::function<bool()>& done, int maxFrames = 600) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) {
                return true;
            }
            engine::WebRequest::WaitForActivity(100);
            Frame();
        }
        return done();
    }

    bool StepUntilCalls(std::size_t count, int maxFrames = 600) {
        return StepUntil([&] { return m_calls.size() >= count; }, maxFrames);
    }

    std::vector<std::string> CallOrder() const {
        std::vector<std::string> order;
        for (const auto& call : m_calls) {
            order.push_back(call.tag);
        }
        return order;
    }

    // The lines of the log that start with `prefix`, in order.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) {
        std::vector<std::string> lines;
        for (const auto& line : m_log.Sink().Lines()) {
            if (line.text.rfind(prefix, 0) == 0) {
                lines.push_back(line.text);
            }
        }
        return lines;
    }

    TempDir m_dir;
    engine::ScopedLogCapture m_log;
    std::vector<CallbackRecord> m_calls;
    std::vector<ProgressRecord> m_progress;
    std::function<void(const UG_DownloadProgressEvent&, std::int32_t)> onProgress;
};

}  // namespace brannic::test
