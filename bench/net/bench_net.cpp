// Socket sessions side by side with their floors, in one run (bench/README.md):
//   cut        frames cut from a loopback stream of 64-byte frames: the TCP context
//              (ReceiveSocket, frames queued and taken) against a bare recv + length-prefix
//              loop on the same stream
//   deliver    frames delivered to Network.OnSocket by Update (SocketCommand, the Lua
//              manager) against a bare loop calling the same Lua function with the same bytes
//   idle       CPU of the network thread with two sessions open and idle for 10 s, against
//              a loop that polls the same two sockets with a 10 us time-out
//   roundtrip  SendMessage -> echo server -> Network.OnSocket at 60 frames per second
//   burst      1M frames in one write: all delivered in order, the largest frame queue
//              against the limit, and the peak RSS
// Usage: bench_net [cut|deliver|idle|roundtrip|burst]... (default: all)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FrameServer.h"
#include "boot/framework/AppFacade.h"
#include "boot/framework/ManagerName.h"
#include "boot/game/StartUpCommand.h"
#include "engine/core/Application.h"
#include "engine/core/Coding.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "lua/LuaState.h"
#include "net/UG_NetManager.h"
#include "net/UG_TcpSocketContext.h"
#include "script/LuaManager.h"
#include "script/UG_ComponentPool.h"

namespace {

using brannic::test::FrameServer;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "bench_net: %s\n", why.c_str());
    std::exit(1);
}

std::string Stream(int frames, int payload) {
    std::string one = FrameServer::Frame(std::string(static_cast<std::size_t>(payload), 'p'));
    std::string all;
    all.reserve(one.size() * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        all += one;
    }
    return all;
}

// A loopback TCP pair: `client` connected to a socket whose peer a thread fills with `bytes`.
struct Feed {
    int client = -1;
    std::thread writer;
    ~Feed() {
        writer.join();
        close(client);
    }
};

