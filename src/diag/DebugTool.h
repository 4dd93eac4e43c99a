// DebugTool: a hexadecimal dump of bytes, for the socket session's diagnostics. Any
// thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DebugTool {
public:
    DebugTool() = delete;

    // The bytes from index `_offset` up to, not including, index `_len` (an end index,
    // not a count) as lower-case hexadecimal, two digits per byte, without separators;
    // the empty text when `_offset` is not below `_len`. Raises ArgumentError when the
    // range starts below 0 or ends past the bytes.
    static std::string GetBytesString(const std::vector<std::uint8_t>& _bytes, int _offset,
                                      int _len);
};
