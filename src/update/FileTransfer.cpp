#include "update/FileTransfer.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Mutex.h"
#include "engine/web/WebRequest.h"

namespace update {

namespace {

FileTransfer::Factory& InstalledFactory() {
    static FileTransfer::Factory factory;
    return factory;
}

// What the transfer's job shares with the object that started it.
struct Shared {
    engine::Mutex mutex;
    bool cancelled GUARDED_BY(mutex) = false;
    FileTransfer::ProgressHandler progress GUARDED_BY(mutex);
    FileTransfer::CompletionHandler completion GUARDED_BY(mutex);
    // Read by the job between reads of the body, so that it stops soon after a cancel.
    std::atomic<bool> stop{false};

    void Progress(const FileTransfer::Progress& value) {
        engine::MutexLock lock(mutex);
        if (!cancelled && progress) {
            progress(value);
        }
    }
    void Complete(bool ok, const std::string& error) {
        engine::MutexLock lock(mutex);
        if (!cancelled && completion) {
            completion(ok, error);
        }
    }
};

// The body's destination and the first write error.
struct Sink {
    int fd = -1;
    std::string path;
    std::string error;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    try {
        engine::WriteFully(sink->fd, data, bytes, sink->path);
    } catch (const engine::IOError& error) {
        sink->error = error.what();
        return 0;  // libcurl stops with a write error
    }
    return bytes;
}

struct ProgressContext {
    Shared* shared = nullptr;
    std::int64_t lastReceived = -1;
    std::int64_t lastExpected = -1;
};

int OnTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* context = static_cast<ProgressContext*>(user);
    if (context->shared->stop.load(std::memory_order_acquire)) {
        return 1;  // aborts the transfer
    }
    const auto received = static_cast<std::int64_t>(dlnow);
    const auto expected = static_cast<std::int64_t>(dltotal);
    if (received != context->lastReceived || expected != context->lastExpected) {
        context->lastReceived = received;
        context->lastExpected = expected;
        context->shared->Progress({received, expected, FileTransfer::Percent(received, expected)});
    }
    return 0;
}

void RunTransfer(Shared& shared, const std::string& url, const std::string& path,
                 const engine::WebRequestSettings& settings) {
    Sink sink;
    sink.path = path;
    engine::UniqueFd fd;
    try {
        fd = engine::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } catch (const engine::IOError& error) {
        shared.Complete(false, error.what());
        return;
    }
    sink.fd = fd.Get();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        shared.Complete(false, "cannot start a transfer of " + url + ": libcurl has no handle");
        return;
    }
    char detail[CURL_ERROR_SIZE] = {};
    ProgressContext context{&shared};
    // An absolute file-system path is the local file of that name, as for web requests.
    const std::string address = !url.empty() && url.front() == '/' ? "file://" + url : url;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, settings.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, settings.protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimitBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedTimeSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (shared.stop.load(std::memory_order_acquire)) {
        return;  // cancelled: nobody waits for the outcome
    }
    std::string error;
    if (!sink.error.empty()) {
        error = sink.error;
    } else if (result != CURLE_OK) {
        error = detail[0] != '\0' ? std::string(detail) : curl_easy_strerror(result);
        error = "cannot download " + url + ": " + error;
    }
    try {
        fd.CloseChecked(path);
    } catch (const engine::IOError& closeError) {
        if (error.empty()) {
            error = closeError.what();
        }
    }
    shared.Complete(error.empty(), error);
}

class CurlFileTransfer : public FileTransfer {
public:
    CurlFileTransfer() : m_shared(std::make_shared<Shared>()) {}
    ~CurlFileTransfer() override { Cancel(); }

    void SetHandlers(ProgressHandler progress, CompletionHandler completion) override {
        engine::MutexLock lock(m_shared->mutex);
        m_shared->progress = std::move(progress);
        m_shared->completion = std::move(completion);
    }

    void Start(const std::string& url, const std::string& path) override {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        const engine::WebRequestSettings settings = engine::WebRequest::Settings();
        std::shared_ptr<Shared> shared = m_shared;
        m_job = engine::BackgroundJob::Start(
            "downloading " + url,
            [shared, url, path, settings](const engine::BackgroundJob::Control&) {
                RunTransfer(*shared, url, path, settings);
            });
    }

    void Cancel() override {
        {
            engine::MutexLock lock(m_shared->mutex);
            m_shared->cancelled = true;
            m_shared->progress = nullptr;
            m_shared->completion = nullptr;
        }
        m_shared->stop.store(true, std::memory_order_release);
        // The job ends on its own once libcurl notices; it holds only its shared state.
        m_job.Detach();
    }

private:
    std::shared_ptr<Shared> m_shared;
    engine::BackgroundJob m_job;
};

}  // namespace

std::unique_ptr<FileTransfer> FileTransfer::Create() {
    if (InstalledFactory()) {
        return InstalledFactory()();
    }
    return std::make_unique<CurlFileTransfer>();
}

void FileTransfer::SetFactory(Factory factory) {
    InstalledFactory() = std::move(factory);
}

std::int32_t FileTransfer::Percent(std::int64_t received, std::int64_t expected) {
    if (expected <= 0 || received <= 0) {
        return 0;
    }
    if (received >= expected) {
        return 100;
    }
    // received < expected: received * 100 / expected without forming received * 100.
    const std::int64_t whole = received / expected * 100;
    const std::int64_t rest = received % expected;
    const auto fraction = static_cast<std::int64_t>(static_cast<long double>(rest) * 100.0L /
                                                    static_cast<long double>(expected));
    return static_cast<std::int32_t>(std::min<std::int64_t>(whole + fraction, 100));
}

}  // namespace update
