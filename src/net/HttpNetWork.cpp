#include "net/HttpNetWork.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/TextUtil.h"
#include "engine/web/WebDownloads.h"
#include "engine/web/WebRequest.h"
#include "net/HttpText.h"

namespace {

using Bytes = HttpNetWork::Bytes;

constexpr const char* NO_SERVER = "无法链接Wed服务器";
// Milliseconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t EPOCH_OFFSET_MS = 62135596800000LL;
constexpr long MAX_REDIRECTS = 50;

std::atomic<bool> g_servicePointChecked{false};

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct EasyCloser {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request of the client, checked before anything is sent.
struct Exchange {
    std::string url;
    std::string method;
    std::string contentType;
    const Bytes* body = nullptr;  // none: no body (an empty one for POST and PUT)
    std::optional<std::pair<std::string, std::string>> extraHeader;
    long totalMs = 0;  // 0: no limit
    long readMs = 0;
};

struct Outcome {
    bool failed = false;  // no complete response
    long status = 0;
    std::string statusLine;
    std::string message;  // the failure's description
    Bytes body;
    std::optional<std::int64_t> declared;
    bool HttpError() const { return !failed && status >= 400; }
    bool Ok() const { return !failed && status < 400; }
};

struct Transfer {
    Outcome* outcome = nullptr;
    std::int64_t maxBody = 0;
    bool tooLong = false;
};

bool IsToken(std::string_view text) {
    static constexpr std::string_view SPECIALS = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               SPECIALS.find(c) != std::string_view::npos;
    });
}

// Refuses an address that is not a well-formed http or https one.
void CheckUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        throw engine::ArgumentError("'" + url + "' is not a valid address");
    }
    const std::string name = engine::AsciiLower(scheme);
    curl_free(scheme);
    if (name != "http" && name != "https") {
        throw engine::ArgumentError("'" + url + "' is not an http or https address");
    }
}

void CheckMethod(const std::string& method) {
    if (!IsToken(method)) {
        throw engine::ArgumentError("'" + method + "' is not an HTTP method");
    }
}

void CheckContentType(const std::string& contentType) {
    if (contentType.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw engine::ArgumentError("the content type may not hold CR, LF or NUL");
    }
}

// "Name: value" (the value may be empty) as a header.
std::pair<std::string, std::string> ParseHeaderLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    const std::string name = colon == std::string::npos
                                 ? ""
                                 : std::string(engine::TrimAsciiWhitespace(line.substr(0, colon)));
    if (colon == std::string::npos || !IsToken(name) ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        throw engine::ArgumentError("'" + line + "' is not a header line of the form Name: value");
    }
    return {name, std::string(engine::TrimAsciiWhitespace(line.substr(colon + 1)))};
}

long CheckedTimeout(std::int64_t ms, const char* what) {
    if (ms == -1) {
        return 0;  // no limit
    }
    if (ms < 0) {
        throw engine::ArgumentError(std::string(what) + " must be -1 (none) or at least 0, not " +
                                    std::to_string(ms));
    }
    return static_cast<long>(std::max<std::int64_t>(ms, 1));
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    Bytes& body = transfer->outcome->body;
    if (transfer->maxBody > 0 &&
        static_cast<std::int64_t>(body.size() + bytes) > transfer->maxBody) {
        transfer->tooLong = true;
        return 0;
    }
    body.insert(body.end(), data, data + bytes);
    return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (engine::StartsWithIgnoreCase(line, "HTTP/")) {
        transfer->outcome->statusLine = std::string(engine::TrimAsciiWhitespace(line));
        transfer->outcome->body.clear();  // an interim or redirect answer's body is not kept
    }
    return bytes;
}

