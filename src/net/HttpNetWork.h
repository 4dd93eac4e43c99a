// HttpNetWork: the HTTP client of the scripts: short synchronous requests that answer the
// response body as text or bytes, uploads that report through a callback, and three
// transfers that run as frame-stepped routines on the engine's web requests.
//
// Synchronous operations run libcurl's easy interface on the calling thread (the frame
// thread when a script calls) and block it until the answer is read or a time-out strikes.
// Every request of the client is made the same way: its own connection, closed afterwards
// (no keep-alive), an overall time-out and a read/write time-out (no byte moving for that
// long), HTTPS certificates checked as the platform does (the system's authorities, or the
// PEM file of engine::WebRequestSettings::caFile), only "http" and "https" addresses, and
// bodies kept in memory up to engine::WebRequestSettings::maxBodyBytes. Once
// CheckServicePoint has run (getInstance runs it), no request waits for
// "100 Continue" before its body, and the engine's web requests (every other part of the
// process) may open up to _cMaxConnectionLimit connections to one host at once; a
// synchronous request holds one connection of its thread at a time.
//
// Outcomes: text operations answer the body read as text (net::HttpText::DecodeBody) or
// none; byte operations the body or none. An answer with an error status, and a transfer
// that fails (refused, unreachable, name failure, time-out, a body shorter than its
// Content-Length, a body over the memory limit) are failures reported as none after the
// log line each operation names; the failure's message is libcurl's description, or the
// status line ("HTTP/1.1 404 Not Found"). Errors before a request goes out — an address
// that is not http(s) or does not parse, a malformed extra header line, an unknown
// encoding name, a negative time-out, a missing required callback — are raised
// (ArgumentError), and so are errors raised by a callback.
//
// Frame-stepped routines (WWWDownloadFile, UploadFile, DownloadTextureFile) answer a
// routine for a scene component to run once per frame (Behaviour::StartCoroutine); they
// never raise: failures are logged and the callback is skipped, or called with the flag
// false. An empty address ends the routine at once.
//
// No threads and no shared state besides the shared instance and the process-wide
// settings: the synchronous operations may run on any thread, the routines on the frame
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Texture2D.h"

class HttpNetWork {
public:
    using Bytes = std::vector<std::uint8_t>;
    using TextCallback = std::function<void(const std::string&)>;

    // The shared instance; none until getInstance first runs.
    static inline std::shared_ptr<HttpNetWork> instance;

    // Seconds.
    std::int32_t ConnectTimeOut = 5;
    std::int32_t ReadTimeOut = 5;
    static constexpr std::int32_t _cMaxConnectionLimit = 512;

    // The shared instance, made (and its CheckServicePoint run) on first use.
    static std::shared_ptr<HttpNetWork> getInstance();
    // Applies the process-wide settings (see the file comment).
    void CheckServicePoint();
    // Whether CheckServicePoint has run in this process.
    static bool ServicePointChecked();

    // Sends `buffer` with method `metype` and answers the response text, after calling
    // `backaction(filepath)` (required). An error status logs the response's body at
    // error level; both kinds of failure answer none without calling back.
    std::optional<std::string> HttpWebSend(const std::string& url, const Bytes& buffer,
                                           const std::string& filepath,
                                           const TextCallback& backaction,
                                           const std::string& metype,
                                           const std::string& contentType);
    // GET with both time-outs `timeout` milliseconds; failures log "无法链接Wed服务器" +
    // message + "url:" + url (information).
    std::optional<std::string> GetHttpResponseData(const std::string& url,
                                                   const std::string& contentType,
                                                   std::int32_t timeout);
    // `paramData` encoded as `code_type`, then PostWebRequestData.
    std::optional<std::string> PostWebRequest(const std::string& url, const std::string& paramData,
                                              const std::string& metype,
                                              const std::string& contentType,
                                              const std::string& code_type,
                                              const std::optional<std::string>& header,
                                              std::int32_t timeout);
    // Sends `paramData` with method `metype`, both time-outs `timeout` milliseconds, and
    // `header` ("Name: value") as one extra header line when given; failures (any error of
    // the exchange) log "无法链接Wed服务器" + message + "url:" + url (information).
    std::optional<std::string> PostWebRequestData(const std::string& url, const Bytes& paramData,
                                                  const std::string& metype,
                                                  const std::string& contentType,
                                                  const std::optional<std::string>& header,
                                                  std::int32_t timeout);
    // Failures log "无法链接Wed服务器" + message + "url:" + url (information).
    std::optional<std::string> GetReturnUrl(const std::string& url, const std::string& contentType,
                                            const std::string& metype);
    // The body as bytes: exactly as long as announced (a shorter body is a failure), the
    // whole body when no length is announced. Failures log "无法链接Wed服务器" + message.
    std::optional<Bytes> GetReturnByte(const std::string& url, const std::string& contentType,
                                       const std::string& metype);
    std::optional<std::string> GetHttpResponse(const std::string& url,
                                               const std::string& contentType);
    std::optional<Bytes> GetHttpDown(const std::string& url, const std::string& contentType);
    // Downloads `url` and, when that gives at least one byte, sends them to `puturl` with
    // HttpWebSend (its answer dropped).
    void PutDownloadFile(const std::string& url, const std::string& puturl,
                         const std::string& filepath, const TextCallback& action,
                         const std::string& metype, const std::string& contentType);
    // Sends `msg` (UTF-8) to `url` + `filepath` with HttpWebSend when both are not empty.
    void PutMessageFile(const std::string& url, const std::string& filepath, const std::string& msg,
                        const TextCallback& action, const std::string& metype,
                        const std::string& contentType);
    // The local date and time in milliseconds since 0001-01-01 00:00.
    std::int64_t GetTimeStamp() const;

    // Frame-stepped routines. WWWDownloadFile logs "下载报错:" + url + ":" + error (error
    // level) on any failure; UploadFile logs "上传报错:" + url + ":" + error on a network
    // failure and calls `action` otherwise (an error status included); DownloadTextureFile
    // calls `action(false, none)` after a network failure, else `action(true, texture)`,
    // the texture none when the body is no PNG or JPEG.
    std::unique_ptr<engine::Routine> WWWDownloadFile(const std::string& url,
                                                     std::function<void(const Bytes&)> a);
    std::unique_ptr<engine::Routine> UploadFile(const std::string& url, Bytes bytes,
                                                std::function<void()> action, std::string metype,
                                                std::string contentType);
    std::unique_ptr<engine::Routine> DownloadTextureFile(
        const std::string& url,
        std::function<void(bool, std::shared_ptr<engine::Texture2D>)> action, std::string metype,
        std::string contentType);
};
