#include "update/UG_DownLoadManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "events/UG_EventManager.h"
#include "events/UG_Events.h"
#include "update/DownloadLimits.h"

using engine::Log;
using engine::WebRequest;

namespace {

constexpr std::int32_t DEFAULT_DOWNLOAD_MAX = 5;
constexpr std::int32_t CHANNEL_INSTALLER = 1;
constexpr std::int32_t CHANNEL_UPDATE = 2;

std::int32_t ConfiguredMax() {
    const int configured = update::DownloadLimits::MaxDownloadCount();
    return configured > 0 ? configured : DEFAULT_DOWNLOAD_MAX;
}

std::string Normalize(std::string url) {
    std::replace(url.begin(), url.end(), '\\', '/');
    return url;
}

// A decimal count of bytes, nothing else around it.
std::optional<std::int64_t> ParseCount(std::string_view text) {
    text = engine::TrimAsciiWhitespace(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> total;  // absent for "*"
};

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*".
std::optional<ContentRange> ParseContentRange(std::string_view text) {
    text = engine::TrimAsciiWhitespace(text);
    if (text.substr(0, 6) != "bytes ") {
        return std::nullopt;
    }
    text.remove_prefix(6);
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    ContentRange range;
    const auto first = ParseCount(text.substr(0, dash));
    const auto last = ParseCount(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) {
        return std::nullopt;
    }
    range.first = *first;
    range.last = *last;
    const std::string_view total = engine::TrimAsciiWhitespace(text.substr(slash + 1));
    if (total != "*") {
        range.total = ParseCount(total);
        if (!range.total) {
            return std::nullopt;
        }
    }
    return range;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return {};
    }
    return path.substr(0, slash);
}

}  // namespace

// --- TargetFile ---

bool UG_DownLoadManager::TargetFile::Open(const std::string& path, std::string& error) {
    Close();
    try {
        m_fd = engine::OpenRegularFile(path, O_WRONLY | O_CREAT, 0644);
    } catch (const engine::IOError& failure) {
        error = failure.what();
        return false;
    }
    struct stat info {};
    if (::fstat(m_fd.Get(), &info) != 0) {
        error = engine::PosixError("cannot read " + path, errno).what();
        m_fd.Reset();
        return false;
    }
    m_device = static_cast<std::uint64_t>(info.st_dev);
    m_inode = static_cast<std::uint64_t>(info.st_ino);
    m_path = path;
    return true;
}

bool UG_DownLoadManager::TargetFile::IsSameFile(const TargetFile& other) const {
    return IsOpen() && other.IsOpen() && m_device == other.m_device && m_inode == other.m_inode;
}

