// FileTransfer: the asynchronous download of one address into a file, with progress and
// completion handlers: the platform facility behind the downloader's "thread" mode
// (VexelCore::Downloader).
//
// Create() gives the platform's transfer: libcurl's easy interface on a background job of
// its own (engine::BackgroundJob), with the web layer's time limits (connect time-out, the
// idle check) and redirects, so a server that stalls or goes away ends the transfer with
// an error instead of leaving it waiting. Addresses are http://, https:// and file://; an
// absolute file-system path is the local file of that name. The target file is created (or emptied)
// when the transfer starts and written as the body arrives; there is no resume.
//
// Threads. SetHandlers and Start are called once, in that order, by whoever sets the
// transfer up (the downloader's setup worker); Cancel may be called from any thread. The
// handlers run on the transfer's own thread. The progress handler runs as bytes arrive,
// the completion handler exactly once at the end, unless the transfer was cancelled:
// once Cancel has returned no handler runs any more (a handler that is running when Cancel
// is called finishes first). The job holds only its own state, so it may outlive the
// object that created it and end on its own.
//
// Outcome: success means the whole body was written and closed without error. Every
// failure carries a non-empty text: the HTTP status for an answer of 400 or more, libcurl's
// description for a network error or a body shorter than announced, the file layer's for a
// target that cannot be written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace update {

class FileTransfer {
public:
    struct Progress {
        std::int64_t received = 0;  // body bytes so far
        std::int64_t expected = 0;  // announced length, 0 while unknown
        std::int32_t percent = 0;   // 0..100, computed in 64 bits
    };
    using ProgressHandler = std::function<void(const Progress&)>;
    // `ok` true for success (`error` empty), false with a non-empty `error`.
    using CompletionHandler = std::function<void(bool ok, const std::string& error)>;
    using Factory = std::function<std::unique_ptr<FileTransfer>()>;

    virtual ~FileTransfer() = default;

    virtual void SetHandlers(ProgressHandler progress, CompletionHandler completion) = 0;
    // Starts downloading `url` into `path` and returns at once.
    virtual void Start(const std::string& url, const std::string& path) = 0;
    // Stops the transfer; no handler runs after it returned.
    virtual void Cancel() = 0;

    // The transfer of the platform, or of the factory a test installed.
    static std::unique_ptr<FileTransfer> Create();
    // Installs a factory for Create (an empty one restores the platform's). Frame thread,
    // before transfers are made.
    static void SetFactory(Factory factory);

    // The percentage of `received` of `expected` (0 when `expected` is not above 0),
    // clamped to 0..100, without overflow for any 64-bit counts.
    static std::int32_t Percent(std::int64_t received, std::int64_t expected);
};

}  // namespace update
