// WebRequest: one asynchronous HTTP(S) or local-file request, performed by libcurl's multi
// interface and advanced once per frame.
//
// Shell code makes a request with a factory (`Get`, `Head`, `Post`, `Put`, `PostForm` for a
// multipart form, `Create` for any method by name), adds request
// headers, calls `Send()` and then polls it — or yields it from a routine, since it is an
// AsyncOperation — until `IsDone()`. While it runs, the body received so far is available
// (`ReceivedData()`), and a streaming consumer drains it every frame with
// `TakeReceivedData()`, so a long body never sits whole in memory. A consumer that never
// drains finds the whole body there once the request is done.
//
//     auto request = engine::WebRequest::Get("http://127.0.0.1:8080/list.txt");
//     request->Send();
//     ... every frame: if (request->IsDone()) { use request->ReceivedData(); }
//
// Addresses: "http://", "https://" and "file://" (libcurl's FILE protocol, read in one go
// when the transfer first runs; meant for the small files of the shipped-files directory).
// An address that is an absolute file-system path ("/dir/GameConfig.ini") is read as the
// local file of that name. For local files the file's length is reported as a
// "Content-Length" response header and a "Range: bytes=A-B" request header selects that part
// of the file; a missing file, or a directory, is a network error.
//
// Outcome: a finished request is exactly one of success, network error (the server could
// not be reached, the transfer did not complete, a time-out struck, the body outgrew what
// may be kept in memory, the request was aborted or failed by its consumer) or HTTP error
// (a complete response with a status of 400 or more); `Error()` describes the last two, and
// `IsTimeout()` tells a time-out from the other network errors.
//
// Time limits (WebRequestSettings): a connect time-out, an idle check (libcurl's low-speed
// window, which any burst of bytes restarts), an overall limit per transfer, and a minimum
// average rate counted from the first byte received, which a trickle of a few bytes now and
// then cannot satisfy. A body kept whole (no receive buffer limit) is held in one copy: in a
// buffer of the announced length, or, without one, in pieces gathered into one buffer when
// it is first read; it may not outgrow `maxBodyBytes`.
//
// Threads: frame thread only, like everything of the engine. Transfers are advanced by one
// engine frame hook (registered on first use) that calls curl_multi_perform and
// curl_multi_info_read once per frame without blocking; `Send()` also gives new transfers
// one non-blocking push so that their request goes out in the same frame. libcurl's
// callbacks run inside those calls, on the frame thread, and only append to the request's
// own buffers; they never call shell code. Whether a request is done, and its outcome,
// change only in the frame hook, `Abort`, `Fail` and `Release`; the status, the headers and
// the body received so far may also grow during any `Send` (the push) and during
// `TakeReceivedData` (which resumes a transfer held back by its buffer limit).
//
// Ownership: requests are shared (`std::shared_ptr`); a sent request is also held by the
// transfer driver until it finishes, so it runs to the end even when its creator drops it.
// `Release()` ends a running transfer and frees the buffers; the object stays valid for
// whoever still holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Routine.h"

namespace engine {

// Settings of every transfer started after they are set; connection limits apply at once.
struct WebRequestSettings {
    // Time allowed to open a connection (name lookup and TCP and TLS handshakes).
    long connectTimeoutMs = 10000;
    // A transfer that moves fewer than `lowSpeedLimitBytes` per second for
    // `lowSpeedTimeSeconds` seconds fails as a time-out (idle or stalled server). 0 turns
    // the check off.
    long lowSpeedLimitBytes = 1;
    long lowSpeedTimeSeconds = 30;
    // Upper bound on a whole transfer, from Send to its end; 0: none.
    long totalTimeoutMs = 60L * 60 * 1000;
    // A transfer that, counted from the first byte it received (headers included), has
    // received less than `minAverageBytesPerSecond` per second on average once it is older
    // than `minAverageAfterSeconds` fails as a time-out. 0 turns the check off.
    long minAverageBytesPerSecond = 1024;
    long minAverageAfterSeconds = 60;
    // The longest body a request keeps whole in memory (one without a receive buffer
    // limit; HEAD requests have none): a longer announced length fails when the headers
    // arrive, a longer body as soon as it grows past the limit, as a network error naming
    // it. 0: no limit.
    std::int64_t maxBodyBytes = std::int64_t{256} << 20;
    // Connections opened at once to one host; further transfers to it wait inside the
    // driver for a free connection. 0: no limit.
    long maxHostConnections = 8;
    // Connections open at once in all; 0: no limit.
    long maxTotalConnections = 0;
    // Finished connections kept open for reuse (keep-alive pool size).
    long maxCachedConnections = 32;
    // TCP keep-alive probes on idle connections, and the idle time before the first one.
    bool tcpKeepAlive = true;
    long tcpKeepIdleSeconds = 60;
    // Size of libcurl's receive buffer per transfer; one frame reads at most a bounded
    // number of these per transfer.
    long receiveBufferBytes = 128 * 1024;
    // Redirects followed (http and https only); 0: none.
    long maxRedirects = 10;
    // Protocols a request may use, as a libcurl protocol list.
    std::string protocols = "http,https,file";
    std::string userAgent = "brannic/0.1";
    // HTTPS servers must present a certificate that verifies, for the host name asked for,
    // against the system's certificate authorities, or, when this names a PEM file, against
    // the authorities in it instead.
    std::string caFile;
};

// One section of a multipart form (PostForm): a field `name` with its bytes, sent as a file
// when `fileName` is given, with a Content-Type line when `contentType` is given.
struct MultipartFormSection {
    std::string name;
    std::vector<std::uint8_t> data;
    std::string fileName;
    std::string contentType;
};

class WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
    struct Passkey {};

public:
    enum class Method { Get, Head, Post, Put, Custom };
    using Header = std::pair<std::string, std::string>;