Outcome Perform(const Exchange& x) {
    static CurlGlobal global;
    const engine::WebRequestSettings settings = engine::WebRequest::Settings();
    Outcome outcome;
    Transfer transfer{&outcome, settings.maxBodyBytes, false};
    std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
    if (!easy) {
        outcome.failed = true;
        outcome.message = "libcurl could not create a transfer";
        return outcome;
    }
    CURL* e = easy.get();
    std::string error(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(e, CURLOPT_URL, x.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // Keep-alive off: a connection of its own, closed afterwards.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, x.totalMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, x.totalMs);
    if (x.readMs > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, (x.readMs + 999) / 1000));
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    }
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);

    std::unique_ptr<curl_slist, ListCloser> headers;
    const auto add = [&headers](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    add("Connection: close");
    add(x.contentType.empty() ? "Content-Type:" : "Content-Type: " + x.contentType);
    if (g_servicePointChecked.load(std::memory_order_acquire)) {
        add("Expect:");
    }
    if (x.extraHeader) {
        add(x.extraHeader->first + ": " + x.extraHeader->second);
    }
    static const Bytes EMPTY;
    const Bytes* body = x.body;
    if (body == nullptr && (x.method == "POST" || x.method == "PUT")) {
        body = &EMPTY;
    }
    if (x.method == "HEAD" && body == nullptr) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (body != nullptr) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS,
                         body->empty() ? "" : reinterpret_cast<const char*>(body->data()));
        if (x.method != "POST") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, x.method.c_str());
        }
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        if (x.method != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, x.method.c_str());
        }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(e);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_off_t length = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) {
        outcome.declared = static_cast<std::int64_t>(length);
    }
    if (code != CURLE_OK) {
        outcome.failed = true;
        if (transfer.tooLong) {
            outcome.message = "the body of " + x.url + " is longer than the " +
                              std::to_string(settings.maxBodyBytes) + " bytes kept in memory";
        } else {
            outcome.message = error.c_str();
            if (outcome.message.empty()) {
                outcome.message = curl_easy_strerror(code);
            }
        }
        outcome.body.clear();
    } else if (outcome.status >= 400) {
        outcome.message = outcome.statusLine.empty()
                              ? "HTTP error " + std::to_string(outcome.status)
                              : outcome.statusLine;
    } else if (outcome.declared &&
               static_cast<std::int64_t>(outcome.body.size()) != *outcome.declared &&
               x.method != "HEAD") {
        // libcurl reports a short body itself; this holds the rule should it not.
        outcome.failed = true;
        outcome.message = "the body ended after " + std::to_string(outcome.body.size()) + " of " +
                          std::to_string(*outcome.declared) + " bytes";
        outcome.body.clear();
    }
    return outcome;
}

Exchange Make(const std::string& url, const std::string& method, const std::string& contentType,
              long totalMs, long readMs) {
    CheckUrl(url);
    CheckMethod(method);
    CheckContentType(contentType);
    Exchange x;
    x.url = url;
    x.method = method;
    x.contentType = contentType;
    x.totalMs = totalMs;
    x.readMs = readMs;
    return x;
}

std::string Text(const Outcome& outcome) {
    return net::HttpText::DecodeBody(outcome.body);
}

// --- routines ---

engine::Generator DownloadRoutine(std::string url, std::function<void(const Bytes&)> a) {
    if (url.empty()) {
        co_return;
    }
    std::shared_ptr<engine::WebRequest> request;
    try {
        request = engine::WebRequest::Get(url);
        request->Send();
    } catch (const engine::Error& e) {
        engine::Log::Error("下载报错:" + url + ":" + e.what());
        co_return;
    }
    co_yield request;
    if (!request->IsSuccess()) {
        engine::Log::Error("下载报错:" + url + ":" + request->Error());
        request->Release();
        co_return;
    }
    const Bytes bytes = request->TakeReceivedData();
    request->Release();
    if (a) {
        a(bytes);
    }
}

std::shared_ptr<engine::WebRequest> SendWith(const std::string& url, const std::string& method,
                                             Bytes body, const std::string& contentType) {
    auto request = engine::WebRequest::Create(url, method, std::move(body), "");
    if (!contentType.empty()) {
        request->SetRequestHeader("Content-Type", contentType);
    }
    request->Send();
    return request;
}

engine::Generator UploadRoutine(std::string url, Bytes bytes, std::function<void()> action,
                                std::string metype, std::string contentType) {
    if (url.empty()) {
        co_return;
    }
    std::shared_ptr<engine::WebRequest> request;
    try {
        request = SendWith(url, metype, std::move(bytes), contentType);
    } catch (const engine::Error& e) {
        engine::Log::Error("上传报错:" + url + ":" + e.what());
        co_return;
    }
    co_yield request;
    const bool networkError = request->IsNetworkError();
    const std::string error = request->Error();
    const bool done = request->IsDone();
    request->Abort();
    request->Release();
    if (networkError) {
        engine::Log::Error("上传报错:" + url + ":" + error);
    } else if (done && action) {
        action();
    }
}

