#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace brannic::test {

namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // the client went away
        }
        sent += static_cast<std::size_t>(n);
    }
}

using Clock = std::chrono::steady_clock;

struct Client {
    int fd = -1;
    int number = 0;
    std::string buffer;
    // What a trickling answer still has to send, and when its next piece is due.
    std::string trickle;
    std::size_t trickleBytes = 1;
    Clock::duration trickleEvery{};
    Clock::time_point due{};
    bool closeAfterTrickle = false;
};

// Cuts one complete request off the front of `buffer`, if there is one.
std::optional<ScriptedHttpServer::Request> TakeRequest(std::string& buffer) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    ScriptedHttpServer::Request request;
    std::size_t lineStart = 0;
    bool first = true;
    std::size_t contentLength = 0;
    while (lineStart < end) {
        std::size_t lineEnd = buffer.find("\r\n", lineStart);
        const std::string line = buffer.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const std::size_t a = line.find(' ');
            const std::size_t b = line.find(' ', a + 1);
            request.method = line.substr(0, a);
            request.target = line.substr(a + 1, b - a - 1);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        if (EqualsIgnoreCase(request.headers.back().first, "Content-Length")) {
            contentLength = std::stoul(request.headers.back().second);
        }
    }
    const std::size_t bodyStart = end + 4;
    if (buffer.size() < bodyStart + contentLength) {
        return std::nullopt;
    }
    request.body = buffer.substr(bodyStart, contentLength);
    buffer.erase(0, bodyStart + contentLength);
    return request;
}

}  // namespace

std::optional<std::string> ScriptedHttpServer::Request::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listen < 0 ||
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("scripted server: " + std::string(std::strerror(errno)));
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    const char stop = 'x';
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string ScriptedHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<ScriptedHttpServer::Request> ScriptedHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int ScriptedHttpServer::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::string ScriptedHttpServer::Compose(std::string_view status,
                                        const std::vector<std::string>& headers,
                                        std::string_view body) {
    std::string bytes = "HTTP/1.1 " + std::string(status) + "\r\n";
    for (const auto& header : headers) {
        bytes += header + "\r\n";
    }
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

void ScriptedHttpServer::Serve() {
    std::vector<Client> clients;
    // Answers the complete requests in the client's buffer, until one leaves a trickle to
    // send; false when the connection is to be closed.
    const auto answer = [this](Client& client) {
        while (client.trickle.empty()) {
            auto request = TakeRequest(client.buffer);
            if (!request) {
                return true;
            }
            request->connection = client.number;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(*request);
            }
            const Response response = m_handler(*request);
            SendAll(client.fd, response.bytes);
            if (!response.trickle.empty()) {
                client.trickle = response.trickle;
                client.trickleBytes = std::max<std::size_t>(1, response.trickleBytes);
                client.trickleEvery = std::chrono::milliseconds(response.trickleEveryMs);
                client.due = Clock::now() + client.trickleEvery;
                client.closeAfterTrickle = response.close;
            } else if (response.close) {
                return false;
            }
        }
        return true;
    };
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        int timeoutMs = -1;
        const Clock::time_point now = Clock::now();
        for (const Client& client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            if (!client.trickle.empty()) {
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(client.due - now).count();
                const int ms = static_cast<int>(std::max<long long>(0, wait));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                Client client;
                client.fd = fd;
                client.number = ++m_connections;
                clients.push_back(std::move(client));
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto client = std::find_if(clients.begin(), clients.end(),
                                       [&](const Client& c) { return c.fd == fds[i].fd; });
            char chunk[16384];
            const ssize_t n = ::recv(client->fd, chunk, sizeof(chunk), 0);
            bool closed = n <= 0;
            if (n > 0) {
                client->buffer.append(chunk, static_cast<std::size_t>(n));
                closed = !answer(*client);
            }
            if (closed) {
                ::close(client->fd);
                client->fd = -1;
            }
        }
        for (Client& client : clients) {
            if (client.fd < 0 || client.trickle.empty() || client.due > Clock::now()) {
                continue;
            }
            const std::size_t take = std::min(client.trickleBytes, client.trickle.size());
            SendAll(client.fd, client.trickle.substr(0, take));
            client.trickle.erase(0, take);
            client.due += client.trickleEvery;
            if (client.trickle.empty() && (client.closeAfterTrickle || !answer(client))) {
                ::close(client.fd);
                client.fd = -1;
            }
        }
        clients.erase(std::remove_if(clients.begin(), clients.end(),
                                     [](const Client& c) { return c.fd < 0; }),
                      clients.end());
    }
    for (const Client& client : clients) {
        ::close(client.fd);
    }
}

}  // namespace brannic::test
