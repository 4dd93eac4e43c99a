// UG_NetManager with its network thread against the frame server on 127.0.0.1 and ::1:
// connect, notices and their keys, delivery order, malformed and closed streams, refused
// connects, disconnect pacing, a server that stops reading, stop in the middle of a
// connect, and restart. The test's thread is the frame thread.
#include "net/UG_NetManager.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "FrameServer.h"
#include "SocketTestSupport.h"
#include "boot/game/StartUpCommand.h"
#include "engine/core/Log.h"

namespace {

using brannic::test::FrameServer;
using nettest::Delivery;
using nettest::UpdateUntil;

static_assert(std::is_same_v<UG_NetManager::MessageBody, SocketCommand::Body>,
              "the manager sends what SocketCommand reads");

const std::string LOAD_CONNECT = "101>>ST_Load";
const std::string ATTACK_CONNECT = "101>>ST_Attack";
const std::string LOAD_FRAME = "104>>ST_Load";
const std::string ATTACK_FRAME = "104>>ST_Attack";

class NetManagerTest : public ::testing::TestWithParam<const char*> {
protected:
    std::string Host() const { return GetParam(); }

    // Connects the channel to `to` and delivers its Success notice.
    int Connect(UG_SocketType type, FrameServer& to, int connections) {
        const std::string key = type == ST_Load ? LOAD_CONNECT : ATTACK_CONNECT;
        const int before = recorder.Count(key, "0");
        manager.RequestConnect(Host(), to.Port(), type);
        EXPECT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(key, "0") > before; }));
        EXPECT_EQ(manager.GetCurrSocketStatus(type), UG_SocketStatus::Success);
        return to.WaitForConnection(connections);
    }

    void Send(UG_SocketType type, const std::string& bytes) {
        manager.SendMessage(type, nettest::Bytes(bytes));
    }

    nettest::Recorder recorder;
    engine::ScopedLogCapture log;
    UG_NetManager manager;
    FrameServer server{{.echo = true}};
};

INSTANTIATE_TEST_SUITE_P(BothFamilies, NetManagerTest, ::testing::Values("127.0.0.1", "::1"));

TEST_P(NetManagerTest, ConnectGivesOneSuccessNoticeAndTheLogLines) {
    EXPECT_EQ(manager.GetCurrSocketStatus(ST_Load), UG_SocketStatus::Disconnected);
    const int c = Connect(ST_Load, server, 1);
    EXPECT_EQ(server.IsV6(c), Host() == "::1");
    EXPECT_EQ(recorder.calls, (std::vector<Delivery>{{LOAD_CONNECT, "0"}}));
    const std::string port = std::to_string(server.Port());
    for (const std::string& line :
         {"RequestConnect:" + Host() + " " + port + " ST_Load", "address[0]:" + Host(),
          "Connecting ip = " + Host() + ", port = " + port + ", m_Type = ST_Load",
          "connect ip = " + Host() + ", port = " + port +
              ", type = ST_Load, status = ss_connected success"}) {
        EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, line), 1) << line;
    }
    manager.Update();
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_P(NetManagerTest, EchoesFramesBothWaysUnchanged) {
    Connect(ST_Load, server, 1);
    Connect(ST_Attack, server, 2);
    const std::string big(300000, 'B');
    Send(ST_Load, FrameServer::Frame("load 1"));
    Send(ST_Attack, FrameServer::Frame(big));
    Send(ST_Load, FrameServer::Frame("") + FrameServer::Frame("load 3"));
    ASSERT_TRUE(UpdateUntil(manager, [&] {
        return recorder.BytesOf(LOAD_FRAME).size() == 3 &&
               recorder.BytesOf(ATTACK_FRAME).size() == 1;
    }));
    EXPECT_EQ(recorder.BytesOf(LOAD_FRAME), (std::vector<std::string>{"load 1", "", "load 3"}));
    EXPECT_TRUE(recorder.BytesOf(ATTACK_FRAME)[0] == big);
}

