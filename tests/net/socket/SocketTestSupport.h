// Helpers of the socket-session tests: a recorder of what UG_NetManager hands to the
// framework command "DispatchMessage" (in place of SocketCommand, which calls Lua), a
// loop that runs Update until the recorder saw what a test expects (blocking on the
// network thread in between, never spinning), and a port that refuses connections.
// Frame thread = the test's thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "net/UG_NetManager.h"

namespace nettest {

struct Delivery {
    std::string key;
    std::string bytes;
    bool operator==(const Delivery&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << d.key << " [" << d.bytes.size() << " bytes] " << d.bytes.substr(0, 40);
}

// Installs itself as the "DispatchMessage" command of a fresh facade for its lifetime.
class Recorder {
public:
    Recorder() {
        AppFacade::Reset();
        AppFacade::Instance().RegisterCommand(NotiConst::DISPATCH_MESSAGE,
                                              [this] { return std::make_unique<Command>(this); });
    }
    ~Recorder() { AppFacade::Reset(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Delivery> calls;
    // Called after a delivery is recorded (a test may throw from it, or call the manager).
    std::function<void(const Delivery&)> onCall;

    // The calls whose key is `key`, their bytes in order.
    std::vector<std::string> BytesOf(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c.key == key) {
                out.push_back(c.bytes);
            }
        }
        return out;
    }
    int Count(const std::string& key, const std::string& bytes) const {
        int n = 0;
        for (const auto& c : calls) {
            n += c.key == key && c.bytes == bytes ? 1 : 0;
        }
        return n;
    }

private:
    class Command : public ControllerCommand {
    public:
        explicit Command(Recorder* recorder) : m_recorder(recorder) {}
        void Execute(const std::any& message) override {
            const auto& body = std::any_cast<const UG_NetManager::MessageBody&>(message);
            m_recorder->calls.push_back(
                Delivery{body.first, std::string(body.second.begin(), body.second.end())});
            if (m_recorder->onCall) {
                m_recorder->onCall(m_recorder->calls.back());
            }
        }

    private:
        Recorder* m_recorder;
    };
};

// Runs manager.Update() until `done()` is true, waiting for the network thread to have
// something to deliver between two updates. False when `timeout` passed first.
inline bool UpdateUntil(UG_NetManager& manager, const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        manager.Update();
        if (done()) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        manager.WaitUntil([&] { return manager.HasPendingDelivery(); }, left);
    }
}

// A TCP port on the loopback address of `family` that is bound but not listening, so a
// connect to it is refused; held until destruction.
class RefusingPort {
public:
    explicit RefusingPort(int family = AF_INET) {
        m_fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof(*v6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(*v4);
        }
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            throw std::runtime_error("cannot bind a refusing port");
        }
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    ~RefusingPort() { close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return m_port; }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A non-blocking connect to the loopback address of `family`, left as it goes; the
// descriptor is the caller's.
inline int StartConnect(int family, int port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(*v6);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(*v4);
    }
    connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    return fd;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace nettest
