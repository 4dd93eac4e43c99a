#include "net/UG_SocketContext.h"

#include <sys/socket.h>

namespace {

std::size_t FrameBytes(const std::shared_ptr<ReqResponseMsg>& msg) {
    const std::size_t payload =
        msg && msg->m_resAppMsg ? static_cast<std::size_t>(msg->m_resAppMsg->stream.Length()) : 0;
    return payload + UG_SocketContext::FRAME_OVERHEAD_BYTES;
}

}  // namespace

UG_SocketContext::UG_SocketContext(net::IPEndPoint remoteEndPoint, UG_SocketType type)
    : m_remoteEndPoint(std::move(remoteEndPoint)),
      m_Type(type),
      m_lastPingDT(std::chrono::system_clock::now()) {}

UG_SocketContext::~UG_SocketContext() = default;

void UG_SocketContext::ResetSocket() {
    if (m_Socket) {
        shutdown(m_Socket.Get(), SHUT_RDWR);
        m_Socket.Reset();
    }
}

bool UG_SocketContext::checkConnecting() const {
    return m_Status.load(std::memory_order_acquire) == ss_connecting;
}

bool UG_SocketContext::TakeFrames(FrameQueue& out) {
    engine::MutexLock lock(m_SharedLock);
    if (out.empty()) {
        out.swap(m_ProcessMsgs);
    } else {
        for (auto& msg : m_ProcessMsgs) {
            out.push_back(std::move(msg));
        }
        m_ProcessMsgs.clear();
    }
    m_queuedBytes = 0;
    const bool paused = m_readPaused;
    m_readPaused = false;
    return paused;
}

void UG_SocketContext::ReturnFrames(FrameQueue& frames) {
    engine::MutexLock lock(m_SharedLock);
    while (!frames.empty()) {
        m_queuedBytes += FrameBytes(frames.back());
        m_ProcessMsgs.push_front(std::move(frames.back()));
        frames.pop_back();
    }
}

std::size_t UG_SocketContext::QueuedFrameCount() const {
    engine::MutexLock lock(m_SharedLock);
    return m_ProcessMsgs.size();
}

std::size_t UG_SocketContext::QueuedFrameBytes() const {
    engine::MutexLock lock(m_SharedLock);
    return m_queuedBytes;
}

std::size_t UG_SocketContext::QueueFrames(std::vector<std::shared_ptr<ReqResponseMsg>>& frames,
                                          std::size_t payloadBytes) {
    engine::MutexLock lock(m_SharedLock);
    for (auto& msg : frames) {
        m_ProcessMsgs.push_back(std::move(msg));
    }
    m_queuedBytes += payloadBytes + frames.size() * FRAME_OVERHEAD_BYTES;
    frames.clear();
    return m_queuedBytes;
}

bool UG_SocketContext::PauseReadingIfOver(std::size_t limitBytes) {
    engine::MutexLock lock(m_SharedLock);
    if (m_queuedBytes <= limitBytes) {
        return false;
    }
    m_readPaused = true;
    return true;
}