// In one Update: every ST_Load frame, then every ST_Attack frame, then the notices,
// whatever order they arrived in.
TEST_P(NetManagerTest, OneUpdateDeliversLoadFramesThenAttackFramesThenNotices) {
    const int load = Connect(ST_Load, server, 1);
    FrameServer plain;
    const int attack = Connect(ST_Attack, plain, 1);
    recorder.calls.clear();
    plain.Send(attack, FrameServer::Frame("a1") + FrameServer::Frame("a2"));
    plain.Close(attack);
    server.Send(load, FrameServer::Frame("l1"));
    server.Send(load, FrameServer::Frame("l2"));
    const auto load_context = manager.SocketContext(ST_Load);
    const auto attack_context = manager.SocketContext(ST_Attack);
    ASSERT_TRUE(manager.WaitUntil(
        [&] {
            return load_context->QueuedFrameCount() == 2 &&
                   attack_context->QueuedFrameCount() == 2 && manager.PendingNoticeCount() == 1;
        },
        std::chrono::seconds(20)));
    manager.Update();
    EXPECT_EQ(recorder.calls, (std::vector<Delivery>{{LOAD_FRAME, "l1"},
                                                     {LOAD_FRAME, "l2"},
                                                     {ATTACK_FRAME, "a1"},
                                                     {ATTACK_FRAME, "a2"},
                                                     {ATTACK_CONNECT, "1"}}));
}

struct Broken {
    const char* name;
    std::string bytes;  // after the frame "before"
    bool close;
    std::int32_t limit;
    bool receiveLines;  // the two "[ReceiveSocket]" lines
};

TEST_P(NetManagerTest, BrokenStreamsFailTheChannelAfterItsFrames) {
    const Broken cases[] = {
        {"negative length", FrameServer::Header(-5), false, 16 << 20, true},
        {"huge length", FrameServer::Header(INT32_MAX), false, 16 << 20, true},
        {"over a set limit", FrameServer::Header(4097), false, 4096, true},
        {"peer closes", "", true, 16 << 20, false},
        {"peer closes mid-frame", FrameServer::Frame("never whole").substr(0, 8), true, 16 << 20,
         false},
    };
    int connections = 0;
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        net::SocketSettings settings;
        settings.maxFrameBytes = c.limit;
        manager.SetSettings(settings);
        FrameServer plain;
        recorder.calls.clear();
        log.Sink().Clear();
        const int id = Connect(ST_Attack, plain, 1);
        ++connections;
        plain.Send(id, FrameServer::Frame("before") + c.bytes);
        if (c.close) {
            plain.Close(id);
        }
        ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(ATTACK_CONNECT, "1") == 1; }));
        EXPECT_EQ(recorder.calls,
                  (std::vector<Delivery>{
                      {ATTACK_CONNECT, "0"}, {ATTACK_FRAME, "before"}, {ATTACK_CONNECT, "1"}}));
        EXPECT_EQ(manager.GetCurrSocketStatus(ST_Attack), UG_SocketStatus::Fail);
        const auto context = manager.SocketContext(ST_Attack);
        ASSERT_NE(context, nullptr);
        EXPECT_FALSE(context->HasSocket());
        EXPECT_EQ(log.Sink().Contains("[ReceiveSocket] ip = "), c.receiveLines);
        EXPECT_EQ(log.Sink().Contains(" ParseMessage error)"), c.receiveLines);
        EXPECT_TRUE(log.Sink().Contains(" receiveResult] Fail"));
        if (!c.close) {
            EXPECT_TRUE(plain.WaitForPeerClose(id));  // the client closed its end
        }
        // Sends on the lost connection are accepted and go nowhere.
        Send(ST_Attack, FrameServer::Frame("lost"));
        EXPECT_EQ(plain.Received(id), "");
        // Reconnecting takes a disconnection first.
        manager.RequestDisconnect(ST_Attack);
        ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(ATTACK_CONNECT, "2") == 1; }));
        EXPECT_EQ(manager.SocketContext(ST_Attack), nullptr);
    }
}

TEST_P(NetManagerTest, RefusedConnectAndInvalidHostGiveDisconnected) {
    nettest::RefusingPort refusing(Host() == "::1" ? AF_INET6 : AF_INET);
    manager.RequestConnect(Host(), refusing.Port(), ST_Load);
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(LOAD_CONNECT, "2") == 1; }));
    EXPECT_EQ(manager.SocketContext(ST_Load), nullptr);
    EXPECT_EQ(manager.GetCurrSocketStatus(ST_Load), UG_SocketStatus::Disconnected);
    EXPECT_TRUE(log.Sink().Contains("Connect ip = " + Host() + ", port = " +
                                    std::to_string(refusing.Port()) + ", m_Type = ST_Load failed"));
    EXPECT_TRUE(log.Sink().Contains("Failed(SocketError(111) connect: "));

    for (const std::string& host : {std::string(), std::string("a\0b", 3)}) {
        log.Sink().Clear();
        manager.RequestConnect(host, 80, ST_Attack);
        EXPECT_EQ(log.Sink().Count(engine::LogLevel::Warning, "host invalid"), 1);
    }
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(ATTACK_CONNECT, "2") == 2; }));
    Send(ST_Attack, "x");  // no connect request was queued for it
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "SendMessage type = ST_Attack not exist"),
              1);
}

