#include "net/UG_NetManager.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <any>
#include <cerrno>

#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "net/NetText.h"
#include "script/Protocal.h"
#include "script/UG_ComponentPool.h"

using engine::Log;
using engine::MutexLock;

namespace {

constexpr std::int64_t DISCONNECT_PACING_MS = 1000;

std::int64_t NowMs(std::chrono::system_clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::string Key(int code, UG_SocketType type) {
    std::string key = std::to_string(code);
    key += ">>";
    key += net::SocketTypeName(type);
    return key;
}

// Keys are made once: a frame's delivery only copies them.
const std::string& FrameKey(UG_SocketType type) {
    static const std::string keys[ST_MAX] = {Key(Protocal::Message, ST_Load),
                                             Key(Protocal::Message, ST_Attack)};
    return keys[type];
}

}  // namespace

UG_NetManager::UG_NetManager() {
    StartNetManager();
}

UG_NetManager::~UG_NetManager() {
    StopNetManager();
}

void UG_NetManager::RequireChannel(UG_SocketType type) {
    if (type != ST_Load && type != ST_Attack) {
        throw engine::ArgumentError("the channel must be ST_Load (0) or ST_Attack (1), not " +
                                    std::to_string(static_cast<int>(type)));
    }
}

void UG_NetManager::StartNetManager() {
    if (m_NetThread.Valid() && !m_NetThread.IsDone()) {
        if (m_Running.load(std::memory_order_acquire)) {
            throw engine::InvalidOperationError("the network thread is already running");
        }
        m_wake.Signal();
        m_NetThread.Wait();  // told to end by m_Running; it ends within one pass
    }
    {
        MutexLock lock(m_NotifyMsgLock);
        m_NotifyMsg.clear();
    }
    {
        MutexLock lock(m_ConnectReqListLock);
        m_ConnectReqList.clear();
    }
    {
        MutexLock lock(m_DisconnectListLock);
        m_DisconnectList.clear();
    }
    {
        MutexLock lock(m_CurSvrFrameDictLock);
        m_CurSvrFrameDict.clear();
    }
    m_MsgSeqDict.clear();
    m_LastDT.store(NowMs(std::chrono::system_clock::now()), std::memory_order_release);
    m_Running.store(true, std::memory_order_release);
    m_NetThread = engine::BackgroundJob::Start(
        "network thread",
        [this](const engine::BackgroundJob::Control& control) { NetworkLoop(control); });
}

void UG_NetManager::StopNetManager() {
    m_Running.store(false, std::memory_order_release);
    if (m_NetThread.Valid()) {
        m_NetThread.RequestStop();
        m_wake.Signal();
        m_NetThread.Wait();
        m_NetThread = engine::BackgroundJob();
    }
    ++m_session;
    std::array<std::shared_ptr<UG_SocketContext>, ST_MAX> contexts;
    {
        MutexLock lock(m_SocketsLock);
        contexts.swap(m_Sockets);
    }
    for (auto& context : contexts) {
        if (context) {
            context->ResetSocket();
        }
    }
    {
        MutexLock lock(m_NotifyMsgLock);
        m_NotifyMsg.clear();
    }
    {
        MutexLock lock(m_ConnectReqListLock);
        m_ConnectReqList.clear();
    }
    {
        MutexLock lock(m_DisconnectListLock);
        m_DisconnectList.clear();
    }
    m_MsgSeqDict.clear();
}

void UG_NetManager::RequestConnect(const std::string& _serverIp, std::int32_t _serverPort,
                                   UG_SocketType _sType) {
    RequireChannel(_sType);
    if (_serverPort < 1 || _serverPort > 65535) {
        throw engine::ArgumentError("the port must be 1 to 65535, not " +
                                    std::to_string(_serverPort));
    }
    Log::Info("RequestConnect:" + _serverIp + " " + std::to_string(_serverPort) + " " +
              net::SocketTypeName(_sType));
    net::LookupResult lookup = net::ResolveHost(_serverIp);
    if (!lookup.error.empty()) {
        Log::Info(lookup.error);
        PostNotice(_sType, UG_SocketStatus::Disconnected);
        return;
    }
    if (lookup.addresses.empty()) {
        Log::Warning("host invalid");
        PostNotice(_sType, UG_SocketStatus::Disconnected);
        return;
    }
    const net::IPEndPoint& first = lookup.addresses.front();
    Log::Info("address[0]:" + first.Address());
    ConnectReqInfo request;
    request.m_REndPoint = net::IPEndPoint(first.SockAddr(), first.SockAddrLength(),
                                          static_cast<std::uint16_t>(_serverPort));
    request.m_Type = _sType;
    {
        MutexLock lock(m_ConnectReqListLock);
        m_ConnectReqList.push_back(std::move(request));
    }
    m_wake.Signal();
    m_MsgSeqDict[_sType] = 1;
    MutexLock lock(m_CurSvrFrameDictLock);
    m_CurSvrFrameDict[_sType] = 0;
}

void UG_NetManager::RequestDisconnect(UG_SocketType _sType) {
    RequireChannel(_sType);
    Log::Info(std::string("RequestDisconnect:") + net::SocketTypeName(_sType));
    std::size_t length = 0;
    {
        MutexLock lock(m_DisconnectListLock);
        m_DisconnectList.push_back(_sType);
        length = m_DisconnectList.size();
    }
    Log::InfoFormat("RequestDisconnect {0} {1}", net::SocketTypeName(_sType), length);
    m_wake.Signal();
}

void UG_NetManager::SendMessage(UG_SocketType _type, std::span<const std::uint8_t> message) {
    RequireChannel(_type);
    const char* name = net::SocketTypeName(_type);
    auto number = m_MsgSeqDict.find(_type);
    if (number == m_MsgSeqDict.end()) {
        Log::InfoFormat("SendMessage type = {0} not exist", name);
        return;
    }
    ++number->second;
    auto msg = std::make_shared<UG_MemorySteam>();
    msg->clientID = number->second;
    msg->stream.Write(message);
    std::shared_ptr<UG_SocketContext> context;
    {
        MutexLock lock(m_SocketsLock);
        context = m_Sockets[_type];
    }
    if (!context) {
        Log::InfoFormat("SendMessage type = {0} not exist", name);
        return;
    }
    if (!context->WriteMessage(std::move(msg), false)) {
        Log::InfoFormat("SendMessage type = {0}", name);
        return;
    }
    m_wake.Signal();
}

void UG_NetManager::Deliver(std::string key, std::vector<std::uint8_t> bytes) {
    AppFacade::Instance().SendMessageCommand(
        NotiConst::DISPATCH_MESSAGE, std::any(MessageBody(std::move(key), std::move(bytes))));
}

void UG_NetManager::Update() {
    if (m_delivering) {
        return;
    }
    m_delivering = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_delivering};
    const std::uint64_t session = m_session;

