#include "net/IPEndPoint.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <memory>

namespace net {

IPEndPoint::IPEndPoint() {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&m_address);
    v4->sin_family = AF_INET;
    m_length = sizeof(sockaddr_in);
}

IPEndPoint::IPEndPoint(const sockaddr* address, socklen_t length, std::uint16_t port)
    : IPEndPoint() {
    m_port = port;
    if (address != nullptr && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        std::memcpy(&m_address, address, sizeof(sockaddr_in6));
        m_length = sizeof(sockaddr_in6);
        reinterpret_cast<sockaddr_in6*>(&m_address)->sin6_port = htons(port);
    } else if (address != nullptr && address->sa_family == AF_INET &&
               length >= sizeof(sockaddr_in)) {
        std::memcpy(&m_address, address, sizeof(sockaddr_in));
        m_length = sizeof(sockaddr_in);
        reinterpret_cast<sockaddr_in*>(&m_address)->sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in*>(&m_address)->sin_port = htons(port);
    }
}

std::string IPEndPoint::Address() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (IsV6()) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&m_address)->sin6_addr, text,
                  sizeof(text));
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&m_address)->sin_addr, text,
                  sizeof(text));
    }
    return text;
}

LookupResult ResolveHost(const std::string& host) {
    LookupResult result;
    constexpr std::size_t MAX_NAME = 253;
    if (host.empty() || host.size() > MAX_NAME || host.find('\0') != std::string::npos) {
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A numeric address first: it never reaches a resolver.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status == EAI_NONAME) {
        hints.ai_flags = 0;
        status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    }
    if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_ADDRFAMILY) {
        return result;
    }
    if (status != 0) {
        result.error = gai_strerror(status);
        return result;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
            result.addresses.emplace_back(entry->ai_addr, entry->ai_addrlen, 0);
        }
    }
    return result;
}

}  // namespace net
