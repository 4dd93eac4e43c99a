// net::IPEndPoint: an IPv4 or IPv6 address and a TCP port, the server of one socket
// session; and the name lookup that turns a host text into such addresses.
//
// UG_NetManager resolves the host a script names on the frame thread and hands the first
// address to the network thread inside a ConnectReqInfo; the socket context connects to
// it. A plain value, any thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace net {

class IPEndPoint {
public:
    // 0.0.0.0, port 0.
    IPEndPoint();
    // From a socket address of family AF_INET or AF_INET6 (others give 0.0.0.0); the port
    // replaces the address's own.
    IPEndPoint(const sockaddr* address, socklen_t length, std::uint16_t port);

    // The address in its usual text form ("127.0.0.1", "::1").
    std::string Address() const;
    std::uint16_t Port() const { return m_port; }
    bool IsV6() const { return m_address.ss_family == AF_INET6; }
    int Family() const { return m_address.ss_family; }

    // The socket address to connect to, with the port.
    const sockaddr* SockAddr() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t SockAddrLength() const { return m_length; }

private:
    sockaddr_storage m_address{};
    socklen_t m_length = 0;
    std::uint16_t m_port = 0;
};

// What a name lookup found.
struct LookupResult {
    // The addresses (port 0) in the resolver's order; empty when the name has none.
    std::vector<IPEndPoint> addresses;
    // Set when the lookup itself failed (the resolver's text); addresses is then empty.
    std::string error;
};

// Resolves `host` to its TCP addresses: an address in text form resolves to itself
// without any query; a name goes to the system's resolver (which may block). A text that
// no name can be (empty, longer than 253 characters, holding a NUL) has no address.
LookupResult ResolveHost(const std::string& host);

}  // namespace net