    // The notices are taken first: every frame queued before one of them is then taken
    // below too, so a frame never reaches the script after the notice that followed it.
    std::vector<ConnectStateInfo> notices;
    {
        MutexLock lock(m_NotifyMsgLock);
        notices.swap(m_NotifyMsg);
    }
    UG_SocketContext::FrameQueue frames;
    for (UG_SocketType type : {ST_Load, ST_Attack}) {
        std::shared_ptr<UG_SocketContext> context;
        {
            MutexLock lock(m_SocketsLock);
            context = m_Sockets[type];
        }
        if (!context) {
            continue;
        }
        if (context->TakeFrames(frames)) {
            m_wake.Signal();  // the network thread had stopped reading this socket
        }
        try {
            while (!frames.empty() && session == m_session) {
                std::shared_ptr<ReqResponseMsg> msg = std::move(frames.front());
                frames.pop_front();
                std::vector<std::uint8_t> bytes;
                if (msg->m_resAppMsg) {
                    bytes = msg->m_resAppMsg->stream.ReadToEnd();
                }
                UG_ComponentPool::Release(std::move(msg));
                Deliver(FrameKey(type), std::move(bytes));
            }
        } catch (...) {
            if (session == m_session) {
                context->ReturnFrames(frames);
                MutexLock lock(m_NotifyMsgLock);
                m_NotifyMsg.insert(m_NotifyMsg.begin(), notices.begin(), notices.end());
            }
            throw;
        }
        frames.clear();
    }
    for (std::size_t i = 0; i < notices.size() && session == m_session; ++i) {
        const ConnectStateInfo& notice = notices[i];
        if (notice.m_Status == UG_SocketStatus::PingPong) {
            m_LockstepDelayMs = notice.m_DelayMs;
            continue;
        }
        const std::string text = std::to_string(static_cast<int>(notice.m_Status));
        try {
            Deliver(Key(Protocal::Connect, notice.m_Type),
                    std::vector<std::uint8_t>(text.begin(), text.end()));
        } catch (...) {
            if (session == m_session) {
                MutexLock lock(m_NotifyMsgLock);
                m_NotifyMsg.insert(m_NotifyMsg.begin(), notices.begin() + i + 1, notices.end());
            }
            throw;
        }
    }
}