    // A request that is not sent yet. ArgumentError for an empty address.
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Head(std::string url);
    // POST and PUT send `body` as it is, with `contentType` as Content-Type (no such header
    // when empty).
    static std::shared_ptr<WebRequest> Post(std::string url, std::vector<std::uint8_t> body,
                                            std::string contentType);
    static std::shared_ptr<WebRequest> Put(std::string url, std::vector<std::uint8_t> body,
                                           std::string contentType);
    // A request with the method `method` (an HTTP method token such as "GET" or "DELETE";
    // ArgumentError otherwise) and `body` (none when empty) sent as it is, with
    // `contentType` as Content-Type as for Post. GET without a body and HEAD are Get and
    // Head; POST and PUT are Post and Put.
    static std::shared_ptr<WebRequest> Create(std::string url, std::string method,
                                              std::vector<std::uint8_t> body,
                                              std::string contentType);
    // A request that is already done as a network error with `reason` as its error text,
    // for callers that must hand a finished request to someone even when theirs could not
    // be made (an empty address, a bad method). `url` may be empty.
    static std::shared_ptr<WebRequest> Failed(std::string url, std::string reason);
    // A POST of the sections as "multipart/form-data" under a boundary that none of them
    // contains. ArgumentError for a section without name, or with a name, file name or
    // content type holding CR, LF or NUL (a '"' in a name is sent as %22).
    static std::shared_ptr<WebRequest> PostForm(std::string url,
                                                const std::vector<MultipartFormSection>& sections);
    // The multipart body of `sections` under `boundary`, and a boundary that none of the
    // sections' bytes contains (random).
    static std::vector<std::uint8_t> MultipartBody(
        const std::vector<MultipartFormSection>& sections, std::string_view boundary);
    static std::string MultipartBoundary(const std::vector<MultipartFormSection>& sections);

    WebRequest(Passkey, Method method, std::string url);
    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Adds a request header; a later value for the same name (case-insensitive) replaces
    // the earlier one. InvalidOperationError once sent. ArgumentError for a name that is
    // empty or holds ':', CR or LF, or a value that holds CR or LF.
    void SetRequestHeader(std::string_view name, std::string_view value);

    // For consumers that drain every frame: while `maxBufferedBytes` or more wait to be
    // taken, the transfer stops reading from its connection (TCP holds the server back) and
    // goes on once TakeReceivedData has emptied the buffer, so one frame never gathers more
    // than about that much. 0 (the default) buffers without limit, for consumers that read
    // the body once the request is done. Before Send.
    void SetReceiveBufferLimit(std::size_t maxBufferedBytes);

    // Starts the transfer. InvalidOperationError when sent before or released; engine::Error
    // when libcurl refuses the request (it is then done, as a network error).
    void Send();

    // Ends a running transfer; the request is then done with the network error "Request
    // aborted". An unsent request becomes done the same way; a finished one is unchanged.
    void Abort();
    // Ends the request as a network error with `reason` as its error text: a running
    // transfer is stopped, a finished one has its outcome replaced. For consumers that find
    // the body unusable (it could not be stored, it is not what was announced).
    void Fail(std::string reason);
    // Aborts a running transfer and frees the body and the headers.
    void Release();

    const std::string& Url() const { return m_url; }
    Method GetMethod() const { return m_method; }
    // The method as sent: "GET", "HEAD", "POST", "PUT" or the custom one.
    const std::string& MethodName() const { return m_methodName; }
    // The address that answered, after redirects; the request address until done.
    const std::string& FinalUrl() const { return m_finalUrl.empty() ? m_url : m_finalUrl; }

    bool IsSent() const { return m_sent; }
    bool IsDone() const override { return m_done; }
    bool IsRunning() const { return m_sent && !m_done; }
    float Progress() const override { return DownloadProgress(); }

