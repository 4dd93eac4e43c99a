// UG_TcpSocketContext: the socket context of a plain TCP session, and the place where the
// sessions' wire format lives.
//
// Server to client: frames, each a 32-bit signed little-endian payload length N and then
// N payload bytes (net/FrameCutter.h); a frame may arrive split over any number of reads,
// one read may hold several. Each complete frame is queued as a ReqResponseMsg whose
// m_resAppMsg stream holds the payload. Client to server: the bytes scripts pass to
// UG_NetManager::SendMessage, exactly as passed, in call order; no header is added.
//
// The socket is non-blocking with Nagle off. StartSocket begins the connect and returns
// at once; the network thread waits for the socket to become writable and then calls
// FinishConnect, or FailConnect once SocketSettings::connectTimeout has passed. Reads take
// at most RECEIVE_BYTES per call; a frame longer than SocketSettings::maxFrameBytes (or
// with a negative length) fails the connection as any receive error does; while the
// frames waiting for the frame thread are over that same limit the socket is not read.
//
// Threads: see UG_SocketContext. WriteMessage (frame thread) only appends to a buffer
// under the context's lock; the network thread takes that buffer over when it writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "net/ByteQueue.h"
#include "net/UG_SocketContext.h"

namespace net {

// The limits of one connection. Defaults: frames up to 16 MiB, 10 s to connect.
struct SocketSettings {
    // The largest payload a frame may announce; >= 0.
    std::int32_t maxFrameBytes = 16 << 20;
    // How long a connect may take before it fails; > 0.
    std::chrono::milliseconds connectTimeout{10000};

    // ArgumentError naming the setting that is out of range.
    void Validate() const;
};

}  // namespace net

class UG_TcpSocketContext : public UG_SocketContext {
public:
    // The most one receive call reads.
    static constexpr std::size_t RECEIVE_BYTES = 4096;

    UG_TcpSocketContext(net::IPEndPoint remoteEndPoint, UG_SocketType type,
                        net::SocketSettings settings = {});
    ~UG_TcpSocketContext() override;

    bool StartSocket() override;
    void ResetSocket() override;
    bool ReceiveSocket() override;
    bool CheckSend() override;
    void CheckRetrySend() override {}
    bool WriteMessage(std::shared_ptr<UG_MemorySteam> msg, bool isPing) override;
    bool WriteSocket() override;

    bool ConnectFinished() const override { return m_connectFinished; }
    ConnectProgress FinishConnect() override;
    std::optional<std::chrono::steady_clock::time_point> ConnectDeadline() const override;
    void FailConnect(int error) override;
    bool WantsRead() override;

    const net::SocketSettings& Settings() const { return m_settings; }

    // Received bytes not yet cut into frames. Network thread.
    net::ByteQueue m_RecvBuffer;
    // Bytes taken over from WriteMessage and not yet sent. Network thread.
    net::ByteQueue m_SendBuffer;

private:
    // Cuts complete frames off m_RecvBuffer and queues them. False, with `error` set, for
    // a malformed header (the frames before it are queued).
    bool ParseMessage(std::string& error);
    // The failure path of ReceiveSocket: ss_connect_error and the two log lines.
    bool ReceiveFailed(const std::string& error);
    void ConnectFailed(int error);

    const net::SocketSettings m_settings;
    bool m_connectFinished = false;
    std::chrono::steady_clock::time_point m_connectDeadline;
    // Scratch of ParseMessage, kept for its capacity.
    std::vector<std::shared_ptr<ReqResponseMsg>> m_cut;
    std::vector<std::uint8_t> m_sendTaken;

    // Bytes WriteMessage accepted that the network thread has not taken yet.
    std::vector<std::uint8_t> m_pendingSend GUARDED_BY(m_SharedLock);
    // Set by ResetSocket: later messages are accepted and dropped, as they can never go.
    bool m_sendClosed GUARDED_BY(m_SharedLock) = false;
};