UG_SocketStatus UG_NetManager::GetCurrSocketStatus(UG_SocketType _type) {
    RequireChannel(_type);
    SOCKET_STATE state = ss_init;
    {
        MutexLock lock(m_SocketsLock);
        if (!m_Sockets[_type]) {
            return UG_SocketStatus::Disconnected;
        }
        state = m_Sockets[_type]->m_Status.load(std::memory_order_acquire);
    }
    switch (state) {
        case ss_connecting:
            return UG_SocketStatus::Connecting;
        case ss_connected:
            return UG_SocketStatus::Success;
        case ss_connect_error:
            return UG_SocketStatus::Fail;
        case ss_init:
        case ss_disconnected:
            break;
    }
    return UG_SocketStatus::Disconnected;
}

void UG_NetManager::DebugDecodeMsg(const std::optional<std::string>& _decodeStr,
                                   const std::optional<std::vector<std::uint8_t>>& _decodeData,
                                   std::int32_t _svrFrame) {
    try {
        std::string text;
        if (_decodeStr) {
            text = *_decodeStr;
        } else if (_decodeData) {
            text = net::HexDump(*_decodeData);
        }
        if (!_decodeData) {
            throw engine::ArgumentNullError("_decodeData");
        }
        Log::InfoFormat("DebugDecodeMsg1 svrFrame = {0}, decodeData_len = {1}, decodeStr = {2}",
                        _svrFrame, _decodeData->size(), text);
        const update::ByteStream decoded(net::HexDecode(text), false);
        (void)decoded;
    } catch (const std::exception& error) {
        Log::Info(error.what());
    }
}

net::SocketSettings UG_NetManager::Settings() const {
    MutexLock lock(m_ConnectReqListLock);
    return m_settings;
}

void UG_NetManager::SetSettings(const net::SocketSettings& settings) {
    settings.Validate();
    MutexLock lock(m_ConnectReqListLock);
    m_settings = settings;
}

void UG_NetManager::SetLastDT(std::int64_t ms) {
    m_LastDT.store(ms, std::memory_order_release);
    m_wake.Signal();
}

void UG_NetManager::SetRunning(bool running) {
    m_Running.store(running, std::memory_order_release);
    m_wake.Signal();
}

bool UG_NetManager::NetThreadAlive() const {
    return m_NetThread.Valid() && !m_NetThread.IsDone();
}

std::shared_ptr<UG_SocketContext> UG_NetManager::SocketContext(UG_SocketType type) {
    RequireChannel(type);
    MutexLock lock(m_SocketsLock);
    return m_Sockets[type];
}

