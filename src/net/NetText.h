// Texts of the socket layer's log lines: the local time stamp of the network thread's
// lines, the description of a socket error, and the hexadecimal dump of
// UG_NetManager::DebugDecodeMsg. Pure functions, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// "yyyy-MM-dd HH:mm:ss:ms" in local time: the last two fields are the minute and the
// second once more, without leading zeros (09:05:07 prints as "09:05:07:57").
std::string LogTime(std::chrono::system_clock::time_point time);

// The full description of a failed socket call: "SocketError(<errno>) <call>: <reason>".
std::string SocketErrorText(std::string_view call, int error);

// Lower-case hexadecimal, two digits per byte, no separators.
std::string HexDump(std::span<const std::uint8_t> bytes);
// The bytes of a hexadecimal text, two digits per byte (an odd last character is
// ignored). FormatError naming the first character that is not a hexadecimal digit.
std::vector<std::uint8_t> HexDecode(std::string_view text);

}  // namespace net
