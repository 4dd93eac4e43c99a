// UG_NetManager: the scripts' two TCP sessions with the game servers, one per channel
// (ST_Load, ST_Attack), and the network thread that does all their socket work.
//
// Scripts ask for a connection (RequestConnect), send bytes (SendMessage), ask for a
// disconnection (RequestDisconnect) and read a channel's state (GetCurrSocketStatus); the
// network thread connects, writes and reads, cuts what arrives into frames (see
// UG_TcpSocketContext for the wire format) and posts state notices. Once a frame, the boot
// controller's per-frame pump calls Update, which hands everything that happened to the
// Lua function Network.OnSocket through the framework command "DispatchMessage"
// (SocketCommand), in this order: every ST_Load frame, every ST_Attack frame, then the
// notices in posting order. A frame's key is "104>>" + the channel's name and its bytes the
// payload; a notice's key is "101>>" + the channel's name and its bytes the decimal text
// of the UG_SocketStatus ("0" for Success). The shell never reconnects by itself.
//
// Threads. Every operation is called on the frame thread; Network.OnSocket may call any of
// them. The network thread blocks in one poll over the open sockets and a wake-up event:
// a request, bytes to send and a stop wake it at once, and the poll's time-out is the next
// due disconnection or connect time-out. No socket call runs while a lock the frame thread
// takes is held, and no lock is held while Lua runs: the frame thread never waits on the
// network. The five class-wide locks guard the lists and slots named below; a context
// guards its own frame queue and outgoing bytes.
//
// The singleton (UG_Singleton) starts its network thread when it is made; tests and hosts
// may also make instances of their own, which stop their thread when destroyed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/BackgroundJob.h"
#include "engine/core/Mutex.h"
#include "events/UG_Singleton.h"
#include "net/ConnectReqInfo.h"
#include "net/UG_SocketContext.h"
#include "net/UG_SocketStatus.h"
#include "net/UG_SocketType.h"
#include "net/UG_TcpSocketContext.h"
#include "net/WakeEvent.h"

class UG_NetManager : public UG_Singleton<UG_NetManager> {
public:
    // The body of the "DispatchMessage" command: the key and the bytes.
    using MessageBody = std::pair<std::string, std::vector<std::uint8_t>>;

    // Not used by the shell.
    static constexpr std::int32_t m_maxReconnectionNum = 3;
    // Held for the scripts; not used by the shell.
    static inline std::int32_t _count = 0;

    // Starts the network thread (StartNetManager).
    UG_NetManager();
    // Stops it (StopNetManager).
    ~UG_NetManager();
    UG_NetManager(const UG_NetManager&) = delete;
    UG_NetManager& operator=(const UG_NetManager&) = delete;

    // Empties the request lists and the maps, stamps m_LastDT and starts the network
    // thread. InvalidOperationError while the thread runs; when only m_Running was set to
    // false, waits for the old thread to end first.
    void StartNetManager();
    // Ends the network thread (at once, even in the middle of a connect), closes both
    // contexts and empties both slots, the notices, the request lists and the message
    // numbers (not the server frame numbers).
    void StopNetManager();

    // Resolves `_serverIp` (an address in text form resolves to itself; a name goes to the
    // system's resolver on this thread) and queues a connect to its first address. A host
    // with no address or a failed lookup gives a Disconnected notice instead. ArgumentError
    // for a channel that is not ST_Load or ST_Attack and for a port outside 1 to 65535.
    void RequestConnect(const std::string& _serverIp, std::int32_t _serverPort,
                        UG_SocketType _sType);
    // Queues a disconnection; the network thread carries out the queued ones at most once a
    // second (since m_LastDT): an occupied slot gives a Disconnected notice and is emptied.
    void RequestDisconnect(UG_SocketType _sType);
    // Queues a copy of `message` for sending on the channel, unchanged. Logged and dropped
    // when the channel has no connect request since the start, or no context.
    void SendMessage(UG_SocketType _type, std::span<const std::uint8_t> message);
    // Delivers the frames and notices waiting at the start of the call (see above). A call
    // made from inside Network.OnSocket does nothing. When a script's error leaves
    // Network.OnSocket, what was not delivered yet stays queued for the next Update and
    // the error goes on to the caller.
    void Update();
    // The channel's state: Disconnected for an empty slot; else from the context's state
    // (ss_connecting: Connecting, ss_connected: Success, ss_connect_error: Fail, others:
    // Disconnected).
    UG_SocketStatus GetCurrSocketStatus(UG_SocketType _type);
    // Diagnostic: without a text, the text is the hexadecimal dump of `_decodeData`; logs
    // "DebugDecodeMsg1 svrFrame = ..., decodeData_len = ..., decodeStr = ..." and decodes
    // the text back. Errors (no data, bad digits) are logged, never raised.
    void DebugDecodeMsg(const std::optional<std::string>& _decodeStr,
                        const std::optional<std::vector<std::uint8_t>>& _decodeData,
                        std::int32_t _svrFrame);

