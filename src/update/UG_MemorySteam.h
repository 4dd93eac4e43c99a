// UG_MemorySteam: a message record of the socket layer: a sequence number and two byte
// streams.
//
// The socket session manager makes one per message it sends (clientID = the channel's
// message number, stream = the message's bytes) and the socket context one per received
// frame (stream = the frame's payload); commonSteam is carried but not used by the shell.
// Both streams start empty and growable. A plain value owned by one thread at a time; the
// socket layer hands records between threads under its own locks.
#pragma once

#include <cstdint>

#include "update/ByteStream.h"

class UG_MemorySteam {
public:
    std::int32_t clientID = 0;
    update::ByteStream stream;
    update::ByteStream commonSteam;
};
