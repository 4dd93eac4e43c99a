// UG_SocketContext: one TCP connection to a game server on behalf of UG_NetManager, the
// abstract base of the socket contexts (UG_TcpSocketContext is the one concrete kind).
//
// The manager's network thread makes a context per connect request, starts it, and then
// in every pass of its loop asks it what to wait for, reads (ReceiveSocket) and writes
// (WriteSocket) when its socket is ready, and resets it when the connection is dropped.
// Everything that touches the socket, and the buffers of bytes on their way in and out,
// belong to the network thread alone. Two things are shared with the frame thread, under
// the context's own lock: the queue of received frames (the network thread appends, the
// manager's Update takes them) and the bytes that WriteMessage accepted and the network
// thread has not taken yet. m_Status is atomic: the frame thread reads it for
// GetCurrSocketStatus. So no socket call ever runs under a lock the frame thread waits on.
//
// A context serves one connection only: after ResetSocket it has no socket and is never
// started again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/File.h"
#include "engine/core/Mutex.h"
#include "net/IPEndPoint.h"
#include "net/ReqResponseMsg.h"
#include "net/UG_SocketType.h"
#include "script/UG_IComponent.h"
#include "update/UG_MemorySteam.h"

class UG_SocketContext : public UG_IComponent {
public:
    using FrameQueue = std::deque<std::shared_ptr<ReqResponseMsg>>;
    // What a connect that StartSocket left in progress has come to.
    enum class ConnectProgress { Pending, Done, Failed };
    // What a queued frame counts for against the queue limit besides its payload (the
    // records that carry it).
    static constexpr std::size_t FRAME_OVERHEAD_BYTES = 128;

    UG_SocketContext(net::IPEndPoint remoteEndPoint, UG_SocketType type);
    ~UG_SocketContext() override;
    UG_SocketContext(const UG_SocketContext&) = delete;
    UG_SocketContext& operator=(const UG_SocketContext&) = delete;

    // Does nothing: a context is never reused.
    void Clear() override {}

    // --- network thread ---

    // Opens the connection. True when the context is connected or connecting.
    virtual bool StartSocket() = 0;
    // Closes the connection (shut down both ways, then closed; failures ignored) and
    // forgets all bytes on their way in and out. Frames already queued stay. m_Status is
    // not changed. Also the frame thread, once the network thread has ended.
    virtual void ResetSocket();
    // True exactly when m_Status is ss_connecting.
    virtual bool checkConnecting() const;
    // Reads what arrived and queues the complete frames. False: the connection is lost.
    virtual bool ReceiveSocket() = 0;
    // True when bytes are waiting to be sent.
    virtual bool CheckSend() = 0;
    virtual void CheckRetrySend() = 0;
    // Confirms a fresh connection or sends queued bytes. False: the connection is lost.
    virtual bool WriteSocket() = 0;
    // Does nothing: no ping is ever sent.
    void CheckSendPing() {}

    // Whether a connect in progress has finished (true for a context that never had
    // one to wait for).
    virtual bool ConnectFinished() const { return true; }
    // Looks at the result of a connect in progress once its socket reported readiness;
    // on Failed the context has no socket any more and is in ss_disconnected.
    virtual ConnectProgress FinishConnect() { return ConnectProgress::Done; }
    // When a connect in progress is given up; none when there is none.
    virtual std::optional<std::chrono::steady_clock::time_point> ConnectDeadline() const {
        return std::nullopt;
    }
    // Gives a connect in progress up (its time is over): as a failed FinishConnect.
    virtual void FailConnect(int error) { (void)error; }
    // Whether the socket should be read in this pass: false while the frames waiting for
    // the frame thread are over the queue limit (TCP then holds the server back; the
    // frame thread's TakeFrames reports the pause so that the manager wakes the loop).
    virtual bool WantsRead() { return true; }

    bool HasSocket() const { return static_cast<bool>(m_Socket); }
    int SocketFd() const { return m_Socket.Get(); }

    // --- frame thread ---

    // Queues a message's bytes for sending. True when accepted.
    virtual bool WriteMessage(std::shared_ptr<UG_MemorySteam> msg, bool isPing) = 0;
    // Moves every queued frame, oldest first, to the back of `out`. Answers whether the
    // network thread had stopped reading because of the queue limit and may read again.
    bool TakeFrames(FrameQueue& out);
    // Puts frames taken but not delivered back at the front, in their order.
    void ReturnFrames(FrameQueue& frames);

    // --- any thread ---

    std::size_t QueuedFrameCount() const;
    // Payload bytes plus FRAME_OVERHEAD_BYTES per frame.
    std::size_t QueuedFrameBytes() const;

    const net::IPEndPoint m_remoteEndPoint;
    const UG_SocketType m_Type;
    std::atomic<SOCKET_STATE> m_Status{ss_init};
    // Not written by the shell.
    std::int32_t m_curSvrFrameId = 0;
    // Not used by the shell.
    std::int32_t m_OnceBufferPos = 0;
    // The creation time; not read by the shell.
    const std::chrono::system_clock::time_point m_lastPingDT;
    // Last measured round-trip delay in ms; -1 when there is none. Network thread.
    std::int64_t m_DelayMs = -1;

protected:
    // Appends frames cut by the network thread (emptying `frames`); answers the queue's
    // size in bytes afterwards.
    std::size_t QueueFrames(std::vector<std::shared_ptr<ReqResponseMsg>>& frames,
                            std::size_t payloadBytes);
    // When the queue holds more than `limitBytes`: records that the network thread stops
    // reading (so that TakeFrames reports it) and answers true. One step under the lock,
    // so a TakeFrames in between cannot miss the pause.
    bool PauseReadingIfOver(std::size_t limitBytes);

    // The connection; none before StartSocket and after ResetSocket. Network thread.
    engine::UniqueFd m_Socket;
    // Guards what the frame thread shares with the network thread.
    mutable engine::Mutex m_SharedLock;

private:
    FrameQueue m_ProcessMsgs GUARDED_BY(m_SharedLock);
    std::size_t m_queuedBytes GUARDED_BY(m_SharedLock) = 0;
    bool m_readPaused GUARDED_BY(m_SharedLock) = false;
};