bool UG_NetManager::HasPendingDelivery() {
    {
        MutexLock lock(m_NotifyMsgLock);
        if (!m_NotifyMsg.empty()) {
            return true;
        }
    }
    for (UG_SocketType type : {ST_Load, ST_Attack}) {
        std::shared_ptr<UG_SocketContext> context;
        {
            MutexLock lock(m_SocketsLock);
            context = m_Sockets[type];
        }
        if (context && context->QueuedFrameCount() != 0) {
            return true;
        }
    }
    return false;
}

std::size_t UG_NetManager::PendingNoticeCount() {
    MutexLock lock(m_NotifyMsgLock);
    return m_NotifyMsg.size();
}

std::uint64_t UG_NetManager::NetworkPasses() {
    MutexLock lock(m_NotifyMsgLock);
    return m_loopPasses;
}

bool UG_NetManager::WaitUntil(const std::function<bool()>& predicate,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::uint64_t seen = 0;
        {
            MutexLock lock(m_NotifyMsgLock);
            seen = m_passes;
        }
        if (predicate()) {
            return true;
        }
        MutexLock lock(m_NotifyMsgLock);
        while (m_passes == seen) {
            if (!m_passed.WaitUntil(m_NotifyMsgLock, deadline)) {
                if (m_passes == seen) {
                    return false;
                }
            }
        }
    }
}

void UG_NetManager::PostNotice(UG_SocketType type, UG_SocketStatus status, std::int64_t delayMs) {
    ConnectStateInfo notice;
    notice.m_Type = type;
    notice.m_Status = status;
    notice.m_DelayMs = delayMs;
    {
        MutexLock lock(m_NotifyMsgLock);
        m_NotifyMsg.push_back(notice);
        ++m_passes;
    }
    m_passed.NotifyAll();
}

void UG_NetManager::NotifyPassed() {
    {
        MutexLock lock(m_NotifyMsgLock);
        ++m_passes;
        ++m_loopPasses;
    }
    m_passed.NotifyAll();
}

// --- network thread ---

