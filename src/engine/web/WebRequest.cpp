#include "engine/web/WebRequest.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "engine/core/Engine.h"
#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace engine {

namespace {

// Transfers that Send pushes at once; beyond this many running transfers a new one
// starts with the next frame, so that a burst of Sends does not walk every transfer
// once per Send.
constexpr std::size_t PUSH_LIMIT = 16;

// Pieces of a body of unknown length: the first holds this much, each later one as much as
// came before it, up to the largest; gathering them needs one piece beyond the body itself.
constexpr std::size_t FIRST_PIECE_BYTES = 64 * 1024;
constexpr std::size_t LARGEST_PIECE_BYTES = 8 * 1024 * 1024;

std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "file://" + the path, every byte outside the unreserved set and "/" percent-encoded.
std::string FileUrlOf(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(HEX[b >> 4]);
            url.push_back(HEX[b & 0xF]);
        }
    }
    return url;
}

// The decoded local path of a "file://" address, or nothing for other addresses.
std::optional<std::string> LocalPathOf(std::string_view url) {
    if (!StartsWithIgnoreCase(url, "file://")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(7);
    if (StartsWithIgnoreCase(rest, "localhost/")) {
        rest.remove_prefix(9);
    }
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;  // another host: libcurl answers that itself
    }
    const std::size_t query = rest.find_first_of("?#");
    rest = rest.substr(0, query);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && engine::HexDigitValue(rest[i + 1]) >= 0 &&
            engine::HexDigitValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(engine::HexDigitValue(rest[i + 1]) * 16 +
                                             engine::HexDigitValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

// "bytes=A-B" or "bytes=A-" as libcurl's range text "A-B" / "A-".
std::optional<std::string> ByteRangeOf(std::string_view value) {
    value = engine::TrimAsciiWhitespace(value);
    if (!StartsWithIgnoreCase(value, "bytes=")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    if (dash == 0 || dash == std::string_view::npos) {
        return std::nullopt;
    }
    const auto digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    if (!digits(value.substr(0, dash)) || !digits(value.substr(dash + 1))) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

// The multi handle, the running transfers and the frame hook that advances them.
class WebTransfers {
public:
    static WebTransfers& Get() {
        // Never destroyed: requests held by process-wide managers may outlive every static.
        static WebTransfers* transfers = new WebTransfers();
        return *transfers;
    }

    const WebRequestSettings& Settings() const { return m_settings; }

    void SetSettings(const WebRequestSettings& settings) {
        m_settings = settings;
        ApplyMultiSettings();
    }

    int Running() const { return static_cast<int>(m_active.size()); }

    void Start(const std::shared_ptr<WebRequest>& request);
    void Stop(WebRequest& request);
    bool Wait(int timeoutMs);

private:
    WebTransfers() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        if (m_multi == nullptr) {
            throw Error("libcurl could not create its transfer driver");
        }
        ApplyMultiSettings();
        Engine::AddFrameHook([this] { Pump(); });
    }

    void ApplyMultiSettings() {
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          std::max(0L, m_settings.maxHostConnections));
        curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS,
                          std::max(0L, m_settings.maxTotalConnections));
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS,
                          std::max(1L, m_settings.maxCachedConnections));
    }

    // The frame hook: one non-blocking round of transfer work, then the finished ones,
    // then the transfers too slow on average.
    void Pump() {
        if (m_active.empty()) {
            return;
        }
        curl_multi_perform(m_multi, &m_running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                Complete(message->easy_handle, message->data.result);
            }
        }
        StopSlowTransfers();
    }

    void StopSlowTransfers();
    void Complete(CURL* easy, CURLcode result);
    void Detach(WebRequest& request);

    CURLM* m_multi = nullptr;
    WebRequestSettings m_settings;
    std::unordered_map<CURL*, std::shared_ptr<WebRequest>> m_active;
    // Transfers libcurl still ran after the last perform; fewer than m_active means some
    // have finished and wait for the next frame to be collected.
    int m_running = 0;
};