TEST_P(NetManagerTest, BadArgumentsAreRefusedAndChangeNothing) {
    EXPECT_THROW(manager.RequestConnect(Host(), 0, ST_Load), engine::ArgumentError);
    EXPECT_THROW(manager.RequestConnect(Host(), 65536, ST_Load), engine::ArgumentError);
    EXPECT_THROW(manager.RequestConnect(Host(), server.Port(), ST_MAX), engine::ArgumentError);
    EXPECT_THROW(manager.RequestDisconnect(static_cast<UG_SocketType>(-1)), engine::ArgumentError);
    EXPECT_THROW(manager.SendMessage(ST_MAX, {}), engine::ArgumentError);
    EXPECT_THROW(manager.GetCurrSocketStatus(ST_MAX), engine::ArgumentError);
    net::SocketSettings bad;
    bad.maxFrameBytes = -1;
    EXPECT_THROW(manager.SetSettings(bad), engine::ArgumentError);
    EXPECT_EQ(manager.Settings().maxFrameBytes, 16 << 20);
    Send(ST_Load, "x");
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "SendMessage type = ST_Load not exist"), 1);
    EXPECT_FALSE(log.Sink().Contains("RequestConnect:"));
}

TEST_P(NetManagerTest, DisconnectsArePacedAndASecondConnectKeepsTheFirst) {
    const int first = Connect(ST_Load, server, 1);
    const auto context = manager.SocketContext(ST_Load);
    FrameServer other;
    manager.RequestConnect(Host(), other.Port(), ST_Load);
    ASSERT_TRUE(manager.WaitUntil([&] { return log.Sink().Contains("exist ip = " + Host()); },
                                  std::chrono::seconds(20)));
    const std::string port = std::to_string(server.Port());
    EXPECT_TRUE(log.Sink().Contains(
        "exist ip = " + Host() + ", port = " + port + ", type = ST_Load, request ip = " + Host() +
        ", port = " + std::to_string(other.Port()) + ", type = ST_Load,"));
    EXPECT_EQ(manager.SocketContext(ST_Load), context);
    EXPECT_TRUE(other.WaitForPeerClose(other.WaitForConnection(1)));

    // An empty slot posts nothing; an occupied one one Disconnected notice.
    const std::int64_t start = manager.LastDT();
    manager.RequestDisconnect(ST_Attack);
    manager.RequestDisconnect(ST_Load);
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "RequestDisconnect ST_Load 2"), 1);
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(LOAD_CONNECT, "2") == 1; }));
    const std::int64_t firstRound = manager.LastDT();
    EXPECT_GE(firstRound - start, 1000);
    EXPECT_EQ(recorder.Count(ATTACK_CONNECT, "2"), 0);
    EXPECT_TRUE(server.WaitForPeerClose(first));
    EXPECT_TRUE(
        log.Sink().Contains("disconnect ip = " + Host() + ", port = " + port + ", type = ST_Load"));

    Connect(ST_Load, server, 2);
    manager.RequestDisconnect(ST_Load);
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(LOAD_CONNECT, "2") == 2; }));
    EXPECT_GE(manager.LastDT() - firstRound, 1000);
}

// The server stops reading and megabytes back up on ST_Load: the frame thread's calls
// return at once and the other channel goes on; nothing is lost or reordered.
TEST_P(NetManagerTest, ASlowPeerHoldsUpNeitherTheFrameThreadNorTheOtherChannel) {
    FrameServer sink;
    const int load = Connect(ST_Load, sink, 1);
    Connect(ST_Attack, server, 1);
    sink.StopReading(load);
    std::string all;
    for (int i = 0; i < 400; ++i) {
        std::string chunk(64 * 1024, static_cast<char>('a' + i % 26));
        all += chunk;
        Send(ST_Load, chunk);
    }
    for (int i = 0; i < 20; ++i) {
        const std::string payload = "attack " + std::to_string(i);
        Send(ST_Attack, FrameServer::Frame(payload));
        ASSERT_TRUE(UpdateUntil(manager, [&] {
            const auto frames = recorder.BytesOf(ATTACK_FRAME);
            return !frames.empty() && frames.back() == payload;
        }));
        EXPECT_EQ(manager.GetCurrSocketStatus(ST_Load), UG_SocketStatus::Success);
    }
    EXPECT_LT(sink.Received(load).size(), all.size());
    sink.ResumeReading(load);
    ASSERT_TRUE(sink.WaitForReceived(load, all.size()));
    EXPECT_TRUE(sink.Received(load) == all);
}