void UG_NetManager::NetworkLoop(const engine::BackgroundJob::Control& control) {
    pthread_setname_np(pthread_self(), "brannic-net");  // for ps, top and the benchmarks
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<UG_SocketContext>> polled;
    while (m_Running.load(std::memory_order_acquire) && !control.StopRequested()) {
        m_wake.Drain();
        fds.clear();
        polled.clear();
        ConnectPending();

        fds.push_back({m_wake.Fd(), POLLIN, 0});
        std::array<std::shared_ptr<UG_SocketContext>, ST_MAX> slots;
        {
            MutexLock lock(m_SocketsLock);
            slots = m_Sockets;
        }
        for (auto& context : slots) {
            if (!context || !context->HasSocket()) {
                continue;
            }
            try {
                context->CheckRetrySend();
                context->CheckSendPing();
                short events = 0;
                const bool connecting = context->checkConnecting();
                if (connecting || context->CheckSend()) {
                    events |= POLLOUT;
                }
                if ((connecting && !context->ConnectFinished()) || context->WantsRead()) {
                    events |= POLLIN;
                }
                if (events == 0) {
                    continue;  // reading paused and nothing to send: wait for the frame thread
                }
                fds.push_back({context->SocketFd(), events, 0});
                polled.push_back(context);
            } catch (const std::exception& error) {
                Log::InfoFormat("[{0} CheckRetryError] {1}",
                                net::LogTime(std::chrono::system_clock::now()), error.what());
            }
        }

        const int timeout = NextTimeoutMs(polled);
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            Log::Error("the network thread's poll failed: " + engine::ErrnoText(errno));
        }

        // Reads (and finished connects), then writes, as the sockets became ready.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short ready = fds[i + 1].revents;
            const std::shared_ptr<UG_SocketContext>& context = polled[i];
            if (ready == 0 || !context->HasSocket()) {
                continue;
            }
            if (!context->ConnectFinished()) {
                const auto progress = context->FinishConnect();
                if (progress == UG_SocketContext::ConnectProgress::Failed) {
                    DropFailedConnect(context);
                }
                if (progress != UG_SocketContext::ConnectProgress::Done) {
                    continue;
                }
            }
            if ((ready & (POLLIN | POLLERR | POLLHUP)) == 0) {
                continue;
            }
            if (context->ReceiveSocket()) {
                if (context->m_DelayMs >= 0) {
                    PostNotice(context->m_Type, UG_SocketStatus::PingPong, context->m_DelayMs);
                    context->m_DelayMs = -1;
                }
                continue;
            }
            Log::InfoFormat("[{0} receiveResult] {1}",
                            net::LogTime(std::chrono::system_clock::now()),
                            net::SocketStatusName(UG_SocketStatus::Fail));
            LoseConnection(context);
            PostNotice(context->m_Type, UG_SocketStatus::Fail);
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const std::shared_ptr<UG_SocketContext>& context = polled[i];
            if ((fds[i + 1].revents & POLLOUT) == 0 || !context->HasSocket() ||
                !context->ConnectFinished()) {
                continue;
            }
            const bool connecting = context->checkConnecting();
            const bool written = context->WriteSocket();
            if (written && !connecting) {
                continue;
            }
            const std::string address = context->m_remoteEndPoint.Address();
            const int remotePort = context->m_remoteEndPoint.Port();
            const char* type = net::SocketTypeName(context->m_Type);
            const char* state = net::SocketStateName(context->m_Status.load());
            if (written) {
                Log::InfoFormat("connect ip = {0}, port = {1}, type = {2}, status = {3} success",
                                address, remotePort, type, state);
                PostNotice(context->m_Type, UG_SocketStatus::Success);
                continue;
            }
            if (connecting) {
                Log::InfoFormat("connect ip = {0}, port = {1}, type = {2}, status = {3} failed",
                                address, remotePort, type, state);
            } else {
                Log::InfoFormat("disconnect ip = {0}, port = {1}, type = {2}, status = {3}",
                                address, remotePort, type, state);
            }
            LoseConnection(context);
            PostNotice(context->m_Type, UG_SocketStatus::Fail);
        }

        // Connects whose time is over.
        const auto now = std::chrono::steady_clock::now();
        for (const auto& context : polled) {
            const auto deadline = context->ConnectDeadline();
            if (deadline && *deadline <= now) {
                context->FailConnect(ETIMEDOUT);
                DropFailedConnect(context);
            }
        }

        ProcessDisconnects(std::chrono::system_clock::now());
        NotifyPassed();
    }
}

void UG_NetManager::ConnectPending() {
    std::vector<ConnectReqInfo> requests;
    net::SocketSettings settings;
    {
        MutexLock lock(m_ConnectReqListLock);
        if (m_ConnectReqList.empty()) {
            return;
        }
        requests.swap(m_ConnectReqList);
        settings = m_settings;
    }
    for (const ConnectReqInfo& request : requests) {
        auto context =
            std::make_shared<UG_TcpSocketContext>(request.m_REndPoint, request.m_Type, settings);
        const std::string address = request.m_REndPoint.Address();
        const int requestPort = request.m_REndPoint.Port();
        const char* type = net::SocketTypeName(request.m_Type);
        if (!context->StartSocket()) {
            context->m_Status.store(ss_connect_error, std::memory_order_release);
            // Logged before the notice: whoever sees the notice finds the reason logged.
            Log::InfoFormat("Connect ip = {0}, port = {1}, m_Type = {2} failed", address,
                            requestPort, type);
            PostNotice(request.m_Type, UG_SocketStatus::Disconnected);
            continue;
        }
        std::shared_ptr<UG_SocketContext> existing;
        {
            MutexLock lock(m_SocketsLock);
            if (m_Sockets[request.m_Type]) {
                existing = m_Sockets[request.m_Type];
            } else {
                m_Sockets[request.m_Type] = context;
            }
        }
        if (!existing) {
            Log::InfoFormat("Connecting ip = {0}, port = {1}, m_Type = {2}", address, requestPort,
                            type);
            continue;
        }
        Log::InfoFormat(
            "exist ip = {0}, port = {1}, type = {2}, request ip = {3}, port = {4}, type = {5},",
            existing->m_remoteEndPoint.Address(),
            static_cast<int>(existing->m_remoteEndPoint.Port()),
            net::SocketTypeName(existing->m_Type), address, requestPort, type);
        context->ResetSocket();
    }
    NotifyPassed();  // waiters see the new contexts before the loop blocks
}