engine::Generator TextureRoutine(
    std::string url, std::function<void(bool, std::shared_ptr<engine::Texture2D>)> action,
    std::string metype, std::string contentType) {
    if (url.empty()) {
        co_return;
    }
    std::shared_ptr<engine::WebRequest> request;
    try {
        request = SendWith(url, metype, {}, contentType);
    } catch (const engine::Error& e) {
        engine::Log::Error("下载报错:" + url + ":" + e.what());
        if (action) {
            action(false, nullptr);
        }
        co_return;
    }
    co_yield request;
    const bool flag = !request->IsNetworkError();
    std::shared_ptr<engine::Texture2D> texture;
    if (request->IsDone() && flag) {
        std::string error;
        texture = engine::WebDownloads::TextureOf(*request, error);
        if (!texture) {
            engine::Log::WarningFormat("The texture of {0} could not be read: {1}", url, error);
        }
    }
    request->Abort();
    request->Release();
    if (action) {
        action(flag, std::move(texture));
    }
}

}  // namespace

std::shared_ptr<HttpNetWork> HttpNetWork::getInstance() {
    if (!instance) {
        instance = std::make_shared<HttpNetWork>();
        instance->CheckServicePoint();
    }
    return instance;
}

void HttpNetWork::CheckServicePoint() {
    engine::WebRequestSettings settings = engine::WebRequest::Settings();
    settings.maxHostConnections = _cMaxConnectionLimit;
    engine::WebRequest::SetSettings(settings);
    g_servicePointChecked.store(true, std::memory_order_release);
}

bool HttpNetWork::ServicePointChecked() {
    return g_servicePointChecked.load(std::memory_order_acquire);
}

std::optional<std::string> HttpNetWork::HttpWebSend(const std::string& url, const Bytes& buffer,
                                                    const std::string& filepath,
                                                    const TextCallback& backaction,
                                                    const std::string& metype,
                                                    const std::string& contentType) {
    if (!backaction) {
        throw engine::ArgumentNullError("backaction");
    }
    Exchange x = Make(url, metype, contentType, static_cast<long>(ConnectTimeOut) * 1000,
                      static_cast<long>(ReadTimeOut) * 1000);
    if ((metype == "GET" || metype == "HEAD") && !buffer.empty()) {
        throw engine::ArgumentError("a " + metype + " request cannot carry a body");
    }
    if (!buffer.empty() || (metype != "GET" && metype != "HEAD")) {
        x.body = &buffer;
    }
    const Outcome outcome = Perform(x);
    if (outcome.failed) {
        return std::nullopt;
    }
    if (outcome.HttpError()) {
        engine::Log::Error(Text(outcome));
        return std::nullopt;
    }
    std::string text = Text(outcome);
    backaction(filepath);
    return text;
}

std::optional<std::string> HttpNetWork::GetHttpResponseData(const std::string& url,
                                                            const std::string& contentType,
                                                            std::int32_t timeout) {
    const long ms = CheckedTimeout(timeout, "timeout");
    const Outcome outcome = Perform(Make(url, "GET", contentType, ms, ms));
    if (!outcome.Ok()) {
        engine::Log::Info(std::string(NO_SERVER) + outcome.message + "url:" + url);
        return std::nullopt;
    }
    return Text(outcome);
}

std::optional<std::string> HttpNetWork::PostWebRequest(
    const std::string& url, const std::string& paramData, const std::string& metype,
    const std::string& contentType, const std::string& code_type,
    const std::optional<std::string>& header, std::int32_t timeout) {
    const Bytes bytes = net::HttpText::Encode(paramData, code_type);
    return PostWebRequestData(url, bytes, metype, contentType, header, timeout);
}

