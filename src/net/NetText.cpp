#include "net/NetText.h"

#include <ctime>

#include <fmt/format.h>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "net/UG_SocketStatus.h"
#include "net/UG_SocketType.h"

namespace net {

const char* SocketTypeName(UG_SocketType type) {
    switch (type) {
        case ST_Load:
            return "ST_Load";
        case ST_Attack:
            return "ST_Attack";
        case ST_MAX:
            return "ST_MAX";
    }
    return "?";
}

const char* SocketStateName(SOCKET_STATE state) {
    switch (state) {
        case ss_init:
            return "ss_init";
        case ss_connecting:
            return "ss_connecting";
        case ss_connected:
            return "ss_connected";
        case ss_connect_error:
            return "ss_connect_error";
        case ss_disconnected:
            return "ss_disconnected";
    }
    return "?";
}

const char* SocketStatusName(UG_SocketStatus status) {
    switch (status) {
        case UG_SocketStatus::Success:
            return "Success";
        case UG_SocketStatus::Fail:
            return "Fail";
        case UG_SocketStatus::Disconnected:
            return "Disconnected";
        case UG_SocketStatus::PingPong:
            return "PingPong";
        case UG_SocketStatus::Connecting:
            return "Connecting";
    }
    return "?";
}

std::optional<UG_SocketType> ChannelFromNumber(double value) {
    if (value == 0.0) {
        return ST_Load;
    }
    if (value == 1.0) {
        return ST_Attack;
    }
    return std::nullopt;
}

std::string LogTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{0:04}-{1:02}-{2:02} {3:02}:{4:02}:{5:02}:{4}{5}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string SocketErrorText(std::string_view call, int error) {
    return fmt::format("SocketError({0}) {1}: {2}", error, call, engine::ErrnoText(error));
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0x0f]);
    }
    return text;
}

std::vector<std::uint8_t> HexDecode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = engine::HexDigitValue(text[i]);
        const int low = engine::HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            const std::size_t bad = high < 0 ? i : i + 1;
            throw engine::FormatError(
                fmt::format("'{0}' at {1} is not a hexadecimal digit", text[bad], bad));
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace net