    // The limits of connections made from now on. ArgumentError for values out of range
    // (nothing changes then).
    net::SocketSettings Settings() const;
    void SetSettings(const net::SocketSettings& settings);

    // Blocks the calling thread until `predicate()` answers true, checking it now and after
    // every pass of the network loop, or until `timeout` passed; answers the last result.
    // For hosts and tests that wait for the network between frames.
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    // Whether a frame or a notice waits for Update.
    bool HasPendingDelivery();
    // The notices waiting for Update.
    std::size_t PendingNoticeCount();
    // Passes of this manager's network loop so far (each pass ends with a
    // poll that returned): a loop blocked in its poll does not count.
    std::uint64_t NetworkPasses();
    // Whether the network thread is running (started and not yet ended).
    bool NetThreadAlive() const;

    // The context in the channel's slot, or none. For tests and diagnostics.
    std::shared_ptr<UG_SocketContext> SocketContext(UG_SocketType type);

    // --- the scripts' fields ---

    // When the disconnect requests were last carried out, in ms since 1970 (system clock).
    std::int64_t LastDT() const { return m_LastDT.load(std::memory_order_acquire); }
    void SetLastDT(std::int64_t ms);
    // The network loop runs while this is true; setting it false ends the loop.
    bool Running() const { return m_Running.load(std::memory_order_acquire); }
    void SetRunning(bool running);

    // Last delay of a PingPong notice; -1 until then.
    std::int64_t m_LockstepDelayMs = -1;
    bool m_isReconnection = false;
    std::int32_t m_loadReconnectionNum = 0;
    std::string ip;
    std::int32_t port = 0;
    std::string pvpIP;
    std::int32_t pvpPort = 0;
    std::int64_t roomID = 0;
    std::string token;
    // A key held for the scripts (11 characters); the shell never reads it.
    std::string serverKey = DEFAULT_SERVER_KEY;
    bool isOneClickLoad = false;

    static constexpr const char* DEFAULT_SERVER_KEY = "brannic-svk";

private:
    void NetworkLoop(const engine::BackgroundJob::Control& control);
    void ConnectPending();
    void ProcessDisconnects(std::chrono::system_clock::time_point now);
    // The poll time-out: the next due disconnection or connect time-out, -1 for none.
    int NextTimeoutMs(const std::vector<std::shared_ptr<UG_SocketContext>>& polled) const;
    // The network-thread side of a connect that did not come about: the slot is emptied.
    void DropFailedConnect(const std::shared_ptr<UG_SocketContext>& context);
    void LoseConnection(const std::shared_ptr<UG_SocketContext>& context);
    void PostNotice(UG_SocketType type, UG_SocketStatus status, std::int64_t delayMs = 0);
    void NotifyPassed();
    void Deliver(std::string key, std::vector<std::uint8_t> bytes);
    static void RequireChannel(UG_SocketType type);

    // Class-wide locks, made before any instance.
    static inline engine::Mutex m_NotifyMsgLock;
    static inline engine::Mutex m_SocketsLock;
    static inline engine::Mutex m_ConnectReqListLock;
    static inline engine::Mutex m_DisconnectListLock;
    static inline engine::Mutex m_CurSvrFrameDictLock;

    std::array<std::shared_ptr<UG_SocketContext>, ST_MAX> m_Sockets GUARDED_BY(m_SocketsLock);
    std::vector<ConnectStateInfo> m_NotifyMsg GUARDED_BY(m_NotifyMsgLock);
    std::vector<ConnectReqInfo> m_ConnectReqList GUARDED_BY(m_ConnectReqListLock);
    std::vector<UG_SocketType> m_DisconnectList GUARDED_BY(m_DisconnectListLock);
    // Frame thread only.
    std::map<UG_SocketType, std::int32_t> m_MsgSeqDict;
    std::map<UG_SocketType, std::int32_t> m_CurSvrFrameDict GUARDED_BY(m_CurSvrFrameDictLock);
    std::atomic<std::int64_t> m_LastDT{0};
    engine::BackgroundJob m_NetThread;
    std::atomic<bool> m_Running{false};

    // Settings for the connects the network thread makes next.
    net::SocketSettings m_settings GUARDED_BY(m_ConnectReqListLock);
    net::WakeEvent m_wake;
    // Network passes, for WaitUntil.
    std::uint64_t m_passes GUARDED_BY(m_NotifyMsgLock) = 0;
    std::uint64_t m_loopPasses GUARDED_BY(m_NotifyMsgLock) = 0;
    engine::CondVar m_passed;
    // Frame thread: changes at every stop, so an Update that a script's StopNetManager
    // interrupted delivers nothing more; set while Update delivers.
    std::uint64_t m_session = 0;
    bool m_delivering = false;
};