void StartFeed(Feed& feed, const std::string& bytes, bool nonBlockingClient) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    feed.client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(feed.client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        Fail("cannot connect the feed");
    }
    if (nonBlockingClient) {
        const int on = 1;
        setsockopt(feed.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    const int server = accept(listener, nullptr, nullptr);
    close(listener);
    feed.writer = std::thread([server, &bytes] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(server, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        shutdown(server, SHUT_WR);
        close(server);
    });
}

// --- cut ---

double BareCut(const std::string& stream, int frames) {
    Feed feed;
    StartFeed(feed, stream, false);
    std::vector<char> buffer(1 << 16);
    std::size_t held = 0;
    int cut = 0;
    const auto start = Clock::now();
    while (true) {
        const ssize_t n = recv(
            feed.client, buffer.data() + held,
            std::min<std::size_t>(UG_TcpSocketContext::RECEIVE_BYTES, buffer.size() - held), 0);
        if (n <= 0) {
            break;
        }
        held += static_cast<std::size_t>(n);
        std::size_t at = 0;
        while (held - at >= 4) {
            const std::int32_t length = engine::DecodeFixedInt32(buffer.data() + at);
            if (held - at < 4 + static_cast<std::size_t>(length)) {
                break;
            }
            at += 4 + static_cast<std::size_t>(length);
            ++cut;
        }
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (cut != frames) {
        Fail("the bare loop cut " + std::to_string(cut) + " frames");
    }
    return frames / seconds;
}

double ContextCut(const std::string& stream, int frames) {
    Feed feed;
    StartFeed(feed, stream, true);
    // The context reads the connected socket: it is handed over as if StartSocket made it.
    struct Context : UG_TcpSocketContext {
        using UG_TcpSocketContext::UG_TcpSocketContext;
        void Adopt(int fd) {
            m_Socket.Reset(fd);
            m_Status.store(ss_connected);
        }
    };
    Context context(net::IPEndPoint(), ST_Load);
    context.Adopt(dup(feed.client));
    UG_SocketContext::FrameQueue taken;
    int cut = 0;
    const auto start = Clock::now();
    pollfd fd{context.SocketFd(), POLLIN, 0};
    while (true) {
        poll(&fd, 1, -1);
        if (!context.ReceiveSocket()) {
            break;
        }
        if (context.QueuedFrameCount() > 4096) {
            context.TakeFrames(taken);
            cut += static_cast<int>(taken.size());
            for (auto& msg : taken) {
                UG_ComponentPool::Release(std::move(msg));
            }
            taken.clear();
        }
    }
    context.TakeFrames(taken);
    cut += static_cast<int>(taken.size());
    const double seconds = Seconds(Clock::now() - start);
    if (cut != frames) {
        Fail("the context cut " + std::to_string(cut) + " frames");
    }
    return frames / seconds;
}

void Cut() {
    constexpr int FRAMES = 2000000;
    const std::string stream = Stream(FRAMES, 64);
    double bare = 0;
    double ours = 0;
    for (int run = 0; run < 3; ++run) {
        bare = std::max(bare, BareCut(stream, FRAMES));
        ours = std::max(ours, ContextCut(stream, FRAMES));
    }
    std::printf(
        "cut: bare recv+parse %.2f M frames/s, context %.2f M frames/s: %.2fx (floor 0.5x)\n",
        bare / 1e6, ours / 1e6, ours / bare);
}

// --- Lua ---

// A Lua manager registered with the facade and SocketCommand under "DispatchMessage".
std::shared_ptr<LuaManager> StartLua() {
    const std::string dir = "/tmp/brannic-bench-net";
    std::filesystem::create_directories(dir);
    engine::Application::SetPersistentDataPath(dir);
    engine::Engine::Reset();
    AppFacade::Reset();
    AppFacade::Instance().RegisterCommand<SocketCommand>(NotiConst::DISPATCH_MESSAGE);
    auto manager = AppFacade::Instance().AddManager<LuaManager>(ManagerName::Lua);
    if (!manager->lua) {
        Fail("the Lua manager did not start");
    }
    manager->DoString(
        "received, bytes, last = 0, 0, nil\n"
        "Network = {}\n"
        "function Network.OnSocket(key, b) received = received + 1; bytes = bytes + #b;"
        " last = b end\n");
    return manager;
}

double LuaNumber(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const double value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

void Deliver() {
    constexpr int FRAMES = 200000;
    auto lua = StartLua();
    lua_State* L = lua->lua->L();
    const std::string payload(64, 'd');
    const std::string key = "104>>ST_Load";

    double bare = 0;
    double ours = 0;
    FrameServer server;
    UG_NetManager net;
    net::SocketSettings settings;
    settings.maxFrameBytes = 1 << 30;  // the whole burst may wait in the queue
    net.SetSettings(settings);
    net.RequestConnect("127.0.0.1", server.Port(), ST_Load);
    const int c = server.WaitForConnection(1);
    const std::string stream = Stream(FRAMES, 64);
    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        for (int i = 0; i < FRAMES; ++i) {
            lua_getglobal(L, "Network");
            lua_getfield(L, -1, "OnSocket");
            lua_pushlstring(L, key.data(), key.size());
            lua_pushlstring(L, payload.data(), payload.size());
            if (lua_pcall(L, 2, 0, 0) != 0) {
                Fail(lua_tostring(L, -1));
            }
            lua_pop(L, 1);
        }
        bare = std::max(bare, FRAMES / Seconds(Clock::now() - start));

        net.Update();
        server.Send(c, stream);
        auto context = net.SocketContext(ST_Load);
        if (!context || !net.WaitUntil([&] { return context->QueuedFrameCount() == FRAMES; },
                                       std::chrono::seconds(60))) {
            Fail("the frames did not arrive");
        }
        const double before = LuaNumber(L, "received");
        start = Clock::now();
        net.Update();
        ours = std::max(ours, FRAMES / Seconds(Clock::now() - start));
        if (LuaNumber(L, "received") - before != FRAMES) {
            Fail("Network.OnSocket did not see every frame");
        }
    }
    net.StopNetManager();
    AppFacade::Instance().RemoveManager(ManagerName::Lua);
    AppFacade::Reset();
    std::printf(
        "deliver: bare Lua calls %.2f M/s, Update -> Network.OnSocket %.2f M/s: %.2fx (floor "
        "0.5x)\n",
        bare / 1e6, ours / 1e6, ours / bare);
}

// --- idle ---

// CPU time (ns) of the thread named `name` in this process.
std::uint64_t ThreadCpuNs(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    std::uint64_t ns = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            std::ifstream stat(task + "/schedstat");
            stat >> ns;
        }
    }
    closedir(dir);
    return ns;
}

