// UG_DownLoadManager: the shell's queue of web requests for whole files.
//
// Every read of a shipped file and every download of the update flow goes through
// `RequestUWRFile(url, callback, savePath)`. Requests for one address are merged into one
// task, at most `DownloadMax` tasks run at once, a body is kept in memory (no save path) or
// streamed into the save path with resume (a HEAD for the size, then a ranged GET), progress
// is reported as UG_DownloadProgressEvent, and every requester is called back once when the
// task ends. The boot controller pumps `Update()` once per frame; the engine's web requests
// (engine::WebRequest) do the transfers.
//
// Threads: frame thread only, like the web requests it polls.
//
// Ownership: the manager owns its tasks and their requests. A callback receives the
// finished request (or none when the request could not be started) for the length of the
// call; the manager releases it afterwards, so callbacks copy what they keep. A task is
// taken off the queue, and its place freed, before its callbacks run, so a callback may
// request the same address again (a retry), request others, clear the queue, or pump the
// manager (`Update`) itself; every `Update` walks a snapshot of its own.
//
// Progress events: channel 2 every frame while a task's body arrives (a fraction 0..1); the
// final 1 on success goes to channel 2 for a task without save path and to channel 1 for a
// task with one.
//
// Endings chosen for the cases the task flow leaves open (each calls every callback exactly
// once and frees the task's place):
// - The target file already holds the announced `Content-Length` (more than 0 bytes):
//   nothing is fetched; the task succeeds at once (final progress 1 on channel 1, callbacks
//   get the HEAD request and true). A caller that finds such a file wrong (its MD5) deletes
//   it and asks again: the file is then fetched whole. A target longer than announced
//   cannot be a part of the remote file: it is emptied and the whole file is fetched again.
// - The HEAD answer has no usable `Content-Length` (absent, not a decimal number, too large):
//   the target is emptied and the file is fetched whole without a range; only a transfer
//   that libcurl saw complete counts as success, and one that grows past
//   `MaxUnknownLengthBytes` fails.
// - Starting a request fails: the error is logged, the task leaves the queue (so a later
//   request for the address makes a new task) and its callbacks get false.
//
// A HEAD answer that is not a 2xx (a 3xx left without a Location, say) fails the task. An
// announced length of 0 is not taken on trust: the GET must confirm it with an empty body.
//
// Resuming. A partial target is resumed only when the server shows it is the same file:
// beside the partial file the manager keeps a record of the file's validator (its strong
// ETag, else its Last-Modified date) and length (update::ResumeRecord, "<target>.resume",
// docs/download_resume.md), and the ranged GET carries the validator as If-Range. A partial
// file without a record, or whose record does not match what the HEAD shows, is fetched
// again from the start, as is one whose server answers the If-Range with a 200 (the file
// changed). The record is written before the first bytes of a download that may stay
// partial and removed when the file is complete.
//
// Streaming checks: whatever arrived is written every frame. A write error (a full disk, a
// directory that cannot be created, a target that is not a regular file, a target another
// running task is writing, under whatever name) fails that task alone with a clear error
// text and touches no other file. A ranged answer must be a 206 whose `Content-Range`
// starts where the file ends and, when it states one, has the announced total, and whose
// ETag, when it has a strong one, is the one asked for; a 200 sends the whole file, which is
// then written from the start; any other status fails the task. A response that fails these
// checks, or sends more than announced, is rejected, and the file is cut back to where that
// response began, so none of its bytes are taken for a part of the file. A download counts
// as complete only when the file holds exactly the announced length: a server that drops
// the connection, or whose bodies are shorter than announced, fails the task (the bytes it
// sent stay and are resumed next time, if the validator allows).
//
// In memory, only a 200 delivers a body (a local file, which has no status, too); any other
// status of a finished request fails the task. The web layer caps a body kept in memory
// (engine::WebRequestSettings::maxBodyBytes).
//
// Time limits: a request that a time limit of the web layer stops (the idle check, the
// overall limit, the minimum average rate; engine::WebRequestSettings) ends the task with
// `DownStatus::TIMEOUT` (the warning "Download File {0} TIMEOUT ", callbacks get false), which
// frees its place for the tasks waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/File.h"
#include "engine/web/WebRequest.h"
#include "events/UG_Singleton.h"
#include "update/ResumeRecord.h"