std::int64_t UG_DownLoadManager::TargetFile::Length() const {
    struct stat info {};
    if (!m_fd || ::fstat(m_fd.Get(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool UG_DownLoadManager::TargetFile::Truncate(std::int64_t length, std::string& error) {
    if (::ftruncate(m_fd.Get(), static_cast<off_t>(length)) != 0) {
        error = engine::PosixError("cannot truncate " + m_path, errno).what();
        return false;
    }
    return true;
}

bool UG_DownLoadManager::TargetFile::WriteAt(std::int64_t offset, const std::uint8_t* data,
                                             std::size_t size, std::string& error) {
    try {
        engine::WriteFullyAt(m_fd.Get(), data, size, offset, m_path);
    } catch (const engine::IOError& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

bool UG_DownLoadManager::TargetFile::Close(std::string& error) {
    try {
        m_fd.CloseChecked(m_path);
    } catch (const engine::IOError& failure) {
        error = failure.what();
        return false;
    }
    return true;
}

void UG_DownLoadManager::TargetFile::Close() {
    std::string ignored;
    Close(ignored);
}

// --- DownloadTask ---

void UG_DownLoadManager::DownloadTask::Release() {
    onComplete.clear();
    isLoad = false;
    if (innerRequest) {
        innerRequest->Release();
        innerRequest.reset();
    }
    totalLength = 0;
    currLength = 0;
    index = 0;
    progress = 0.0f;
    savePath.clear();
    curURL.clear();
    downStatus = DownStatus::None;
    downloadType = DownloadType::None;
    fs.Close();
    m_lengthKnown = true;
    m_rangeStart = 0;
    m_bodyChecked = false;
    m_discardBody = false;
    std::vector<std::uint8_t>().swap(m_chunk);
    m_validator.reset();
    m_recordPending = false;
}

// --- UG_DownLoadManager ---

UG_DownLoadManager::UG_DownLoadManager() {
    DownloadMax = ConfiguredMax();
}

void UG_DownLoadManager::RequestUWRFile(const std::string& url, DownloadCompleteCallback callback,
                                        const std::string& savePath) {
    if (DownloadMax <= DEFAULT_DOWNLOAD_MAX) {
        DownloadMax = ConfiguredMax();
    }
    std::string address = Normalize(url);
    if (auto found = downloads.find(address); found != downloads.end()) {
        (*found->second)->onComplete.push_back(std::move(callback));
        return;
    }
    auto task = std::make_shared<DownloadTask>();
    task->curURL = address;
    task->savePath = savePath;
    task->downloadType = savePath.empty() ? DownloadType::Content : DownloadType::Head;
    task->onComplete.push_back(std::move(callback));
    task->m_listed = true;
    m_order.push_back(task);
    downloads.emplace(std::move(address), std::prev(m_order.end()));
    if (currCount < DownloadMax) {
        ++currCount;
        task->m_holdsPlace = true;
        BeginLoad(task);
    }
}

void UG_DownLoadManager::Update() {
    if (downloads.empty()) {
        return;
    }
    // The walk goes over a snapshot of its own: a callback or a listener may call Update
    // again, and that nested call must not refill or clear what this one still walks.
    // The buffer is borrowed from the member so that frames reuse one allocation.
    std::vector<TaskPtr> snapshot;
    snapshot.swap(m_snapshot);
    snapshot.assign(m_order.rbegin(), m_order.rend());  // newest first
    for (const TaskPtr& task : snapshot) {
        if (!task->m_listed) {
            continue;  // removed by a callback or a listener meanwhile
        }
        if (task->downStatus != DownStatus::None) {
            Unlist(*task);
            task->Release();
        } else if (task->isLoad) {
            UpdateLoad(task);
        }
    }
    // Places freed above are taken in this same frame.
    for (const TaskPtr& task : snapshot) {
        if (!task->m_listed || task->isLoad || task->m_holdsPlace) {
            continue;
        }
        if (currCount < DownloadMax) {
            ++currCount;
            task->m_holdsPlace = true;
            Log::InfoFormat("currCount:{0} downloadMax:{1}", currCount, DownloadMax);
            BeginLoad(task);
        }
    }
    snapshot.clear();
    if (snapshot.capacity() > m_snapshot.capacity()) {
        m_snapshot.swap(snapshot);
    }
}

void UG_DownLoadManager::IsBackGround(bool isBackGround) {
    DownloadMax =
        isBackGround ? update::DownloadLimits::BackGroundDownloadCount() : ConfiguredMax();
}

void UG_DownLoadManager::ClearAllDoanload() {
    std::list<TaskPtr> tasks;
    tasks.swap(m_order);
    downloads.clear();
    currCount = 0;
    for (const TaskPtr& task : tasks) {
        task->m_listed = false;
        task->m_holdsPlace = false;
        task->Release();
    }
}

UG_DownLoadManager::DownloadTask* UG_DownLoadManager::GetDownloadTask(const std::string& url) {
    auto found = downloads.find(Normalize(url));
    return found == downloads.end() ? nullptr : found->second->get();
}

float UG_DownLoadManager::GetDownLoadProgress(const std::string& url) {
    DownloadTask* task = GetDownloadTask(url);
    if (task == nullptr || !task->innerRequest) {
        return 0.0f;
    }
    return task->innerRequest->DownloadProgress();
}

bool UG_DownLoadManager::RemoveDownLoadTask(const std::string& url) {
    auto found = downloads.find(Normalize(url));
    if (found == downloads.end()) {
        return false;
    }
    TaskPtr task = *found->second;
    Unlist(*task);
    task->Release();
    return true;
}

bool UG_DownLoadManager::StopDownLoadTask(const std::string& url) {
    return RemoveDownLoadTask(url);
}

void UG_DownLoadManager::Unlist(DownloadTask& task) {
    if (!task.m_listed) {
        return;
    }
    task.m_listed = false;
    if (auto found = downloads.find(task.curURL);
        found != downloads.end() && found->second->get() == &task) {
        m_order.erase(found->second);
        downloads.erase(found);
    }
    if (task.m_holdsPlace) {
        task.m_holdsPlace = false;
        currCount = std::max(0, currCount - 1);
        Log::InfoFormat("currCount:{0}", currCount);
    }
}

void UG_DownLoadManager::BeginLoad(const TaskPtr& task) {
    Log::InfoFormat("DownLoad From Server: {0}", task->curURL);
    task->isLoad = true;
    try {
        task->innerRequest = task->downloadType == DownloadType::Head
                                 ? WebRequest::Head(task->curURL)
                                 : WebRequest::Get(task->curURL);
        task->innerRequest->Send();
    } catch (const std::exception& e) {
        Log::ErrorFormat("url:{0} is error:{1}", task->curURL, e.what());
        task->isLoad = false;
        EndTask(task, false);
    }
}

void UG_DownLoadManager::UpdateLoad(const TaskPtr& task) {
    if (!task->innerRequest) {
        return;
    }
    if (task->downloadType == DownloadType::Head) {
        AdvanceHead(task);
    } else if (task->downloadType == DownloadType::Content) {
        AdvanceContent(task);
    }
}

bool UG_DownLoadManager::PrepareTarget(DownloadTask& task, std::string& error) {
    const std::string directory = DirectoryOf(task.savePath);
    if (!directory.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(directory, ec);
        if (ec) {
            error = "cannot create the directory " + directory + ": " + ec.message();
            return false;
        }
    }
    if (!task.fs.Open(task.savePath, error)) {
        return false;
    }
    // One file under two names ("d/x", "d/./x", a link) is still one file.
    for (const TaskPtr& other : m_order) {
        if (other.get() != &task && task.fs.IsSameFile(other->fs)) {
            error = "cannot write " + task.savePath + ": the download of " + other->curURL +
                    " is writing it (as " + other->savePath + ")";
            task.fs.Close();
            return false;
        }
    }
    return true;
}

bool UG_DownLoadManager::MayResume(const DownloadTask& task,
                                   const std::optional<update::ResumeRecord>& validator) {
    if (!validator) {
        Log::WarningFormat(
            "Download File {0}: the server shows no validator for {1}, so its {2} bytes cannot "
            "be told apart from another version's; fetching it again",
            task.curURL, task.savePath, task.currLength);
        return false;
    }
    const auto record = update::ResumeRecord::Read(update::ResumeRecord::PathFor(task.savePath));
    if (!record || *record != *validator) {
        Log::WarningFormat("Download File {0}: {1} holds {2} bytes {3}; fetching it again",
                           task.curURL, task.savePath, task.currLength,
                           record ? "of another version (" + record->Validator() + ", now " +
                                        validator->Validator() + ")"
                                  : std::string("without a record of where they came from"));
        return false;
    }
    return true;
}

void UG_DownLoadManager::AdvanceHead(const TaskPtr& task) {
    std::shared_ptr<WebRequest> head = task->innerRequest;
    if (!head->IsDone()) {
        task->progress = head->DownloadProgress();
        return;
    }
    if (head->IsNetworkError() || head->IsHttpError()) {
        OnLoadComplete(task, head->IsTimeout() ? DownStatus::TIMEOUT : DownStatus::DONE);
        return;
    }
    const long code = head->ResponseCode();
    if (code != 0 && (code < 200 || code > 299)) {
        // A redirect that was not followed (no Location), or another answer without the file.
        head->Fail(fmt::format("the HEAD request of {0} was answered with status {1}", task->curURL,
                               code));
        OnLoadComplete(task, DownStatus::DONE);
        return;
    }
    const auto header = head->GetResponseHeader("Content-Length");
    const std::optional<std::int64_t> length = header ? ParseCount(*header) : std::nullopt;

    std::string error;
    if (!PrepareTarget(*task, error)) {
        head->Fail(error);
        OnLoadComplete(task, DownStatus::DONE);
        return;
    }
    task->currLength = task->fs.Length();
    if (task->currLength < 0) {
        head->Fail("cannot read the length of " + task->savePath);
        OnLoadComplete(task, DownStatus::DONE);
        return;
    }

    bool ranged = true;
    bool resume = false;
    if (!length) {
        Log::WarningFormat("Download File {0} has no usable Content-Length; fetching it whole",
                           task->curURL);
        task->m_lengthKnown = false;
        task->totalLength = 0;
        ranged = false;
    } else {
        task->totalLength = *length;
        task->m_validator = update::ResumeRecord::FromResponse(*head, *length);
        if (task->currLength == task->totalLength && task->totalLength > 0) {
            // Already complete: nothing to fetch.
            std::string closeError;
            if (!task->fs.Close(closeError)) {
                head->Fail(closeError);
                OnLoadComplete(task, DownStatus::DONE);
                return;
            }
            update::ResumeRecord::Remove(update::ResumeRecord::PathFor(task->savePath), closeError);
            task->progress = 1.0f;
            Trigger(*task, 1.0f, CHANNEL_INSTALLER);
            if (task->m_listed) {
                OnLoadComplete(task, DownStatus::DONE);
            }
            return;
        }
        if (task->totalLength == 0) {
            ranged = false;  // an empty file has no byte to ask for; the GET confirms it
        } else if (task->currLength > task->totalLength) {
            Log::WarningFormat(
                "Download File {0}: {1} holds {2} bytes, more than the {3} announced; "
                "fetching it again",
                task->curURL, task->savePath, task->currLength, task->totalLength);
        } else if (task->currLength > 0) {
            resume = MayResume(*task, task->m_validator);
        }
    }
    if (!resume && task->currLength > 0) {
        if (!task->fs.Truncate(0, error)) {
            head->Fail(error);
            OnLoadComplete(task, DownStatus::DONE);
            return;
        }
        task->currLength = 0;
    }
    task->m_recordPending = true;
    StartBody(task, ranged && task->m_lengthKnown, resume);
}

void UG_DownLoadManager::StartBody(const TaskPtr& task, bool ranged, bool resume) {
    std::shared_ptr<WebRequest> head = std::move(task->innerRequest);
    try {
        auto get = WebRequest::Get(task->curURL);
        get->SetReceiveBufferLimit(STREAM_BUFFER_BYTES);
        if (ranged) {
            get->SetRequestHeader(
                "Range", fmt::format("bytes={0}-{1}", task->currLength, task->totalLength));
        }
        if (resume) {
            // The server sends the rest only while the file is the one the bytes came from;
            // otherwise the whole file with a 200.
            get->SetRequestHeader("If-Range", task->m_validator->Validator());
            task->m_recordPending = false;  // the record on disk describes these bytes
        }
        task->innerRequest = get;
        task->m_rangeStart = task->currLength;
        task->m_bodyChecked = false;
        task->m_discardBody = false;
        task->index = 0;
        head->Release();
        get->Send();
    } catch (const std::exception& e) {
        Log::ErrorFormat("url:{0} is error:{1}", task->curURL, e.what());
        if (!task->innerRequest) {
            task->innerRequest = head;
        }
        task->fs.Close();
        task->isLoad = false;
        EndTask(task, false);
        return;
    }
    task->progress = 0.0f;
    task->downloadType = DownloadType::Content;
}

bool UG_DownLoadManager::CheckBody(DownloadTask& task, WebRequest& request, std::string& error) {
    task.m_bodyChecked = true;
    const long code = request.ResponseCode();
    if (code == 0) {
        return true;  // a local file: the web layer applied the range itself
    }
    if (code == 206) {
        const auto header = request.GetResponseHeader("Content-Range");
        const auto range = header ? ParseContentRange(*header) : std::nullopt;
        if (!task.m_lengthKnown || !range || range->first != task.m_rangeStart ||
            (range->total && *range->total != task.totalLength)) {
            error = fmt::format(
                "unexpected Content-Range \"{0}\" for bytes {1}- of a file of {2} bytes",
                header.value_or(""), task.m_rangeStart, task.totalLength);
            return false;
        }
        const auto now = update::ResumeRecord::FromResponse(request, task.totalLength);
        if (task.m_rangeStart == 0) {
            if (now) {
                task.m_validator = now;  // every byte comes from this answer
            }
            return true;
        }
        // A part of another version than the bytes before it: the server took no notice of
        // If-Range.
        if (task.m_validator && now && !now->etag.empty() && !task.m_validator->etag.empty() &&
            now->etag != task.m_validator->etag) {
            error = fmt::format("the server sent a part of {0} (ETag {1}) for bytes of {2}",
                                task.curURL, now->etag, task.m_validator->etag);
            return false;
        }
        return true;
    }
    if (code == 200) {
        const auto announced = request.ExpectedLength();
        if (task.m_lengthKnown && announced && *announced != task.totalLength) {
            error = fmt::format("the server announced {0} bytes for a file of {1} bytes",
                                *announced, task.totalLength);
            return false;
        }
        if (task.m_rangeStart > 0) {
            Log::WarningFormat(
                "Download File {0}: the server sent the whole file instead of "
                "bytes {1}-; writing it from the start",
                task.curURL, task.m_rangeStart);
            if (!task.fs.Truncate(0, error)) {
                return false;
            }
            task.currLength = 0;
            task.m_rangeStart = 0;
        }
        // These bytes are the file as this answer describes it.
        if (auto validator = update::ResumeRecord::FromResponse(request, task.totalLength)) {
            task.m_validator = std::move(validator);
        }
        task.m_recordPending = true;
        return true;
    }
    if (code >= 400) {
        // An error page: the request ends as an HTTP error; its body is no part of the file.
        task.m_discardBody = true;
        return true;
    }
    error = fmt::format("the GET request of {0} was answered with status {1}", task.curURL, code);
    return false;
}

void UG_DownLoadManager::KeepResumeRecord(DownloadTask& task) {
    task.m_recordPending = false;
    const std::string path = update::ResumeRecord::PathFor(task.savePath);
    std::string error;
    if (task.m_validator && task.m_lengthKnown) {
        try {
            task.m_validator->Write(path);
            return;
        } catch (const engine::IOError& failure) {
            error = failure.what();
        }
        // Without its record the file is fetched again next time, which is safe.
        Log::WarningFormat("Download File {0}: {1}; a partial file will not be resumed",
                           task.curURL, error);
    }
    if (!update::ResumeRecord::Remove(path, error)) {
        Log::WarningFormat("Download File {0}: {1}", task.curURL, error);
    }
}

void UG_DownLoadManager::Reject(DownloadTask& task, WebRequest& request, const std::string& error) {
    std::string cutError;
    if (task.fs.IsOpen() && task.currLength > task.m_rangeStart) {
        if (task.fs.Truncate(task.m_rangeStart, cutError)) {
            task.currLength = task.m_rangeStart;
        } else {
            Log::WarningFormat("Download File {0}: {1}", task.curURL, cutError);
        }
    }
    request.Fail(error);
}

bool UG_DownLoadManager::WriteReceived(DownloadTask& task, WebRequest& request,
                                       std::string& error) {
    if (request.ReceivedData().empty()) {
        return true;
    }
    if (!task.m_bodyChecked && !CheckBody(task, request, error)) {
        return false;
    }
    request.TakeReceivedData(task.m_chunk);
    if (task.m_discardBody) {
        return true;
    }
    const auto size = static_cast<std::int64_t>(task.m_chunk.size());
    if (task.m_lengthKnown && task.currLength + size > task.totalLength) {
        error = fmt::format("the server sent more than the {0} bytes announced for {1}",
                            task.totalLength, task.curURL);
        return false;
    }
    if (!task.m_lengthKnown && task.currLength + size > MaxUnknownLengthBytes) {
        error = fmt::format(
            "the server sent more than {0} bytes for {1}, which announced no "
            "length",
            MaxUnknownLengthBytes, task.curURL);
        return false;
    }
    // A write that completes the file in this same frame leaves nothing partial to record.
    const bool completes =
        request.IsDone() && task.m_lengthKnown && task.currLength + size == task.totalLength;
    if (task.m_recordPending && !completes) {
        KeepResumeRecord(task);
    }
    std::string writeError;
    if (!task.fs.WriteAt(task.currLength, task.m_chunk.data(), task.m_chunk.size(), writeError)) {
        // What reached the disk before stays: it is a part of the file.
        request.Fail(writeError);
        return true;
    }
    task.currLength += size;
    task.index += size;
    return true;
}

void UG_DownLoadManager::AdvanceContent(const TaskPtr& task) {
    std::shared_ptr<WebRequest> request = task->innerRequest;
    const bool streaming = task->fs.IsOpen();
    if (streaming) {
        std::string error;
        if (!WriteReceived(*task, *request, error)) {
            Reject(*task, *request, error);
        }
    }
    if (request->IsDone()) {
        if (streaming) {
            std::string error;
            if (request->IsSuccess() && !task->m_bodyChecked &&
                !CheckBody(*task, *request, error)) {
                Reject(*task, *request, error);  // an answer without a body is checked too
            }
            if (request->IsSuccess() && task->m_lengthKnown &&
                task->currLength != task->totalLength) {
                request->Fail(fmt::format("incomplete download: {0} holds {1} of {2} bytes",
                                          task->savePath, task->currLength, task->totalLength));
            }
            std::string closeError;
            if (!task->fs.Close(closeError) && request->IsSuccess()) {
                request->Fail(closeError);
            }
            if (request->IsSuccess()) {
                update::ResumeRecord::Remove(update::ResumeRecord::PathFor(task->savePath),
                                             closeError);
            }
        } else if (request->IsSuccess() && request->ResponseCode() != 0 &&
                   request->ResponseCode() != 200) {
            request->Fail(fmt::format(
                "the request of {0} was answered with status {1}, which delivers no file",
                task->curURL, request->ResponseCode()));
        }
        if (request->IsSuccess()) {
            task->progress = 1.0f;
            Trigger(*task, 1.0f, task->savePath.empty() ? CHANNEL_UPDATE : CHANNEL_INSTALLER);
            if (!task->m_listed) {
                return;  // a listener took the task off the queue
            }
        }
        OnLoadComplete(task, request->IsTimeout() ? DownStatus::TIMEOUT : DownStatus::DONE);
        return;
    }
    if (streaming && task->m_lengthKnown) {
        task->progress = task->currLength == task->totalLength || task->totalLength == 0
                             ? 1.0f
                             : static_cast<float>(static_cast<double>(task->currLength) /
                                                  static_cast<double>(task->totalLength));
    } else {
        task->progress = request->DownloadProgress();
    }
    Trigger(*task, task->progress, CHANNEL_UPDATE);
}

void UG_DownLoadManager::OnLoadComplete(const TaskPtr& task, DownStatus status) {
    task->downStatus = status;
    task->isLoad = false;
    const WebRequest* request = task->innerRequest.get();
    bool isDone = false;
    if (status == DownStatus::TIMEOUT) {
        Log::WarningFormat("Download File {0} TIMEOUT ", task->curURL);
    } else if (request == nullptr || request->IsNetworkError() || request->IsHttpError()) {
        Log::InfoFormat("Download File {0} error: {1} {2} count: {3}", task->curURL,
                        request != nullptr ? request->Error() : std::string(),
                        request != nullptr ? request->ResponseCode() : 0L, task->onComplete.size());
    } else {
        Log::InfoFormat("Download File {0} ok. cdCount:{1}", task->curURL, task->onComplete.size());
        isDone = true;
    }
    task->downloadType = DownloadType::None;
    EndTask(task, isDone);
}

void UG_DownLoadManager::EndTask(const TaskPtr& task, bool isDone) {
    std::vector<DownloadCompleteCallback> callbacks;
    callbacks.swap(task->onComplete);
    std::shared_ptr<WebRequest> request = task->innerRequest;
    const std::string url = task->curURL;
    Unlist(*task);
    for (const DownloadCompleteCallback& callback : callbacks) {
        if (!callback) {
            continue;
        }
        try {
            callback(request.get(), isDone);
        } catch (const std::exception& e) {
            // One requester's failure must not cost the others their call.
            Log::ErrorFormat("Download File {0} callback failed: {1}", url, e.what());
        }
    }
    task->Release();
    if (request) {
        request->Release();
    }
}

void UG_DownLoadManager::Trigger(const DownloadTask& task, float progress, std::int32_t channel) {
    UG_EventManager::Instance().Trigger(
        UG_DownloadProgressEvent::Get().Reset(task.curURL, progress), channel);
}
