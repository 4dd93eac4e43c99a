#include "net/UG_TcpSocketContext.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "net/FrameCutter.h"
#include "net/NetText.h"
#include "script/UG_ComponentPool.h"

using engine::Log;

namespace net {

void SocketSettings::Validate() const {
    if (maxFrameBytes < 0) {
        throw engine::ArgumentError("maxFrameBytes must be 0 or more, not " +
                                    std::to_string(maxFrameBytes));
    }
    if (connectTimeout.count() <= 0) {
        throw engine::ArgumentError("connectTimeout must be more than 0 ms, not " +
                                    std::to_string(connectTimeout.count()));
    }
}

}  // namespace net

UG_TcpSocketContext::UG_TcpSocketContext(net::IPEndPoint remoteEndPoint, UG_SocketType type,
                                         net::SocketSettings settings)
    : UG_SocketContext(std::move(remoteEndPoint), type), m_settings(settings) {
    m_settings.Validate();
}

UG_TcpSocketContext::~UG_TcpSocketContext() = default;

bool UG_TcpSocketContext::StartSocket() {
    const std::string address = m_remoteEndPoint.Address();
    const int port = m_remoteEndPoint.Port();
    const int family = m_remoteEndPoint.IsV6() ? AF_INET6 : AF_INET;
    m_Socket.Reset(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    int error = 0;
    if (!m_Socket) {
        error = errno;
    } else {
        const int on = 1;
        setsockopt(m_Socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    m_Status.store(ss_connecting, std::memory_order_release);
    m_connectDeadline = std::chrono::steady_clock::now() + m_settings.connectTimeout;
    if (error == 0) {
        if (connect(m_Socket.Get(), m_remoteEndPoint.SockAddr(),
                    m_remoteEndPoint.SockAddrLength()) == 0) {
            m_connectFinished = true;
            Log::InfoFormat("StartSocket ip = {0}, port = {1} connected", address, port);
            return true;
        }
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            Log::InfoFormat("StartSocket ip = {0}, port = {1} connecting", address, port);
            return true;
        }
    }
    ConnectFailed(error);
    return false;
}

void UG_TcpSocketContext::ConnectFailed(int error) {
    m_Status.store(ss_disconnected, std::memory_order_release);
    Log::InfoFormat("StartSocket ip = {0}, port = {1} Failed({2})", m_remoteEndPoint.Address(),
                    static_cast<int>(m_remoteEndPoint.Port()),
                    net::SocketErrorText("connect", error));
    UG_SocketContext::ResetSocket();
}

UG_SocketContext::ConnectProgress UG_TcpSocketContext::FinishConnect() {
    if (m_connectFinished) {
        return ConnectProgress::Done;
    }
    if (!m_Socket) {
        return ConnectProgress::Failed;
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(m_Socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0) {
        m_connectFinished = true;
        return ConnectProgress::Done;
    }
    if (error == EINPROGRESS || error == EALREADY) {
        return ConnectProgress::Pending;
    }
    ConnectFailed(error);
    return ConnectProgress::Failed;
}

std::optional<std::chrono::steady_clock::time_point> UG_TcpSocketContext::ConnectDeadline() const {
    if (m_connectFinished || !m_Socket) {
        return std::nullopt;
    }
    return m_connectDeadline;
}

void UG_TcpSocketContext::FailConnect(int error) {
    if (!m_connectFinished && m_Socket) {
        ConnectFailed(error);
    }
}

bool UG_TcpSocketContext::WantsRead() {
    return !PauseReadingIfOver(static_cast<std::size_t>(m_settings.maxFrameBytes));
}

void UG_TcpSocketContext::ResetSocket() {
    UG_SocketContext::ResetSocket();
    m_RecvBuffer.Clear();
    m_SendBuffer.Clear();
    m_sendTaken.clear();
    m_sendTaken.shrink_to_fit();
    std::vector<std::uint8_t> dropped;
    {
        engine::MutexLock lock(m_SharedLock);
        dropped.swap(m_pendingSend);
        m_sendClosed = true;
    }
}

bool UG_TcpSocketContext::ReceiveSocket() {
    if (!m_Socket) {
        return false;
    }
    std::uint8_t* room = m_RecvBuffer.Reserve(RECEIVE_BYTES);
    const ssize_t got = recv(m_Socket.Get(), room, RECEIVE_BYTES, MSG_DONTWAIT);
    if (got == 0) {
        return false;  // the peer closed the connection
    }
    if (got < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            return true;  // nothing there after all; the connection is fine
        }
        return ReceiveFailed(net::SocketErrorText("recv", error));
    }
    m_RecvBuffer.Commit(static_cast<std::size_t>(got));
    std::string error;
    if (!ParseMessage(error)) {
        return ReceiveFailed(error);
    }
    return true;
}

bool UG_TcpSocketContext::ReceiveFailed(const std::string& error) {
    m_Status.store(ss_connect_error, std::memory_order_release);
    const std::string address = m_remoteEndPoint.Address();
    const int port = m_remoteEndPoint.Port();
    const char* type = net::SocketTypeName(m_Type);
    const char* state = net::SocketStateName(ss_connect_error);
    Log::InfoFormat("[ReceiveSocket] ip = {0}, port = {1}, type = {2}, status = {3}, error = {4}",
                    address, port, type, state, error);
    Log::InfoFormat(
        "[ReceiveSocket] ip = {0}, port = {1}, type = {2}, status = {3} ParseMessage "
        "error)",
        address, port, type, state);
    return false;
}

bool UG_TcpSocketContext::ParseMessage(std::string& error) {
    std::size_t payloadBytes = 0;
    const net::CutResult result = net::CutFrames(
        m_RecvBuffer, m_settings.maxFrameBytes, [&](std::span<const std::uint8_t> payload) {
            auto msg = UG_ComponentPool::Acquire<ReqResponseMsg>();
            auto frame = std::make_shared<UG_MemorySteam>();
            frame->stream = update::ByteStream(
                std::vector<std::uint8_t>(payload.begin(), payload.end()), false);
            msg->m_reqAppMsg = nullptr;
            msg->m_resAppMsg = std::move(frame);
            payloadBytes += payload.size();
            m_cut.push_back(std::move(msg));
        });
    if (!m_cut.empty()) {
        QueueFrames(m_cut, payloadBytes);
    }
    if (!result.Ok()) {
        error = result.Describe(m_settings.maxFrameBytes);
        return false;
    }
    return true;
}

bool UG_TcpSocketContext::CheckSend() {
    if (!m_SendBuffer.Empty()) {
        return true;
    }
    engine::MutexLock lock(m_SharedLock);
    return !m_pendingSend.empty();
}

bool UG_TcpSocketContext::WriteMessage(std::shared_ptr<UG_MemorySteam> msg, bool isPing) {
    (void)isPing;  // pings and messages go the same way; no record of either is kept
    if (!msg) {
        return true;
    }
    const std::vector<std::uint8_t>& bytes = msg->stream.Bytes();
    engine::MutexLock lock(m_SharedLock);
    if (!m_sendClosed) {
        m_pendingSend.insert(m_pendingSend.end(), bytes.begin(), bytes.end());
    }
    return true;
}

bool UG_TcpSocketContext::WriteSocket() {
    if (m_Status.load(std::memory_order_acquire) == ss_connecting) {
        m_Status.store(ss_connected, std::memory_order_release);
        return true;
    }
    {
        engine::MutexLock lock(m_SharedLock);
        m_sendTaken.swap(m_pendingSend);
    }
    if (!m_sendTaken.empty()) {
        m_SendBuffer.Append(m_sendTaken.data(), m_sendTaken.size());
        m_sendTaken.clear();
    }
    if (m_SendBuffer.Empty()) {
        return true;
    }
    int error = EBADF;
    if (m_Socket) {
        const ssize_t sent = send(m_Socket.Get(), m_SendBuffer.Data(), m_SendBuffer.Size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            m_SendBuffer.Consume(static_cast<std::size_t>(sent));  // the rest goes next pass
            return true;
        }
        error = errno;
    }
    const std::string address = m_remoteEndPoint.Address();
    const int port = m_remoteEndPoint.Port();
    const char* type = net::SocketTypeName(m_Type);
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        Log::InfoFormat("[WriteSocket] ip = {0}, port = {1}, type = {2}", address, port, type);
        return true;
    }
    Log::InfoFormat("[WriteSocket] ip = {0}, port = {1}, type = {2}, status = {3}, error = {4}",
                    address, port, type, net::SocketStateName(m_Status.load()),
                    net::SocketErrorText("send", error));
    return false;
}