class UG_DownLoadManager : public UG_Singleton<UG_DownLoadManager> {
public:
    enum class DownStatus : std::int32_t { None = 0, DONE = 1, TIMEOUT = 2, ERROR = 3 };
    enum class DownloadType : std::int32_t { None = 0, Head = 1, Content = 2 };

    // Called once per requester when its task ends. `request` is the finished request, or
    // null when it could not be started; `isDone` is true only for a completed request
    // without HTTP or network error (and, when streamed, a complete file).
    using DownloadCompleteCallback = std::function<void(engine::WebRequest* request, bool isDone)>;

    // The target file of a streamed download: opened for writing without losing its bytes,
    // written at explicit offsets. Error texts name the file and the system's reason.
    class TargetFile {
    public:
        TargetFile() = default;
        ~TargetFile() { Close(); }
        TargetFile(const TargetFile&) = delete;
        TargetFile& operator=(const TargetFile&) = delete;

        // Opens `path` for writing, creating it when missing; refuses anything but a
        // regular file. False with `error` set on failure.
        bool Open(const std::string& path, std::string& error);
        bool IsOpen() const { return static_cast<bool>(m_fd); }
        const std::string& Path() const { return m_path; }
        // Whether both are open on one file, however its path was spelled.
        bool IsSameFile(const TargetFile& other) const;
        // Current length in bytes, or -1 when it cannot be read.
        std::int64_t Length() const;
        bool Truncate(std::int64_t length, std::string& error);
        bool WriteAt(std::int64_t offset, const std::uint8_t* data, std::size_t size,
                     std::string& error);
        // Closes the file; false with `error` when the system reported a failure.
        bool Close(std::string& error);
        void Close();

    private:
        engine::UniqueFd m_fd;
        std::string m_path;
        std::uint64_t m_device = 0;
        std::uint64_t m_inode = 0;
    };

    // One address being fetched, waiting or running.
    class DownloadTask {
    public:
        DownStatus downStatus = DownStatus::None;
        DownloadType downloadType = DownloadType::None;
        // Everyone waiting for this address, in request order.
        std::vector<DownloadCompleteCallback> onComplete;
        // The request in flight, or none.
        std::shared_ptr<engine::WebRequest> innerRequest;
        // The address, every '\' replaced by '/'.
        std::string curURL;
        // Started and not yet ended.
        bool isLoad = false;
        // Target file; empty for a body kept in memory.
        std::string savePath;
        float progress = 0.0f;
        // Size of the remote file (the HEAD's Content-Length).
        std::int64_t totalLength = 0;
        // Bytes present in the target file.
        std::int64_t currLength = 0;
        // The open target file while streaming.
        TargetFile fs;
        // Bytes of the current response body already written to the file (64-bit, so that
        // bodies beyond 2 GiB are counted right).
        std::int64_t index = 0;

        // Clears the callbacks, releases the request, closes the file and empties every
        // field.
        void Release();

    private:
        friend class UG_DownLoadManager;
        bool m_listed = false;              // in the manager's map
        bool m_holdsPlace = false;          // counted in currCount
        bool m_lengthKnown = true;          // false: fetched whole, without a usable length
        std::int64_t m_rangeStart = 0;      // file offset the body of the GET starts at
        bool m_bodyChecked = false;         // the GET's status and Content-Range were checked
        bool m_discardBody = false;         // the GET's body is an error page, not file data
        std::vector<std::uint8_t> m_chunk;  // reused buffer for the bytes of one frame
        // What describes the bytes being written (from the HEAD, then from the GET), and
        // whether its record still has to be written before bytes that may stay partial.
        std::optional<update::ResumeRecord> m_validator;
        bool m_recordPending = false;
    };

    // Sets DownloadMax from the configured MaxDownloadCount (5 when 0 or less).
    UG_DownLoadManager();

