#include "diag/DebugTool.h"

#include <string>

#include "engine/core/Errors.h"

std::string DebugTool::GetBytesString(const std::vector<std::uint8_t>& _bytes, int _offset,
                                      int _len) {
    if (_offset >= _len) {
        return std::string();
    }
    if (_offset < 0 || static_cast<std::size_t>(_len) > _bytes.size()) {
        throw engine::ArgumentError("GetBytesString: the range " + std::to_string(_offset) +
                                    " to " + std::to_string(_len) + " lies outside the " +
                                    std::to_string(_bytes.size()) + " bytes");
    }
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<std::size_t>(_len - _offset) * 2);
    for (int i = _offset; i < _len; ++i) {
        const std::uint8_t b = _bytes[static_cast<std::size_t>(i)];
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0x0f];
    }
    return out;
}