// libcurl callbacks. They run inside curl_multi_perform on the frame thread and touch
// nothing but the request's own buffers.
struct WebRequestCallbacks {
    static size_t Body(char* data, size_t size, size_t count, void* user) {
        const size_t bytes = size * count;
        auto* request = static_cast<WebRequest*>(user);
        if (request->AppendBody(data, bytes)) {
            return bytes;
        }
        // Anything but the count ends the transfer; the pause code holds it back.
        return request->m_failReason.empty() ? CURL_WRITEFUNC_PAUSE : 0;
    }
    static size_t HeaderData(char* data, size_t size, size_t count, void* user) {
        const size_t bytes = size * count;
        auto* request = static_cast<WebRequest*>(user);
        request->CountReceived(bytes);
        request->OnHeaderLine(std::string_view(data, bytes));
        return request->m_failReason.empty() ? bytes : 0;
    }
};

void WebTransfers::StopSlowTransfers() {
    const long minimum = m_settings.minAverageBytesPerSecond;
    const long after = m_settings.minAverageAfterSeconds;
    if (minimum <= 0 || after < 0) {
        return;
    }
    const std::int64_t now = SteadyNowNs();
    std::vector<std::shared_ptr<WebRequest>> slow;
    for (const auto& [easy, request] : m_active) {
        if (request->m_firstByteNs < 0) {
            continue;  // nothing came yet: the connect time-out and the idle check watch it
        }
        const double seconds = static_cast<double>(now - request->m_firstByteNs) / 1e9;
        if (seconds > static_cast<double>(after) && static_cast<double>(request->m_receivedBytes) <
                                                        static_cast<double>(minimum) * seconds) {
            slow.push_back(request);
        }
    }
    for (const auto& request : slow) {
        const double seconds = static_cast<double>(now - request->m_firstByteNs) / 1e9;
        Stop(*request);
        request->Finish(true, fmt::format("Operation timed out: {0} bytes in {1:.0f} s, less than "
                                          "the {2} bytes per second required",
                                          request->m_receivedBytes, seconds, minimum));
        request->m_timedOut = true;
    }
}

