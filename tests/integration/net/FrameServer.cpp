#include "FrameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "engine/core/Coding.h"

namespace brannic::test {

struct FrameServer::Connection {
    int fd = -1;
    bool v6 = false;
    std::deque<Bytes> outgoing;  // one entry per write
    std::size_t sentOfFront = 0;
    bool reading = true;
    bool closeAfterWrite = false;
    bool peerClosed = false;
    bool closed = false;
    Bytes received;
    Bytes echoPending;  // echo mode: bytes not yet cut into frames
};

namespace {

void NonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int Listen(int family, int port, int* boundPort) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    NonBlocking(fd);
    return fd;
}

}  // namespace

FrameServer::FrameServer(Options options) : m_options(options) {
    int port = options.port;
    if (options.ipv4) {
        m_listen4 = Listen(AF_INET, port, &port);
        if (m_listen4 < 0) {
            throw std::runtime_error("frame server: cannot listen on 127.0.0.1: " +
                                     std::string(std::strerror(errno)));
        }
    }
    if (options.ipv6) {
        // The same port as IPv4; a busy port there is tried again with another pair.
        for (int attempt = 0; attempt < 20; ++attempt) {
            int bound = 0;
            m_listen6 = Listen(AF_INET6, port, &bound);
            if (m_listen6 >= 0) {
                port = bound;
                break;
            }
            if (options.port != 0 || m_listen4 < 0) {
                break;
            }
            close(m_listen4);
            port = 0;
            m_listen4 = Listen(AF_INET, 0, &port);
        }
        if (m_listen6 < 0) {
            throw std::runtime_error("frame server: cannot listen on ::1: " +
                                     std::string(std::strerror(errno)));
        }
    }
    m_port = port;
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("frame server: no pipe");
    }
    m_thread = std::thread([this] { Serve(); });
}

