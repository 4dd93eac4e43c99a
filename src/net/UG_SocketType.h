// UG_SocketType: the two server channels a script can hold a socket session on, and
// SOCKET_STATE: the connection state of one socket context.
//
// A channel's value is the index of its slot in UG_NetManager; ST_MAX counts the
// channels and is never a channel itself. Names are what log lines and the keys handed to
// Network.OnSocket print ("104>>ST_Load"). Plain values, any thread.
#pragma once

#include <cstdint>
#include <optional>

enum UG_SocketType : std::int32_t {
    ST_Load = 0,
    ST_Attack = 1,
    ST_MAX = 2,
};

enum SOCKET_STATE : std::int32_t {
    // Made, no connection attempt yet.
    ss_init = 0,
    // The attempt has begun, or it succeeded and the first write pass has not confirmed it.
    ss_connecting = 1,
    // Confirmed: data flows.
    ss_connected = 2,
    // A receive failed, or the manager gave the connection up.
    ss_connect_error = 3,
    // The connection attempt failed.
    ss_disconnected = 4,
};

namespace net {

// "ST_Load", "ST_Attack", "ST_MAX"; the decimal value for anything else.
const char* SocketTypeName(UG_SocketType type);
const char* SocketStateName(SOCKET_STATE state);

// The channel a script passed, when it is ST_Load or ST_Attack (an integral 0 or 1);
// nothing otherwise.
std::optional<UG_SocketType> ChannelFromNumber(double value);

}  // namespace net