// With two sessions open the loop passes only when something happens.
TEST_P(NetManagerTest, TheNetworkThreadBlocksBetweenEvents) {
    Connect(ST_Load, server, 1);
    Connect(ST_Attack, server, 2);
    const std::uint64_t before = manager.NetworkPasses();
    for (int i = 0; i < 50; ++i) {
        Send(i % 2 == 0 ? ST_Load : ST_Attack, FrameServer::Frame("ping " + std::to_string(i)));
        ASSERT_TRUE(UpdateUntil(manager, [&] {
            return recorder.BytesOf(LOAD_FRAME).size() + recorder.BytesOf(ATTACK_FRAME).size() ==
                   static_cast<std::size_t>(i + 1);
        }));
    }
    // About two passes per round trip (the send, the echo); a loop that polled with a short
    // time-out would pass thousands of times meanwhile.
    EXPECT_LE(manager.NetworkPasses() - before, 50u * 4);
}

// Status reads race with the network thread replacing contexts (checked under
// ThreadSanitizer).
TEST_P(NetManagerTest, StatusReadsWhileContextsComeAndGo) {
    for (int round = 0; round < 2; ++round) {
        manager.RequestConnect(Host(), server.Port(), ST_Load);
        ASSERT_TRUE(UpdateUntil(manager, [&] {
            return manager.GetCurrSocketStatus(ST_Load) == UG_SocketStatus::Success &&
                   recorder.Count(LOAD_CONNECT, "0") == round + 1;
        }));
        manager.RequestDisconnect(ST_Load);
        ASSERT_TRUE(UpdateUntil(manager, [&] {
            manager.GetCurrSocketStatus(ST_Load);
            return recorder.Count(LOAD_CONNECT, "2") == round + 1;
        }));
        EXPECT_EQ(manager.GetCurrSocketStatus(ST_Load), UG_SocketStatus::Disconnected);
    }
}

TEST_P(NetManagerTest, AScriptErrorLosesNothing) {
    const int load = Connect(ST_Load, server, 1);
    server.Send(load,
                FrameServer::Frame("f1") + FrameServer::Frame("f2") + FrameServer::Frame("f3"));
    const auto context = manager.SocketContext(ST_Load);
    ASSERT_TRUE(manager.WaitUntil([&] { return context->QueuedFrameCount() == 3; },
                                  std::chrono::seconds(20)));
    recorder.calls.clear();
    bool thrown = false;
    recorder.onCall = [&](const Delivery& d) {
        if (d.bytes == "f2" && !thrown) {
            thrown = true;
            throw std::runtime_error("script error");
        }
        manager.Update();  // from inside the handler: does nothing
    };
    EXPECT_THROW(manager.Update(), std::runtime_error);
    manager.Update();
    EXPECT_EQ(recorder.calls,
              (std::vector<Delivery>{{LOAD_FRAME, "f1"}, {LOAD_FRAME, "f2"}, {LOAD_FRAME, "f3"}}));
}

TEST_P(NetManagerTest, BurstBeyondTheQueueLimitArrivesWholeAndInOrder) {
    net::SocketSettings settings;
    settings.maxFrameBytes = 64 * 1024;
    manager.SetSettings(settings);
    const int load = Connect(ST_Load, server, 1);
    std::string burst;
    constexpr int FRAMES = 20000;
    for (int i = 0; i < FRAMES; ++i) {
        burst += FrameServer::Frame(std::to_string(i));
    }
    server.Send(load, burst);
    const auto context = manager.SocketContext(ST_Load);
    ASSERT_TRUE(manager.WaitUntil([&] { return context->QueuedFrameBytes() > 64u * 1024; },
                                  std::chrono::seconds(20)));
    EXPECT_LE(context->QueuedFrameBytes(),
              64u * 1024 + UG_TcpSocketContext::RECEIVE_BYTES / 4 *
                               (4 + UG_SocketContext::FRAME_OVERHEAD_BYTES));
    ASSERT_TRUE(
        UpdateUntil(manager, [&] { return recorder.BytesOf(LOAD_FRAME).size() == FRAMES; }));
    const auto frames = recorder.BytesOf(LOAD_FRAME);
    for (int i = 0; i < FRAMES; ++i) {
        ASSERT_EQ(frames[static_cast<std::size_t>(i)], std::to_string(i));
    }
}