FrameServer::~FrameServer() {
    {
        engine::MutexLock lock(m_mutex);
        m_stop = true;
    }
    Wake();
    m_thread.join();
    for (auto& [id, c] : m_connections) {
        if (!c->closed) {
            close(c->fd);
        }
    }
    for (int fd : {m_listen4, m_listen6, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

FrameServer::Bytes FrameServer::Frame(std::string_view payload) {
    Bytes frame = Header(static_cast<std::int32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

FrameServer::Bytes FrameServer::Header(std::int32_t length) {
    char header[4];
    engine::EncodeFixedInt32(header, length);
    return Bytes(header, sizeof(header));
}

void FrameServer::Wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake[1], &byte, 1);
}

int FrameServer::WaitForConnection(int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    engine::MutexLock lock(m_mutex);
    while (static_cast<int>(m_connections.size()) < count) {
        if (!m_changed.WaitUntil(m_mutex, deadline) &&
            static_cast<int>(m_connections.size()) < count) {
            return 0;
        }
    }
    return count;
}

int FrameServer::Connections() const {
    engine::MutexLock lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

bool FrameServer::IsV6(int id) const {
    engine::MutexLock lock(m_mutex);
    auto it = m_connections.find(id);
    return it != m_connections.end() && it->second->v6;
}

void FrameServer::Send(int id, Bytes bytes) {
    {
        engine::MutexLock lock(m_mutex);
        auto it = m_connections.find(id);
        if (it == m_connections.end()) {
            throw std::invalid_argument("frame server: no connection " + std::to_string(id));
        }
        it->second->outgoing.push_back(std::move(bytes));
    }
    Wake();
}

void FrameServer::SendInPieces(int id, const Bytes& bytes, int pieces) {
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / std::max(1, pieces));
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        Send(id, bytes.substr(at, step));
    }
}

void FrameServer::Close(int id) {
    {
        engine::MutexLock lock(m_mutex);
        auto it = m_connections.find(id);
        if (it != m_connections.end()) {
            it->second->closeAfterWrite = true;
        }
    }
    Wake();
}

void FrameServer::StopReading(int id) {
    {
        engine::MutexLock lock(m_mutex);
        auto it = m_connections.find(id);
        if (it != m_connections.end()) {
            it->second->reading = false;
        }
    }
    Wake();
}

void FrameServer::ResumeReading(int id) {
    {
        engine::MutexLock lock(m_mutex);
        auto it = m_connections.find(id);
        if (it != m_connections.end()) {
            it->second->reading = true;
        }
    }
    Wake();
}

FrameServer::Bytes FrameServer::Received(int id) const {
    engine::MutexLock lock(m_mutex);
    auto it = m_connections.find(id);
    return it == m_connections.end() ? Bytes() : it->second->received;
}

bool FrameServer::WaitForReceived(int id, std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    engine::MutexLock lock(m_mutex);
    while (true) {
        auto it = m_connections.find(id);
        if (it != m_connections.end() && it->second->received.size() >= bytes) {
            return true;
        }
        if (!m_changed.WaitUntil(m_mutex, deadline)) {
            it = m_connections.find(id);
            return it != m_connections.end() && it->second->received.size() >= bytes;
        }
    }
}

bool FrameServer::WaitForPeerClose(int id, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    engine::MutexLock lock(m_mutex);
    while (true) {
        auto it = m_connections.find(id);
        if (it != m_connections.end() && it->second->peerClosed) {
            return true;
        }
        if (!m_changed.WaitUntil(m_mutex, deadline)) {
            it = m_connections.find(id);
            return it != m_connections.end() && it->second->peerClosed;
        }
    }
}

void FrameServer::Serve() {
    std::vector<pollfd> fds;
    std::vector<int> ids;
    m_mutex.Lock();
    while (!m_stop) {
        fds.clear();
        ids.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listen4, POLLIN, 0});
        fds.push_back({m_listen6, POLLIN, 0});
        for (auto& [id, c] : m_connections) {
            if (c->closed) {
                continue;
            }
            if (c->closeAfterWrite && c->outgoing.empty()) {
                shutdown(c->fd, SHUT_RDWR);
                close(c->fd);
                c->closed = true;
                continue;
            }
            short events = 0;
            if (c->reading && !c->peerClosed) {
                events |= POLLIN;
            }
            if (!c->outgoing.empty()) {
                events |= POLLOUT;
            }
            fds.push_back({c->fd, events, 0});
            ids.push_back(id);
        }
        m_mutex.Unlock();
        poll(fds.data(), fds.size(), -1);
        m_mutex.Lock();
        if (fds[0].revents != 0) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (fds[1].revents != 0) {
            Accept(m_listen4, false);
        }
        if (fds[2].revents != 0) {
            Accept(m_listen6, true);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            Connection& c = *m_connections[ids[i]];
            const short ready = fds[i + 3].revents;
            if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0 && c.reading) {
                ReadFrom(c);
            }
            if ((ready & POLLOUT) != 0 && !c.closed) {
                WriteTo(c);
            }
        }
        m_changed.NotifyAll();
    }
    m_mutex.Unlock();
}

void FrameServer::Accept(int listener, bool v6) {
    while (true) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->v6 = v6;
        const int id = static_cast<int>(m_connections.size()) + 1;
        m_connections[id] = std::move(c);
    }
}

void FrameServer::ReadFrom(Connection& c) {
    char buffer[65536];
    const ssize_t got = recv(c.fd, buffer, sizeof(buffer), 0);
    if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            c.peerClosed = true;
        }
        return;
    }
    c.received.append(buffer, static_cast<std::size_t>(got));
    if (!m_options.echo) {
        return;
    }
    c.echoPending.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    while (c.echoPending.size() - at >= 4) {
        const std::int32_t length = engine::DecodeFixedInt32(c.echoPending.data() + at);
        if (length < 0 || c.echoPending.size() - at - 4 < static_cast<std::size_t>(length)) {
            break;
        }
        c.outgoing.push_back(c.echoPending.substr(at, 4 + static_cast<std::size_t>(length)));
        at += 4 + static_cast<std::size_t>(length);
    }
    c.echoPending.erase(0, at);
}

void FrameServer::WriteTo(Connection& c) {
    while (!c.outgoing.empty()) {
        const Bytes& front = c.outgoing.front();
        const ssize_t sent =
            send(c.fd, front.data() + c.sentOfFront, front.size() - c.sentOfFront, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                c.outgoing.clear();  // the client is gone
                c.peerClosed = true;
            }
            return;
        }
        c.sentOfFront += static_cast<std::size_t>(sent);
        if (c.sentOfFront < front.size()) {
            return;
        }
        c.outgoing.pop_front();
        c.sentOfFront = 0;
        return;  // one write per readiness: separate writes stay separate sends
    }
}

}  // namespace brannic::test
