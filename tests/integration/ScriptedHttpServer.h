// ScriptedHttpServer: a tiny HTTP/1.1 server on 127.0.0.1 whose answers a test writes byte
// for byte, for what no real server does on purpose: a Content-Length that lies, a
// connection closed in the middle of a body, a range answer that does not match the
// question, an echo of what the client sent, a body that trickles in a few bytes at a time.
//
//     ScriptedHttpServer server([](const ScriptedHttpServer::Request& r) {
//         return ScriptedHttpServer::Response{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"
//                                             "only6b", true};   // close after sending
//     });
//     auto url = server.Url("/file");
//
// One thread serves every connection (poll over the listening socket, the clients and a
// wake-up pipe, with a poll time-out when a trickle is due); the handler runs on that
// thread, so it must only read what the test set up before. Requests are recorded; the
// destructor stops the thread and closes everything.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brannic::test {

class ScriptedHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int connection = 0;  // 1 for the first connection accepted, 2 for the next, ...
        // The value of header `name` (case-insensitive), or nothing.
        std::optional<std::string> Header(std::string_view name) const;
    };
    struct Response {
        std::string bytes;   // sent as they are: status line, headers and body
        bool close = false;  // close the connection after sending (after the trickle)
        // Sent after `bytes`: `trickleBytes` at a time, one piece every `trickleEveryMs`
        // milliseconds. The connection takes no further request meanwhile.
        std::string trickle;
        std::size_t trickleBytes = 1;
        int trickleEveryMs = 0;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit ScriptedHttpServer(Handler handler);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(std::string_view path) const;
    std::vector<Request> Requests() const;
    int Connections() const;

    // A response with the given status, headers (each "Name: value") and body.
    static std::string Compose(std::string_view status, const std::vector<std::string>& headers,
                               std::string_view body);

private:
    void Serve();

    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    int m_connections = 0;
    std::thread m_thread;
};

}  // namespace brannic::test
