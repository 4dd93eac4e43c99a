// FrameServer: a small scriptable game server for the socket-session tests, benchmarks
// and the demo. It listens on 127.0.0.1 and ::1 (one port for both) and speaks the
// sessions' wire format: frames of a 32-bit little-endian length and that many bytes.
//
//     FrameServer server({.echo = true});
//     manager.RequestConnect("127.0.0.1", server.Port(), ST_Load);
//     int c = server.WaitForConnection(1);          // the first connection accepted
//     server.Send(c, FrameServer::Frame("hello"));  // one write
//     server.WaitForReceived(c, 9);                 // what the client sent so far
//
// In echo mode every complete frame a client sends comes back to it as one frame. A test
// can also send any bytes in one write (several frames, a partial frame, a negative or
// huge length), in several writes, close a connection (also in the middle of a frame),
// stop reading from one (so that the client's sends back up) and read again.
//
// One thread serves everything: it blocks in poll over the listening sockets, the clients
// and a wake-up pipe, and never blocks on a client (what a client does not take stays
// queued in the server). Test methods may be called from any thread; the Wait methods
// block on a condition variable until what they wait for happened or their time-out
// passed. The destructor stops the thread and closes everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Mutex.h"

namespace brannic::test {

class FrameServer {
public:
    struct Options {
        // Echo every complete frame back to its sender.
        bool echo = false;
        // 0: any free port (the same for both families).
        int port = 0;
        bool ipv4 = true;
        bool ipv6 = true;
    };
    using Bytes = std::string;
    static constexpr std::chrono::milliseconds WAIT = std::chrono::seconds(20);

    explicit FrameServer(Options options);
    FrameServer() : FrameServer(Options{}) {}
    ~FrameServer();
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    int Port() const { return m_port; }

    // A frame: the payload's length (little-endian) and the payload.
    static Bytes Frame(std::string_view payload);
    // Only the 4 length bytes, for lengths no payload follows (negative, huge).
    static Bytes Header(std::int32_t length);

    // Blocks until `count` connections have been accepted; answers the id of the
    // count-th (ids count from 1 in accept order), or 0 after the time-out.
    int WaitForConnection(int count, std::chrono::milliseconds timeout = WAIT);
    int Connections() const;
    // Whether connection `id` came in over IPv6.
    bool IsV6(int id) const;

    // Queues `bytes` for connection `id` as one write (the server writes as much as the
    // socket takes, the rest when it can).
    void Send(int id, Bytes bytes);
    // The same, in `pieces` writes of about equal size.
    void SendInPieces(int id, const Bytes& bytes, int pieces);
    // Closes connection `id` once what was queued for it is written.
    void Close(int id);
    // Stops reading from connection `id` / reads again.
    void StopReading(int id);
    void ResumeReading(int id);

    // Everything connection `id` received so far.
    Bytes Received(int id) const;
    // Blocks until connection `id` received at least `bytes` bytes; answers whether it did.
    bool WaitForReceived(int id, std::size_t bytes, std::chrono::milliseconds timeout = WAIT);
    // Blocks until connection `id` is closed by the client (its end of the stream read);
    // answers whether it was.
    bool WaitForPeerClose(int id, std::chrono::milliseconds timeout = WAIT);

private:
    struct Connection;
    void Serve();
    void Wake();
    void Accept(int listener, bool v6);
    void ReadFrom(Connection& c);
    void WriteTo(Connection& c);

    Options m_options;
    int m_port = 0;
    int m_listen4 = -1;
    int m_listen6 = -1;
    int m_wake[2] = {-1, -1};

    mutable engine::Mutex m_mutex;
    engine::CondVar m_changed;
    std::map<int, std::unique_ptr<Connection>> m_connections GUARDED_BY(m_mutex);
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::thread m_thread;
};

}  // namespace brannic::test
