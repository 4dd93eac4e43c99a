// UG_TcpSocketContext against the frame server on 127.0.0.1 and ::1, the test's thread
// standing in for the network thread: connecting, the first write pass, frames split and
// merged, malformed headers, a peer that closes, partial sends, reset.
#include "net/UG_TcpSocketContext.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "FrameServer.h"
#include "SocketTestSupport.h"
#include "engine/core/Log.h"
#include "net/IPEndPoint.h"

namespace {

using brannic::test::FrameServer;

net::IPEndPoint EndPoint(const std::string& host, int port) {
    const auto found = net::ResolveHost(host).addresses.at(0);
    return net::IPEndPoint(found.SockAddr(), found.SockAddrLength(),
                           static_cast<std::uint16_t>(port));
}

// Blocks until the socket is ready for `events` (or 10 s passed).
bool WaitFor(const UG_SocketContext& context, short events) {
    pollfd fd{context.SocketFd(), events, 0};
    return poll(&fd, 1, 10000) == 1;
}

std::vector<std::string> Frames(UG_SocketContext& context) {
    UG_SocketContext::FrameQueue queue;
    context.TakeFrames(queue);
    std::vector<std::string> out;
    for (const auto& msg : queue) {
        EXPECT_EQ(msg->m_reqAppMsg, nullptr);
        const auto& bytes = msg->m_resAppMsg->stream.Bytes();
        EXPECT_FALSE(msg->m_resAppMsg->stream.CanWrite());
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

class TcpSocketContextTest : public ::testing::TestWithParam<const char*> {
protected:
    // A context connected to the server and confirmed by its first write pass.
    std::unique_ptr<UG_TcpSocketContext> Connected(net::SocketSettings settings = {}) {
        auto context = std::make_unique<UG_TcpSocketContext>(EndPoint(GetParam(), server.Port()),
                                                             ST_Load, settings);
        EXPECT_TRUE(context->StartSocket());
        EXPECT_TRUE(WaitFor(*context, POLLOUT));
        EXPECT_EQ(context->FinishConnect(), UG_SocketContext::ConnectProgress::Done);
        EXPECT_TRUE(context->WriteSocket());
        EXPECT_EQ(context->m_Status.load(), ss_connected);
        connection = server.WaitForConnection(1);
        EXPECT_EQ(server.IsV6(connection), std::string(GetParam()) == "::1");
        return context;
    }

    // Reads until `frames` frames are queued; false when a read fails first.
    bool ReceiveFrames(UG_TcpSocketContext& context, std::size_t frames) {
        while (context.QueuedFrameCount() < frames) {
            if (!WaitFor(context, POLLIN) || !context.ReceiveSocket()) {
                return false;
            }
        }
        return true;
    }

    FrameServer server;
    int connection = 0;
};

INSTANTIATE_TEST_SUITE_P(BothFamilies, TcpSocketContextTest, ::testing::Values("127.0.0.1", "::1"));

TEST_P(TcpSocketContextTest, FirstWritePassConfirmsAndSendsNothing) {
    engine::ScopedLogCapture log;
    UG_TcpSocketContext context(EndPoint(GetParam(), server.Port()), ST_Attack);
    EXPECT_EQ(context.m_Status.load(), ss_init);
    EXPECT_EQ(context.m_DelayMs, -1);
    ASSERT_TRUE(context.StartSocket());
    EXPECT_TRUE(context.checkConnecting());
    const std::string host = GetParam();
    const std::string port = std::to_string(server.Port());
    EXPECT_TRUE(log.Sink().Contains("StartSocket ip = " + host + ", port = " + port + " connect"));

    auto msg = std::make_shared<UG_MemorySteam>();
    msg->stream.Write(nettest::Bytes("queued early"));
    EXPECT_TRUE(context.WriteMessage(msg, false));

    ASSERT_TRUE(WaitFor(context, POLLOUT));
    ASSERT_EQ(context.FinishConnect(), UG_SocketContext::ConnectProgress::Done);
    EXPECT_TRUE(context.WriteSocket());
    EXPECT_EQ(context.m_Status.load(), ss_connected);
    EXPECT_TRUE(context.CheckSend());  // the bytes wait for the next pass
    EXPECT_TRUE(context.m_SendBuffer.Empty());

    EXPECT_TRUE(context.WriteSocket());
    const int c = server.WaitForConnection(1);
    ASSERT_TRUE(server.WaitForReceived(c, 12));
    EXPECT_EQ(server.Received(c), "queued early");
    EXPECT_FALSE(context.CheckSend());
}

TEST_P(TcpSocketContextTest, CutsSplitAndMergedFramesAndKeepsLeftovers) {
    auto context = Connected();
    // One frame over several writes: queued when its last byte arrives.
    const std::string split = FrameServer::Frame("split across writes");
    server.Send(connection, split.substr(0, 2));
    ASSERT_TRUE(WaitFor(*context, POLLIN));
    ASSERT_TRUE(context->ReceiveSocket());
    EXPECT_EQ(context->QueuedFrameCount(), 0u);
    server.Send(connection, split.substr(2, 9));
    ASSERT_TRUE(WaitFor(*context, POLLIN));
    ASSERT_TRUE(context->ReceiveSocket());
    EXPECT_EQ(context->QueuedFrameCount(), 0u);
    server.Send(connection, split.substr(11));
    ASSERT_TRUE(ReceiveFrames(*context, 1));
    EXPECT_EQ(Frames(*context), std::vector<std::string>{"split across writes"});

    // Three frames (one empty) and part of a fourth in one write.
    const std::string partial = FrameServer::Frame("fourth").substr(0, 7);
    server.Send(connection, FrameServer::Frame("one") + FrameServer::Frame("") +
                                FrameServer::Frame("three") + partial);
    ASSERT_TRUE(ReceiveFrames(*context, 3));
    while (context->m_RecvBuffer.Size() < partial.size()) {
        ASSERT_TRUE(WaitFor(*context, POLLIN));
        ASSERT_TRUE(context->ReceiveSocket());
    }
    EXPECT_EQ(Frames(*context), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(context->m_RecvBuffer.Data()),
                          context->m_RecvBuffer.Size()),
              partial);
    server.Send(connection, FrameServer::Frame("fourth").substr(7));
    ASSERT_TRUE(ReceiveFrames(*context, 1));
    EXPECT_EQ(Frames(*context), std::vector<std::string>{"fourth"});
}

struct Malformed {
    const char* name;
    std::string bytes;
    std::int32_t limit;
    std::string error;
};

TEST_P(TcpSocketContextTest, MalformedHeaderFailsTheReceiveAfterTheGoodFrames) {
    const Malformed cases[] = {
        {"negative", FrameServer::Header(-1), 1 << 24, "negative (-1)"},
        {"over the default limit", FrameServer::Header(INT32_MAX), 1 << 24,
         "a frame of 2147483647 bytes is longer than the limit of 16777216 bytes"},
        {"over a set limit", FrameServer::Header(1025), 1024,
         "a frame of 1025 bytes is longer than the limit of 1024 bytes"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ScopedLogCapture log;
        FrameServer own;
        net::SocketSettings settings;
        settings.maxFrameBytes = c.limit;
        UG_TcpSocketContext context(EndPoint(GetParam(), own.Port()), ST_Attack, settings);
        ASSERT_TRUE(context.StartSocket());
        ASSERT_TRUE(WaitFor(context, POLLOUT));
        ASSERT_EQ(context.FinishConnect(), UG_SocketContext::ConnectProgress::Done);
        ASSERT_TRUE(context.WriteSocket());
        own.Send(own.WaitForConnection(1), FrameServer::Frame("good") + c.bytes);
        bool ok = true;
        while (ok) {
            ASSERT_TRUE(WaitFor(context, POLLIN));
            ok = context.ReceiveSocket();
        }
        EXPECT_EQ(context.m_Status.load(), ss_connect_error);
        EXPECT_EQ(Frames(context), std::vector<std::string>{"good"});
        EXPECT_LE(context.m_RecvBuffer.Capacity(), 3 * UG_TcpSocketContext::RECEIVE_BYTES);
        const std::string prefix = "[ReceiveSocket] ip = " + std::string(GetParam()) +
                                   ", port = " + std::to_string(own.Port()) +
                                   ", type = ST_Attack, status = ss_connect_error";
        const auto lines = log.Sink().Lines();
        ASSERT_EQ(lines.size(), 3u);  // StartSocket's line, then the two of the failure
        EXPECT_EQ(lines[1].text.rfind(prefix + ", error = FormatError: ", 0), 0u) << lines[1].text;
        EXPECT_NE(lines[1].text.find(c.error), std::string::npos) << lines[1].text;
        EXPECT_EQ(lines[2].text, prefix + " ParseMessage error)");
    }
}

TEST_P(TcpSocketContextTest, PeerCloseFailsTheReceiveSilently) {
    auto context = Connected();
    server.Send(connection, FrameServer::Frame("last") + FrameServer::Frame("cut").substr(0, 5));
    server.Close(connection);
    engine::ScopedLogCapture log;
    bool ok = true;
    while (ok) {
        ASSERT_TRUE(WaitFor(*context, POLLIN));
        ok = context->ReceiveSocket();
    }
    EXPECT_EQ(Frames(*context), std::vector<std::string>{"last"});
    EXPECT_TRUE(log.Sink().Lines().empty());
    EXPECT_EQ(context->m_Status.load(), ss_connected);  // the manager decides what follows
}

// A read that finds nothing (the system's "try again") leaves a live connection alone.
TEST_P(TcpSocketContextTest, NothingToReadKeepsTheConnection) {
    auto context = Connected();
    engine::ScopedLogCapture log;
    EXPECT_TRUE(context->ReceiveSocket());
    EXPECT_EQ(context->m_Status.load(), ss_connected);
    EXPECT_TRUE(log.Sink().Lines().empty());
    server.Send(connection, FrameServer::Frame("still here"));
    ASSERT_TRUE(ReceiveFrames(*context, 1));
    EXPECT_EQ(Frames(*context), std::vector<std::string>{"still here"});
}

TEST_P(TcpSocketContextTest, KeepsNoRecordOfSentMessages) {
    auto context = Connected();
    std::weak_ptr<UG_MemorySteam> watched;
    for (int i = 0; i < 100; ++i) {
        auto msg = std::make_shared<UG_MemorySteam>();
        msg->clientID = i + 2;
        msg->stream.Write(nettest::Bytes("m" + std::to_string(i)));
        watched = msg;
        EXPECT_TRUE(context->WriteMessage(std::move(msg), false));
        EXPECT_TRUE(watched.expired());
    }
}

// The server stops reading: sends go out in part, the rest stays queued in order, and
// every byte reaches the server once it reads again, unchanged, with a linear cost.
TEST_P(TcpSocketContextTest, PartialSendsKeepTheRestInOrder) {
    auto context = Connected();
    server.StopReading(connection);
    std::string all;
    for (int i = 0; i < 2000; ++i) {
        std::string message(4000, static_cast<char>('A' + i % 26));
        message += std::to_string(i);
        all += message;
        auto msg = std::make_shared<UG_MemorySteam>();
        msg->stream.Write(nettest::Bytes(message));
        context->WriteMessage(std::move(msg), false);
    }
    pollfd fd{context->SocketFd(), POLLOUT, 0};
    while (poll(&fd, 1, 0) == 1) {  // write while the socket takes bytes
        ASSERT_TRUE(context->WriteSocket());
    }
    EXPECT_GT(context->m_SendBuffer.Size(), 0u);
    EXPECT_LT(context->m_SendBuffer.Size(), all.size());
    server.ResumeReading(connection);
    while (context->CheckSend()) {
        ASSERT_TRUE(WaitFor(*context, POLLOUT));
        ASSERT_TRUE(context->WriteSocket());
    }
    ASSERT_TRUE(server.WaitForReceived(connection, all.size()));
    EXPECT_TRUE(server.Received(connection) == all);
    EXPECT_LE(context->m_SendBuffer.BytesMoved(), 2 * all.size());
}

TEST_P(TcpSocketContextTest, ResetForgetsBytesButKeepsQueuedFrames) {
    auto context = Connected();
    server.Send(connection, FrameServer::Frame("kept") + FrameServer::Frame("x").substr(0, 3));
    ASSERT_TRUE(ReceiveFrames(*context, 1));
    auto msg = std::make_shared<UG_MemorySteam>();
    msg->stream.Write(nettest::Bytes("never sent"));
    context->WriteMessage(msg, false);
    context->ResetSocket();
    EXPECT_FALSE(context->HasSocket());
    EXPECT_TRUE(context->m_RecvBuffer.Empty());
    EXPECT_FALSE(context->CheckSend());
    EXPECT_TRUE(context->WriteMessage(msg, false));  // accepted, and dropped: it cannot go
    EXPECT_FALSE(context->CheckSend());
    EXPECT_EQ(Frames(*context), std::vector<std::string>{"kept"});
    EXPECT_TRUE(server.WaitForPeerClose(connection));
    context->ResetSocket();  // no socket: only the buffers
    EXPECT_FALSE(context->HasSocket());
}

TEST_P(TcpSocketContextTest, RefusedConnectEndsDisconnected) {
    const int family = std::string(GetParam()) == "::1" ? AF_INET6 : AF_INET;
    nettest::RefusingPort refusing(family);
    engine::ScopedLogCapture log;
    UG_TcpSocketContext context(EndPoint(GetParam(), refusing.Port()), ST_Load);
    if (context.StartSocket()) {
        ASSERT_TRUE(WaitFor(context, POLLOUT));
        EXPECT_EQ(context.FinishConnect(), UG_SocketContext::ConnectProgress::Failed);
    }
    EXPECT_EQ(context.m_Status.load(), ss_disconnected);
    EXPECT_FALSE(context.HasSocket());
    EXPECT_TRUE(log.Sink().Contains("StartSocket ip = " + std::string(GetParam()) +
                                    ", port = " + std::to_string(refusing.Port()) +
                                    " Failed(SocketError(111) connect: "));
}

TEST_P(TcpSocketContextTest, StopsReadingWhileTheQueueIsOverTheLimit) {
    net::SocketSettings settings;
    settings.maxFrameBytes = 1000;
    auto context = Connected(settings);
    std::string frames;
    for (int i = 0; i < 20; ++i) {
        frames += FrameServer::Frame(std::string(100, 'q'));
    }
    server.Send(connection, frames);
    EXPECT_TRUE(context->WantsRead());
    ASSERT_TRUE(ReceiveFrames(*context, 20));
    EXPECT_FALSE(context->WantsRead());
    UG_SocketContext::FrameQueue taken;
    EXPECT_TRUE(context->TakeFrames(taken));  // tells the manager to wake the loop
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_TRUE(context->WantsRead());
    EXPECT_FALSE(context->TakeFrames(taken));
}

TEST(TcpSocketContext, SettingsOutOfRangeAreRefused) {
    net::SocketSettings negative;
    negative.maxFrameBytes = -1;
    EXPECT_THROW(UG_TcpSocketContext(net::IPEndPoint(), ST_Load, negative), engine::ArgumentError);
    net::SocketSettings noTime;
    noTime.connectTimeout = std::chrono::milliseconds(0);
    EXPECT_THROW(noTime.Validate(), engine::ArgumentError);
}

}  // namespace