    // Queues a request for `url` (see the header comment). When a task for the address
    // exists, `callback` joins it whatever `savePath` says. A new task starts at once when
    // a place is free. An empty callback is kept and never called.
    void RequestUWRFile(const std::string& url, DownloadCompleteCallback callback,
                        const std::string& savePath = "");

    // Advances the tasks; called once per frame. Tasks are visited from the newest to the
    // oldest: running ones are advanced first, then waiting ones take the places that are
    // free, the most recently requested first.
    void Update();

    // Background mode: DownloadMax = BackGroundDownloadCount; otherwise MaxDownloadCount (5
    // when 0 or less). The next RequestUWRFile applies its own rule again.
    void IsBackGround(bool isBackGround);

    // Releases every task without calling back, empties the queue, currCount = 0.
    void ClearAllDoanload();

    // The task for `url` (either slash), or null.
    DownloadTask* GetDownloadTask(const std::string& url);
    // Download progress of the task's request in flight, else 0.
    float GetDownLoadProgress(const std::string& url);
    // Releases the task of `url` without calling back; a started task frees its place (log
    // "currCount:{0}"). Answers whether a task was removed.
    bool RemoveDownLoadTask(const std::string& url);
    // The same as RemoveDownLoadTask.
    bool StopDownLoadTask(const std::string& url);

    // Tasks in the queue, waiting or running.
    std::size_t TaskCount() const { return m_order.size(); }

    // What one streamed download gathers in memory between two frames (the web request's
    // buffer limit; libcurl may add one read of its own buffer): the transfer waits for the
    // next frame's write when that much has arrived. It bounds the memory and the time of a
    // frame's write (about 0.2 ms for 256 KiB) and, at 60 frames per second, the speed of one
    // streamed download to roughly 15 to 22 MiB/s.
    static constexpr std::size_t STREAM_BUFFER_BYTES = 256 * 1024;

    // A streamed download whose length the server did not announce fails once it has
    // written this many bytes (its bytes are then cut away).
    std::int64_t MaxUnknownLengthBytes = std::int64_t{2} << 30;

    // Tasks allowed to run at once.
    std::int32_t DownloadMax = 5;
    // Tasks started and not yet ended.
    std::int32_t currCount = 0;

private:
    using TaskPtr = std::shared_ptr<DownloadTask>;

    void BeginLoad(const TaskPtr& task);
    void UpdateLoad(const TaskPtr& task);
    void AdvanceHead(const TaskPtr& task);
    void AdvanceContent(const TaskPtr& task);
    void StartBody(const TaskPtr& task, bool ranged, bool resume);
    bool PrepareTarget(DownloadTask& task, std::string& error);
    // Whether the partial target may be resumed from `validator` (what the HEAD shows).
    bool MayResume(const DownloadTask& task, const std::optional<update::ResumeRecord>& validator);
    bool WriteReceived(DownloadTask& task, engine::WebRequest& request, std::string& error);
    bool CheckBody(DownloadTask& task, engine::WebRequest& request, std::string& error);
    // Before bytes that may stay partial: writes the task's resume record, or removes a
    // stale one when there is no validator.
    void KeepResumeRecord(DownloadTask& task);
    // Rejects the current response: cuts the target back to where the response began and
    // fails the request with `error`.
    void Reject(DownloadTask& task, engine::WebRequest& request, const std::string& error);
    void OnLoadComplete(const TaskPtr& task, DownStatus status);
    // Takes the task off the queue, calls its callbacks with `isDone`, then releases it.
    void EndTask(const TaskPtr& task, bool isDone);
    // Takes the task off the queue; frees its place when it held one.
    void Unlist(DownloadTask& task);
    void Trigger(const DownloadTask& task, float progress, std::int32_t channel);

    // address -> task, and the tasks in insertion order.
    std::unordered_map<std::string, std::list<TaskPtr>::iterator> downloads;
    std::list<TaskPtr> m_order;
    std::vector<TaskPtr> m_snapshot;  // reused by Update
};