std::optional<std::string> HttpNetWork::PostWebRequestData(const std::string& url,
                                                           const Bytes& paramData,
                                                           const std::string& metype,
                                                           const std::string& contentType,
                                                           const std::optional<std::string>& header,
                                                           std::int32_t timeout) {
    const long ms = CheckedTimeout(timeout, "timeout");
    Exchange x = Make(url, metype, contentType, ms, ms);
    if (metype == "GET" || metype == "HEAD") {
        throw engine::ArgumentError("a " + metype + " request cannot carry a body");
    }
    x.body = &paramData;
    if (header) {
        x.extraHeader = ParseHeaderLine(*header);
    }
    std::string message;
    try {
        const Outcome outcome = Perform(x);
        if (outcome.Ok()) {
            return Text(outcome);
        }
        message = outcome.message;
    } catch (const std::exception& e) {
        message = e.what();
    }
    engine::Log::Info(std::string(NO_SERVER) + message + "url:" + url);
    return std::nullopt;
}

std::optional<std::string> HttpNetWork::GetReturnUrl(const std::string& url,
                                                     const std::string& contentType,
                                                     const std::string& metype) {
    const Outcome outcome =
        Perform(Make(url, metype, contentType, static_cast<long>(ConnectTimeOut) * 1000,
                     static_cast<long>(ReadTimeOut) * 1000));
    if (!outcome.Ok()) {
        engine::Log::Info(std::string(NO_SERVER) + outcome.message + "url:" + url);
        return std::nullopt;
    }
    return Text(outcome);
}

std::optional<HttpNetWork::Bytes> HttpNetWork::GetReturnByte(const std::string& url,
                                                             const std::string& contentType,
                                                             const std::string& metype) {
    Outcome outcome =
        Perform(Make(url, metype, contentType, static_cast<long>(ConnectTimeOut) * 1000,
                     static_cast<long>(ReadTimeOut) * 1000));
    if (!outcome.Ok()) {
        engine::Log::Info(std::string(NO_SERVER) + outcome.message);
        return std::nullopt;
    }
    return std::move(outcome.body);
}

std::optional<std::string> HttpNetWork::GetHttpResponse(const std::string& url,
                                                        const std::string& contentType) {
    return GetReturnUrl(url, contentType, "GET");
}

std::optional<HttpNetWork::Bytes> HttpNetWork::GetHttpDown(const std::string& url,
                                                           const std::string& contentType) {
    return GetReturnByte(url, contentType, "GET");
}

void HttpNetWork::PutDownloadFile(const std::string& url, const std::string& puturl,
                                  const std::string& filepath, const TextCallback& action,
                                  const std::string& metype, const std::string& contentType) {
    const std::optional<Bytes> bytes = GetHttpDown(url, "text/xml");
    if (bytes && !bytes->empty()) {
        (void)HttpWebSend(puturl, *bytes, filepath, action, metype, contentType);
    }
}

void HttpNetWork::PutMessageFile(const std::string& url, const std::string& filepath,
                                 const std::string& msg, const TextCallback& action,
                                 const std::string& metype, const std::string& contentType) {
    const Bytes bytes(msg.begin(), msg.end());
    const std::string target = url + filepath;
    if (!bytes.empty() && !target.empty()) {
        (void)HttpWebSend(target, bytes, filepath, action, metype, contentType);
    }
}

std::int64_t HttpNetWork::GetTimeStamp() const {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::int64_t unixNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t localNs = unixNs + static_cast<std::int64_t>(local.tm_gmtoff) * 1000000000LL;
    // Rounded to the nearest millisecond (half away from zero; the value is positive).
    return (localNs + 500000) / 1000000 + EPOCH_OFFSET_MS;
}

std::unique_ptr<engine::Routine> HttpNetWork::WWWDownloadFile(const std::string& url,
                                                              std::function<void(const Bytes&)> a) {
    return DownloadRoutine(url, std::move(a)).Release();
}

std::unique_ptr<engine::Routine> HttpNetWork::UploadFile(const std::string& url, Bytes bytes,
                                                         std::function<void()> action,
                                                         std::string metype,
                                                         std::string contentType) {
    return UploadRoutine(url, std::move(bytes), std::move(action), std::move(metype),
                         std::move(contentType))
        .Release();
}

std::unique_ptr<engine::Routine> HttpNetWork::DownloadTextureFile(
    const std::string& url, std::function<void(bool, std::shared_ptr<engine::Texture2D>)> action,
    std::string metype, std::string contentType) {
    return TextureRoutine(url, std::move(action), std::move(metype), std::move(contentType))
        .Release();
}