void Idle() {
    constexpr auto IDLE = std::chrono::seconds(10);
    FrameServer server;
    AppFacade::Reset();
    UG_NetManager net;
    net.RequestConnect("127.0.0.1", server.Port(), ST_Load);
    net.RequestConnect("::1", server.Port(), ST_Attack);
    server.WaitForConnection(2);
    net.WaitUntil([&] { return net.PendingNoticeCount() == 2; }, std::chrono::seconds(10));
    net.Update();
    const std::uint64_t before = ThreadCpuNs("brannic-net");
    const std::uint64_t passes = net.NetworkPasses();
    std::this_thread::sleep_for(IDLE);
    const std::uint64_t used = ThreadCpuNs("brannic-net") - before;
    const double ours = 100.0 * used / std::chrono::nanoseconds(IDLE).count();
    const std::uint64_t idlePasses = net.NetworkPasses() - passes;

    // The same two sockets polled with a 10 us time-out, as a loop that never sleeps would.
    Feed a;
    Feed b;
    const std::string nothing;
    StartFeed(a, nothing, true);
    StartFeed(b, nothing, true);
    std::atomic<bool> stop{false};
    std::uint64_t spinNs = 0;
    std::thread spin([&] {
        pollfd fds[2] = {{a.client, POLLIN, 0}, {b.client, POLLIN, 0}};
        timespec start{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        const timespec tenMicro{0, 10000};
        while (!stop.load()) {
            fds[0].revents = fds[1].revents = 0;
            // The feeds end at once (empty streams): only the first pass sees data.
            fds[0].events = fds[1].events = 0;
            ppoll(fds, 2, &tenMicro, nullptr);
        }
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        spinNs = static_cast<std::uint64_t>((end.tv_sec - start.tv_sec) * 1000000000LL +
                                            (end.tv_nsec - start.tv_nsec));
    });
    std::this_thread::sleep_for(IDLE);
    stop.store(true);
    spin.join();
    const double spinning = 100.0 * spinNs / std::chrono::nanoseconds(IDLE).count();
    std::printf(
        "idle: network thread %.3f%% of a core over 10 s (%llu passes), a 10 us poll loop "
        "%.1f%% (target under 0.5%%)\n",
        ours, static_cast<unsigned long long>(idlePasses), spinning);
}

// --- roundtrip ---

void RoundTrip() {
    constexpr int ROUNDS = 300;
    constexpr auto FRAME = std::chrono::microseconds(16667);
    auto lua = StartLua();
    lua_State* L = lua->lua->L();
    FrameServer server({.echo = true});
    UG_NetManager net;
    net.RequestConnect("127.0.0.1", server.Port(), ST_Load);
    net.WaitUntil([&] { return net.PendingNoticeCount() == 1; }, std::chrono::seconds(10));
    net.Update();
    std::vector<double> ms;
    auto next = Clock::now();
    for (int round = 0; round < ROUNDS; ++round) {
        // One frame: the script sends at its start; Update runs once per frame.
        const auto sent = Clock::now();
        const std::string stamp = FrameServer::Frame(std::to_string(round));
        net.SendMessage(
            ST_Load, std::span(reinterpret_cast<const std::uint8_t*>(stamp.data()), stamp.size()));
        const double before = LuaNumber(L, "received");
        while (LuaNumber(L, "received") == before) {
            next += FRAME;
            std::this_thread::sleep_until(next);
            net.Update();
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "roundtrip at 60 fps: median %.2f ms, p99 %.2f ms, max %.2f ms (target at most %.2f "
        "ms: one frame + 1 ms)\n",
        ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(),
        std::chrono::duration<double, std::milli>(FRAME).count() + 1.0);
    net.StopNetManager();
    AppFacade::Instance().RemoveManager(ManagerName::Lua);
    AppFacade::Reset();
}

// --- burst ---

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

void Burst() {
    constexpr int FRAMES = 1000000;
    AppFacade::Reset();
    int delivered = 0;
    bool ordered = true;
    struct Count : ControllerCommand {
        int* delivered;
        bool* ordered;
        void Execute(const std::any& message) override {
            const auto& body = std::any_cast<const UG_NetManager::MessageBody&>(message);
            if (body.first != "104>>ST_Load") {
                return;
            }
            int value = 0;
            for (std::uint8_t ch : body.second) {
                if (ch != 'x') {
                    value = value * 10 + (ch - '0');
                }
            }
            *ordered = *ordered && value == *delivered;
            ++*delivered;
        }
    };
    AppFacade::Instance().RegisterCommand(NotiConst::DISPATCH_MESSAGE, [&] {
        auto command = std::make_unique<Count>();
        command->delivered = &delivered;
        command->ordered = &ordered;
        return command;
    });
    std::string stream;
    for (int i = 0; i < FRAMES; ++i) {
        std::string payload = std::to_string(i);
        payload.resize(64, 'x');
        stream += FrameServer::Frame(payload);
    }
    FrameServer server;
    UG_NetManager net;
    net.RequestConnect("127.0.0.1", server.Port(), ST_Load);
    const int c = server.WaitForConnection(1);
    net.WaitUntil([&] { return net.PendingNoticeCount() == 1; }, std::chrono::seconds(10));
    net.Update();
    const long rssBefore = PeakRssKiB();
    const auto start = Clock::now();
    server.Send(c, stream);
    const auto context = net.SocketContext(ST_Load);
    std::size_t peakQueue = 0;
    int frames = 0;
    auto next = Clock::now();
    while (delivered < FRAMES && Clock::now() - start < std::chrono::seconds(120)) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        peakQueue = std::max(peakQueue, context->QueuedFrameBytes());
        net.Update();
        ++frames;
    }
    const double seconds = Seconds(Clock::now() - start);
    std::printf(
        "burst: %d of %d frames delivered in %s in %d frames at 60 fps (%.2f s), largest queue "
        "%.1f MiB (limit %.0f MiB), peak RSS +%.1f MiB over %.1f MiB before\n",
        delivered, FRAMES, ordered ? "order" : "THE WRONG ORDER", frames, seconds,
        peakQueue / 1048576.0, net.Settings().maxFrameBytes / 1048576.0,
        (PeakRssKiB() - rssBefore) / 1024.0, rssBefore / 1024.0);
    if (delivered != FRAMES || !ordered) {
        Fail("frames were lost or reordered");
    }
    AppFacade::Reset();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> modes(argv + 1, argv + argc);
    if (modes.empty()) {
        modes = {"cut", "deliver", "idle", "roundtrip", "burst"};
    }
    // The log lines of connecting would otherwise go to the terminal.
    auto sink = std::make_shared<engine::MemoryLogSink>();
    engine::Log::AddSink(sink);
    for (const std::string& mode : modes) {
        if (mode == "cut") {
            Cut();
        } else if (mode == "deliver") {
            Deliver();
        } else if (mode == "idle") {
            Idle();
        } else if (mode == "roundtrip") {
            RoundTrip();
        } else if (mode == "burst") {
            Burst();
        } else {
            Fail("unknown mode " + mode);
        }
        sink->Clear();
    }
    return 0;
}