    // HTTP status of the last response (0 before one arrived, and for local files).
    long ResponseCode() const { return m_responseCode; }
    bool IsNetworkError() const { return m_networkError; }
    bool IsHttpError() const { return m_httpError; }
    // A network error because a time limit struck: the connect time-out, the idle check,
    // the overall limit or the minimum average rate.
    bool IsTimeout() const { return m_done && m_networkError && m_timedOut; }
    // Done without network or HTTP error.
    bool IsSuccess() const { return m_done && !m_networkError && !m_httpError; }
    // What went wrong, empty on success: libcurl's description for network errors, the
    // status line ("HTTP/1.1 404 Not Found") for HTTP errors.
    const std::string& Error() const { return m_error; }

    // Headers of the final response in arrival order; names as the server wrote them.
    const std::vector<Header>& ResponseHeaders() const { return m_responseHeaders; }
    // The last value of header `name` (case-insensitive), or nothing.
    std::optional<std::string> GetResponseHeader(std::string_view name) const;

    // Received bytes / expected length: 0 while the length is unknown, 1 once done.
    float DownloadProgress() const;
    // Body bytes received so far, including those already taken.
    std::int64_t DownloadedBytes() const { return m_downloadedBytes; }
    // Body length the response announced, when it did.
    std::optional<std::int64_t> ExpectedLength() const { return m_expectedLength; }

    // Body bytes received and not yet taken. Valid until the next frame hook, Send, Take or
    // Release.
    const std::vector<std::uint8_t>& ReceivedData() const {
        Gather();
        return m_body;
    }
    std::string Text() const {
        Gather();
        return std::string(m_body.begin(), m_body.end());
    }
    // Hands the bytes not yet taken to the caller and empties the request's buffer.
    // `into` is cleared and swapped with the buffer, so a consumer that keeps its vector
    // reuses both allocations from frame to frame.
    void TakeReceivedData(std::vector<std::uint8_t>& into);
    std::vector<std::uint8_t> TakeReceivedData();

    // Settings for the transfers started from now on (see WebRequestSettings).
    static void SetSettings(const WebRequestSettings& settings);
    static WebRequestSettings Settings();

    // Seconds since 1970 of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT" and the older
    // forms HTTP allows), or nothing when the text is not one.
    static std::optional<std::int64_t> ParseHttpDate(std::string_view text);

    // Transfers sent and not finished.
    static int RunningCount();
    // For hosts and tests with nothing else to do between frames: blocks on the running
    // transfers' sockets until one of them is ready or libcurl's next timer is due, at most
    // `timeoutMs` milliseconds; it performs no transfer work itself (the next frame does).
    // Answers at once, false, when no transfer is running. Never call it inside a frame.
    static bool WaitForActivity(int timeoutMs);

private:
    friend class WebTransfers;
    friend struct WebRequestCallbacks;

    void Finish(bool networkError, std::string error);
    // Appends what libcurl received; false (nothing appended) when the buffer is full and
    // the transfer must pause, or when the body outgrew its limit (m_failReason says so).
    bool AppendBody(const char* data, std::size_t size);
    void OnHeaderLine(std::string_view line);
    void ResumeIfPaused();
    // Moves the pieces of a body of unknown length into m_body, freeing each as it goes.
    void Gather() const;
    // The final answer announced `length` body bytes: refused beyond the in-memory limit,
    // else one buffer of that size is made for a body kept whole.
    void ExpectBody(std::int64_t length);
    // Counts bytes received for the minimum average rate.
    void CountReceived(std::size_t size);

    Method m_method;
    std::string m_methodName;
    std::string m_url;
    std::string m_finalUrl;
    std::vector<Header> m_requestHeaders;
    std::vector<std::uint8_t> m_requestBody;
    std::string m_contentType;

    bool m_sent = false;
    bool m_done = false;
    bool m_released = false;
    bool m_networkError = false;
    bool m_httpError = false;
    bool m_timedOut = false;
    std::string m_error;
    // Why the request stopped its own transfer (a body over its limit); the error text.
    std::string m_failReason;

    long m_responseCode = 0;
    std::string m_statusLine;
    std::vector<Header> m_responseHeaders;
    std::string m_headerPartial;  // a header line split across callbacks
    std::optional<std::int64_t> m_expectedLength;
    std::int64_t m_downloadedBytes = 0;
    // The body: one buffer, and for a body kept whole whose length was not announced, the
    // pieces received since it was last gathered.
    mutable std::vector<std::uint8_t> m_body;
    mutable std::vector<std::vector<std::uint8_t>> m_pieces;
    std::size_t m_bufferLimit = 0;
    std::int64_t m_maxBodyBytes = 0;  // 0: none
    bool m_paused = false;
    // Header and body bytes received, and when the first of them came (steady clock, ns).
    std::int64_t m_receivedBytes = 0;
    std::int64_t m_firstByteNs = -1;

    void* m_easy = nullptr;  // the libcurl easy handle while sent and not finished
    void* m_headerList = nullptr;
    std::string m_curlError;  // libcurl's error buffer
};

}  // namespace engine