// A connect that the server never answers (its accept queue is full): the state reads
// Connecting, StopNetManager ends the thread at once, and a short time-out fails it.
TEST_P(NetManagerTest, AConnectInProgressCanBeStoppedOrTimedOut) {
    const int family = Host() == "::1" ? AF_INET6 : AF_INET;
    nettest::RefusingPort stalled(family);
    ASSERT_EQ(listen(stalled.Fd(), 0), 0);
    std::vector<int> fillers;  // fill the accept queue, so further handshakes go unanswered
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(nettest::StartConnect(family, stalled.Port()));
    }
    manager.RequestConnect(Host(), stalled.Port(), ST_Load);
    ASSERT_TRUE(manager.WaitUntil(
        [&] { return manager.GetCurrSocketStatus(ST_Load) == UG_SocketStatus::Connecting; },
        std::chrono::seconds(20)));
    manager.StopNetManager();
    EXPECT_FALSE(manager.NetThreadAlive());
    EXPECT_FALSE(log.Sink().Contains("m_Type = ST_Load failed"));
    EXPECT_EQ(manager.SocketContext(ST_Load), nullptr);

    manager.StartNetManager();
    net::SocketSettings quick;
    quick.connectTimeout = std::chrono::milliseconds(300);
    manager.SetSettings(quick);
    manager.RequestConnect(Host(), stalled.Port(), ST_Load);
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.Count(LOAD_CONNECT, "2") == 1; }));
    EXPECT_TRUE(log.Sink().Contains("Failed(SocketError(110) connect: "));
    EXPECT_EQ(manager.SocketContext(ST_Load), nullptr);
    for (int fd : fillers) {
        close(fd);
    }
}

TEST_P(NetManagerTest, StopAndRestartStartFresh) {
    Connect(ST_Load, server, 1);
    manager.RequestDisconnect(ST_Attack);
    manager.StopNetManager();
    EXPECT_FALSE(manager.NetThreadAlive());
    EXPECT_EQ(manager.SocketContext(ST_Load), nullptr);
    EXPECT_FALSE(manager.HasPendingDelivery());
    Send(ST_Load, "x");
    EXPECT_EQ(log.Sink().Count(engine::LogLevel::Info, "SendMessage type = ST_Load not exist"), 1);
    EXPECT_THROW(
        {
            manager.StartNetManager();
            manager.StartNetManager();
        },
        engine::InvalidOperationError);
    EXPECT_TRUE(manager.NetThreadAlive());
    recorder.calls.clear();
    Connect(ST_Load, server, 2);
    Send(ST_Load, FrameServer::Frame("again"));
    ASSERT_TRUE(UpdateUntil(manager, [&] { return recorder.BytesOf(LOAD_FRAME).size() == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<Delivery>{{LOAD_CONNECT, "0"}, {LOAD_FRAME, "again"}}));

    // A script may end the loop through m_Running; a start then begins a new one.
    manager.SetRunning(false);
    manager.StartNetManager();
    EXPECT_TRUE(manager.Running());
}

TEST(NetManager, DebugDecodeMsgLogsTheDumpAndItsErrors) {
    engine::ScopedLogCapture log;
    UG_NetManager manager;
    manager.DebugDecodeMsg(std::nullopt, std::vector<std::uint8_t>{0x0a, 0xff}, 7);
    EXPECT_EQ(
        log.Sink().Count(engine::LogLevel::Info,
                         "DebugDecodeMsg1 svrFrame = 7, decodeData_len = 2, decodeStr = 0aff"),
        1);
    manager.DebugDecodeMsg(std::string("0g"), std::vector<std::uint8_t>{1}, 1);
    EXPECT_TRUE(log.Sink().Contains("'g' at 1 is not a hexadecimal digit"));
    manager.DebugDecodeMsg(std::string("00"), std::nullopt, 1);
    EXPECT_TRUE(log.Sink().Contains("Value cannot be null. (Parameter '_decodeData')"));
}

}  // namespace