void WebTransfers::Start(const std::shared_ptr<WebRequest>& request) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        throw Error("libcurl could not create a transfer");
    }
    WebRequest& r = *request;
    r.m_easy = easy;
    r.m_curlError.assign(CURL_ERROR_SIZE, '\0');

    r.m_maxBodyBytes = r.m_method != WebRequest::Method::Head && r.m_bufferLimit == 0
                           ? std::max<std::int64_t>(0, m_settings.maxBodyBytes)
                           : 0;
    const bool localPath = !r.m_url.empty() && r.m_url.front() == '/';
    const std::string url = localPath ? FileUrlOf(r.m_url) : r.m_url;
    const bool local = localPath || StartsWithIgnoreCase(url, "file:");

    CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.m_curlError.data());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequestCallbacks::Body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequestCallbacks::HeaderData);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_settings.lowSpeedLimitBytes);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_settings.lowSpeedTimeSeconds);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, m_settings.totalTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, m_settings.tcpKeepAlive ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, m_settings.tcpKeepIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, m_settings.tcpKeepIdleSeconds);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, m_settings.receiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, m_settings.maxRedirects);
    if (code == CURLE_OK) {
        code = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, m_settings.protocols.c_str());
    }
    // A redirect never leads to a local file.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_settings.userAgent.c_str());

    curl_slist* headers = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : r.m_requestHeaders) {
        if (local && EqualsIgnoreCase(name, "Range")) {
            if (auto range = ByteRangeOf(value)) {
                curl_easy_setopt(easy, CURLOPT_RANGE, range->c_str());
            }
            continue;
        }
        if (EqualsIgnoreCase(name, "Content-Type")) {
            hasContentType = true;
        }
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    switch (r.m_method) {
        case WebRequest::Method::Get:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case WebRequest::Method::Head:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            break;
        case WebRequest::Method::Post:
        case WebRequest::Method::Put:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            if (r.m_method == WebRequest::Method::Put) {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
            }
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.m_requestBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                             r.m_requestBody.empty()
                                 ? ""
                                 : reinterpret_cast<const char*>(r.m_requestBody.data()));
            if (!hasContentType) {
                headers =
                    curl_slist_append(headers, r.m_contentType.empty()
                                                   ? "Content-Type:"
                                                   : ("Content-Type: " + r.m_contentType).c_str());
            }
            // The body goes out with the request; no wait for "100 Continue".
            headers = curl_slist_append(headers, "Expect:");
            break;
    }
    r.m_headerList = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    if (code != CURLE_OK) {
        const std::string text = curl_easy_strerror(code);
        Detach(r);
        r.Finish(true, text);
        throw Error("the request to " + r.m_url + " could not be started: " + text);
    }

    // A local address that names something other than a regular file (a directory, a
    // device that never ends) is refused before libcurl reads it.
    if (local) {
        if (auto path = localPath ? std::optional<std::string>(r.m_url) : LocalPathOf(url)) {
            struct stat info {};
            if (::stat(path->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
                Detach(r);
                r.Finish(true, "Couldn't read file " + *path + ": not a regular file");
                return;
            }
        }
    }

    const CURLMcode added = curl_multi_add_handle(m_multi, easy);
    if (added != CURLM_OK) {
        const std::string text = curl_multi_strerror(added);
        Detach(r);
        r.Finish(true, text);
        throw Error("the request to " + r.m_url + " could not be started: " + text);
    }
    m_active.emplace(easy, request);
    if (m_active.size() <= PUSH_LIMIT) {
        curl_multi_perform(m_multi, &m_running);
    }
}

void WebTransfers::Detach(WebRequest& request) {
    if (request.m_easy != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(request.m_easy));
        request.m_easy = nullptr;
    }
    if (request.m_headerList != nullptr) {
        curl_slist_free_all(static_cast<curl_slist*>(request.m_headerList));
        request.m_headerList = nullptr;
    }
}

void WebTransfers::Stop(WebRequest& request) {
    auto* easy = static_cast<CURL*>(request.m_easy);
    if (easy == nullptr) {
        return;
    }
    curl_multi_remove_handle(m_multi, easy);
    Detach(request);
    m_active.erase(easy);  // may drop the driver's reference; callers hold their own
}

void WebTransfers::Complete(CURL* easy, CURLcode result) {
    auto found = m_active.find(easy);
    if (found == m_active.end()) {
        curl_multi_remove_handle(m_multi, easy);
        return;
    }
    std::shared_ptr<WebRequest> request = found->second;
    WebRequest& r = *request;
    if (!r.m_headerPartial.empty()) {
        r.OnHeaderLine("\n");
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);

    r.m_responseCode = status;
    if (effective != nullptr && r.m_url.front() != '/') {
        r.m_finalUrl = effective;
    }
    if (length >= 0) {
        r.m_expectedLength = static_cast<std::int64_t>(length);
    }

    bool networkError = false;
    std::string error;
    if (result != CURLE_OK) {
        networkError = true;
        error = !r.m_failReason.empty() ? r.m_failReason : std::string(r.m_curlError.c_str());
        if (error.empty()) {
            error = curl_easy_strerror(result);
        }
    } else if (status >= 400) {
        r.m_httpError = true;
        error = r.m_statusLine.empty() ? "HTTP error " + std::to_string(status) : r.m_statusLine;
    } else if (scheme != nullptr && EqualsIgnoreCase(scheme, "FILE") && length < 0) {
        networkError = true;
        error = "Couldn't read file " + r.m_url + ": not a regular file";
    }

    curl_multi_remove_handle(m_multi, easy);
    Detach(r);
    r.Finish(networkError, std::move(error));
    r.m_timedOut = result == CURLE_OPERATION_TIMEDOUT;
    m_active.erase(found);
}