void UG_NetManager::DropFailedConnect(const std::shared_ptr<UG_SocketContext>& context) {
    context->m_Status.store(ss_connect_error, std::memory_order_release);
    {
        MutexLock lock(m_SocketsLock);
        if (m_Sockets[context->m_Type] == context) {
            m_Sockets[context->m_Type].reset();
        }
    }
    Log::InfoFormat(
        "Connect ip = {0}, port = {1}, m_Type = {2} failed", context->m_remoteEndPoint.Address(),
        static_cast<int>(context->m_remoteEndPoint.Port()), net::SocketTypeName(context->m_Type));
    PostNotice(context->m_Type, UG_SocketStatus::Disconnected);
}

void UG_NetManager::LoseConnection(const std::shared_ptr<UG_SocketContext>& context) {
    context->ResetSocket();
    context->m_Status.store(ss_connect_error, std::memory_order_release);
}

int UG_NetManager::NextTimeoutMs(
    const std::vector<std::shared_ptr<UG_SocketContext>>& polled) const {
    std::optional<std::int64_t> wait;
    bool disconnects = false;
    {
        MutexLock lock(m_DisconnectListLock);
        disconnects = !m_DisconnectList.empty();
    }
    if (disconnects) {
        const std::int64_t elapsed =
            NowMs(std::chrono::system_clock::now()) - m_LastDT.load(std::memory_order_acquire);
        wait = elapsed < 0 ? 0 : std::max<std::int64_t>(0, DISCONNECT_PACING_MS - elapsed);
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto& context : polled) {
        if (const auto deadline = context->ConnectDeadline()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            const std::int64_t ms = std::max<std::int64_t>(0, left);
            wait = wait ? std::min(*wait, ms) : ms;
        }
    }
    if (!wait) {
        return -1;
    }
    return static_cast<int>(std::min<std::int64_t>(*wait, 24 * 3600 * 1000));
}

void UG_NetManager::ProcessDisconnects(std::chrono::system_clock::time_point now) {
    std::vector<UG_SocketType> requests;
    {
        MutexLock lock(m_DisconnectListLock);
        if (m_DisconnectList.empty()) {
            return;
        }
        const std::int64_t elapsed = NowMs(now) - m_LastDT.load(std::memory_order_acquire);
        // A clock set back counts as time passed, so requests are not held for ever.
        if (elapsed >= 0 && elapsed < DISCONNECT_PACING_MS) {
            return;
        }
        m_LastDT.store(NowMs(now), std::memory_order_release);
        requests.swap(m_DisconnectList);
    }
    for (UG_SocketType type : requests) {
        std::shared_ptr<UG_SocketContext> context;
        {
            MutexLock lock(m_SocketsLock);
            context = std::move(m_Sockets[type]);
            m_Sockets[type].reset();
        }
        if (!context) {
            continue;
        }
        Log::InfoFormat(
            "disconnect ip = {0}, port = {1}, type = {2}", context->m_remoteEndPoint.Address(),
            static_cast<int>(context->m_remoteEndPoint.Port()), net::SocketTypeName(type));
        context->ResetSocket();
        PostNotice(type, UG_SocketStatus::Disconnected);
    }
}
