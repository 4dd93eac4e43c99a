// UG_SocketStatus: the state of a channel as scripts see it, in the notices that reach
// Network.OnSocket and in UG_NetManager::GetCurrSocketStatus. NetFlagType: two values
// scripts use for their own flags; the shell does not use them. Plain values, any thread.
#pragma once

#include <cstdint>

enum class UG_SocketStatus : std::int32_t {
    // A connection is confirmed.
    Success = 0,
    // An open connection is lost (receive or send failed, the peer closed).
    Fail = 1,
    // A host gives no address, a connect attempt fails, or a requested disconnection is
    // carried out.
    Disconnected = 2,
    // A context measured a round-trip delay; consumed by the manager, never delivered.
    PingPong = 3,
    // Only as an answer of GetCurrSocketStatus.
    Connecting = 4,
};

enum class NetFlagType : std::int32_t {
    Success = 0,
    Fail = 1,
};

namespace net {

// "Success", "Fail", ... as log lines print a status.
const char* SocketStatusName(UG_SocketStatus status);

}  // namespace net