bool WebTransfers::Wait(int timeoutMs) {
    if (m_active.empty()) {
        return false;
    }
    if (static_cast<std::size_t>(m_running) < m_active.size()) {
        return true;  // finished transfers wait to be collected: nothing to wait for
    }
    int ready = 0;
    curl_multi_poll(m_multi, nullptr, 0, std::max(0, timeoutMs), &ready);
    return true;
}

// --- WebRequest ---

WebRequest::WebRequest(Passkey, Method method, std::string url)
    : m_method(method), m_url(std::move(url)) {}

WebRequest::~WebRequest() {
    // A request still in the driver is owned by it, so none is destroyed while running.
    if (m_easy != nullptr || m_headerList != nullptr) {
        WebTransfers::Get().Stop(*this);
    }
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    if (url.empty()) {
        throw ArgumentError("A web request needs an address (url is empty)");
    }
    return std::make_shared<WebRequest>(Passkey{}, Method::Get, std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    if (url.empty()) {
        throw ArgumentError("A web request needs an address (url is empty)");
    }
    return std::make_shared<WebRequest>(Passkey{}, Method::Head, std::move(url));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<std::uint8_t> body,
                                             std::string contentType) {
    if (url.empty()) {
        throw ArgumentError("A web request needs an address (url is empty)");
    }
    auto request = std::make_shared<WebRequest>(Passkey{}, Method::Post, std::move(url));
    request->m_requestBody = std::move(body);
    request->m_contentType = std::move(contentType);
    return request;
}

std::shared_ptr<WebRequest> WebRequest::Put(std::string url, std::vector<std::uint8_t> body,
                                            std::string contentType) {
    auto request = Post(std::move(url), std::move(body), std::move(contentType));
    request->m_method = Method::Put;
    return request;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (m_sent || m_released) {
        throw InvalidOperationError("request headers cannot change once the request is sent");
    }
    if (name.empty() || name.find_first_of(":\r\n") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos) {
        throw ArgumentError("invalid request header name or value: " + std::string(name));
    }
    for (auto& header : m_requestHeaders) {
        if (EqualsIgnoreCase(header.first, name)) {
            header.second.assign(value);
            return;
        }
    }
    m_requestHeaders.emplace_back(std::string(name), std::string(value));
}

void WebRequest::Send() {
    if (m_released) {
        throw InvalidOperationError("a released request cannot be sent");
    }
    if (m_sent || m_done) {
        throw InvalidOperationError("a request can be sent only once");
    }
    m_sent = true;
    if (m_bufferLimit > 0) {
        // The buffer fills to about this much every frame: allocate it once.
        m_body.reserve(m_bufferLimit +
                       static_cast<std::size_t>(WebTransfers::Get().Settings().receiveBufferBytes));
    }
    WebTransfers::Get().Start(shared_from_this());
}

void WebRequest::Abort() {
    if (m_done) {
        return;
    }
    auto self = shared_from_this();
    WebTransfers::Get().Stop(*this);
    Finish(true, "Request aborted");
}

void WebRequest::Fail(std::string reason) {
    auto self = shared_from_this();
    WebTransfers::Get().Stop(*this);
    Finish(true, std::move(reason));
}

void WebRequest::Release() {
    Abort();
    m_released = true;
    std::vector<std::uint8_t>().swap(m_body);
    std::vector<std::vector<std::uint8_t>>().swap(m_pieces);
    std::vector<std::uint8_t>().swap(m_requestBody);
    m_responseHeaders.clear();
    m_responseHeaders.shrink_to_fit();
    m_requestHeaders.clear();
    m_headerPartial.clear();
}

void WebRequest::Finish(bool networkError, std::string error) {
    m_done = true;
    m_timedOut = false;
    m_networkError = networkError;
    if (networkError) {
        m_httpError = false;
    }
    m_error = std::move(error);
}

bool WebRequest::AppendBody(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (m_bufferLimit > 0) {
        if (!m_body.empty() && m_body.size() + size > m_bufferLimit) {
            m_paused = true;  // libcurl keeps these bytes and hands them over again on resume
            return false;
        }
        m_body.insert(m_body.end(), bytes, bytes + size);
        m_downloadedBytes += static_cast<std::int64_t>(size);
        CountReceived(size);
        return true;
    }
    if (m_maxBodyBytes > 0 &&
        m_downloadedBytes + static_cast<std::int64_t>(size) > m_maxBodyBytes) {
        m_failReason = fmt::format(
            "the body of {0} is longer than the {1} bytes a request keeps "
            "in memory",
            m_url, m_maxBodyBytes);
        return false;
    }
    CountReceived(size);
    m_downloadedBytes += static_cast<std::int64_t>(size);
    // Within the buffer made for the announced length, or in pieces: never a copy of the
    // whole body while it grows.
    if (m_pieces.empty() && m_body.size() + size <= m_body.capacity()) {
        m_body.insert(m_body.end(), bytes, bytes + size);
        return true;
    }
    while (size > 0) {
        if (m_pieces.empty() || m_pieces.back().size() == m_pieces.back().capacity()) {
            const std::size_t held = static_cast<std::size_t>(m_downloadedBytes) - size;
            m_pieces.emplace_back().reserve(
                std::clamp(held, FIRST_PIECE_BYTES, LARGEST_PIECE_BYTES));
        }
        std::vector<std::uint8_t>& piece = m_pieces.back();
        const std::size_t take = std::min(size, piece.capacity() - piece.size());
        piece.insert(piece.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
    return true;
}

void WebRequest::CountReceived(std::size_t size) {
    if (m_firstByteNs < 0 && size > 0) {
        m_firstByteNs = SteadyNowNs();
    }
    m_receivedBytes += static_cast<std::int64_t>(size);
}

void WebRequest::Gather() const {
    if (m_pieces.empty()) {
        return;
    }
    std::size_t total = m_body.size();
    for (const auto& piece : m_pieces) {
        total += piece.size();
    }
    if (m_body.capacity() < total) {
        std::vector<std::uint8_t> body;
        body.reserve(total);
        body.insert(body.end(), m_body.begin(), m_body.end());
        m_body.swap(body);
    }
    for (auto& piece : m_pieces) {
        m_body.insert(m_body.end(), piece.begin(), piece.end());
        std::vector<std::uint8_t>().swap(piece);  // freed as soon as it is copied
    }
    m_pieces.clear();
}

void WebRequest::SetReceiveBufferLimit(std::size_t maxBufferedBytes) {
    if (m_sent || m_released) {
        throw InvalidOperationError("the buffer limit cannot change once the request is sent");
    }
    m_bufferLimit = maxBufferedBytes;
}

void WebRequest::ResumeIfPaused() {
    if (m_paused && m_easy != nullptr) {
        m_paused = false;
        // May hand the held bytes over at once, through the body callback.
        curl_easy_pause(static_cast<CURL*>(m_easy), CURLPAUSE_CONT);
    }
}

void WebRequest::OnHeaderLine(std::string_view chunk) {
    // libcurl hands HTTP headers over one line per call; local files give several lines
    // at once. Lines are cut here either way.
    m_headerPartial.append(chunk);
    std::size_t start = 0;
    for (std::size_t end; (end = m_headerPartial.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string_view line(m_headerPartial.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (StartsWithIgnoreCase(line, "HTTP/")) {
            // A new response (after an interim answer or a redirect) starts afresh.
            m_responseHeaders.clear();
            m_statusLine.assign(engine::TrimAsciiWhitespace(line));
            m_expectedLength.reset();
            const std::size_t space = line.find(' ');
            long code = 0;
            if (space != std::string_view::npos) {
                std::string_view digits = line.substr(space + 1, 3);
                std::from_chars(digits.data(), digits.data() + digits.size(), code);
            }
            m_responseCode = code;
        } else if (line.empty()) {
            // End of a header block: the announced body length is known now.
            if (m_easy != nullptr) {
                curl_off_t length = -1;
                curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                  &length);
                if (length >= 0) {
                    m_expectedLength = static_cast<std::int64_t>(length);
                    ExpectBody(m_expectedLength.value());
                }
            }
        } else if ((line.front() == ' ' || line.front() == '\t') && !m_responseHeaders.empty()) {
            auto& value = m_responseHeaders.back().second;
            value.push_back(' ');
            value.append(engine::TrimAsciiWhitespace(line));
        } else {
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos && colon > 0) {
                m_responseHeaders.emplace_back(
                    std::string(engine::TrimAsciiWhitespace(line.substr(0, colon))),
                    std::string(engine::TrimAsciiWhitespace(line.substr(colon + 1))));
            }
        }
    }
    m_headerPartial.erase(0, start);
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    for (auto it = m_responseHeaders.rbegin(); it != m_responseHeaders.rend(); ++it) {
        if (EqualsIgnoreCase(it->first, name)) {
            return it->second;
        }
    }
    return std::nullopt;
}

float WebRequest::DownloadProgress() const {
    if (m_done) {
        return 1.0f;
    }
    if (m_expectedLength && *m_expectedLength > 0) {
        const double fraction =
            static_cast<double>(m_downloadedBytes) / static_cast<double>(*m_expectedLength);
        return static_cast<float>(std::min(1.0, fraction));
    }
    return 0.0f;
}

void WebRequest::TakeReceivedData(std::vector<std::uint8_t>& into) {
    Gather();
    into.clear();
    into.swap(m_body);
    ResumeIfPaused();
}

std::vector<std::uint8_t> WebRequest::TakeReceivedData() {
    Gather();
    std::vector<std::uint8_t> taken;
    taken.swap(m_body);
    ResumeIfPaused();
    return taken;
}

void WebRequest::ExpectBody(std::int64_t length) {
    if (m_bufferLimit > 0 || m_method == Method::Head || m_responseCode >= 300) {
        return;  // drained as it comes, no body, or not the body of the final answer
    }
    if (m_maxBodyBytes > 0 && length > m_maxBodyBytes) {
        m_failReason = fmt::format(
            "{0} announced {1} bytes, more than the {2} bytes a request "
            "keeps in memory",
            m_url, length, m_maxBodyBytes);
        return;
    }
    // The whole body in one buffer of its announced length.
    if (m_pieces.empty() && m_body.empty() && m_downloadedBytes == 0) {
        m_body.reserve(static_cast<std::size_t>(length));
    }
}

std::optional<std::int64_t> WebRequest::ParseHttpDate(std::string_view text) {
    const std::string value(engine::TrimAsciiWhitespace(text));
    if (value.empty()) {
        return std::nullopt;
    }
    const time_t seconds = curl_getdate(value.c_str(), nullptr);
    if (seconds == static_cast<time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

void WebRequest::SetSettings(const WebRequestSettings& settings) {
    WebTransfers::Get().SetSettings(settings);
}

WebRequestSettings WebRequest::Settings() {
    return WebTransfers::Get().Settings();
}

int WebRequest::RunningCount() {
    return WebTransfers::Get().Running();
}

bool WebRequest::WaitForActivity(int timeoutMs) {
    if (Engine::InFrame()) {
        throw InvalidOperationError("WaitForActivity cannot be called inside a frame");
    }
    return WebTransfers::Get().Wait(timeoutMs);
}

}  // namespace engine
