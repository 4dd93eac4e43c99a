// Texts of the socket layer: names, the network thread's time stamps, the hexadecimal dump.
#include "net/NetText.h"

#include <gtest/gtest.h>

#include <ctime>

#include "engine/core/Errors.h"
#include "net/UG_SocketStatus.h"
#include "net/UG_SocketType.h"

namespace {

TEST(NetText, NamesChannelsStatesAndStatuses) {
    EXPECT_STREQ(net::SocketTypeName(ST_Load), "ST_Load");
    EXPECT_STREQ(net::SocketTypeName(ST_Attack), "ST_Attack");
    EXPECT_STREQ(net::SocketStateName(ss_connect_error), "ss_connect_error");
    EXPECT_STREQ(net::SocketStateName(ss_disconnected), "ss_disconnected");
    EXPECT_STREQ(net::SocketStatusName(UG_SocketStatus::Fail), "Fail");
    EXPECT_EQ(static_cast<int>(UG_SocketStatus::Connecting), 4);
    EXPECT_EQ(static_cast<int>(NetFlagType::Fail), 1);
}

TEST(NetText, ChannelsFromScriptNumbers) {
    EXPECT_EQ(net::ChannelFromNumber(0), ST_Load);
    EXPECT_EQ(net::ChannelFromNumber(1), ST_Attack);
    for (double bad : {2.0, -1.0, 0.5, 1e300}) {
        EXPECT_FALSE(net::ChannelFromNumber(bad)) << bad;
    }
}

TEST(NetText, LogTimeRepeatsMinuteAndSecondWithoutLeadingZeros) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 2;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(net::LogTime(time), "2024-01-02 09:05:07:57");
    local.tm_hour = 23;
    local.tm_min = 45;
    local.tm_sec = 30;
    EXPECT_EQ(net::LogTime(std::chrono::system_clock::from_time_t(std::mktime(&local))),
              "2024-01-02 23:45:30:4530");
}

TEST(NetText, HexDumpAndBack) {
    const std::vector<std::uint8_t> bytes = {0x0a, 0xff, 0x00, 0x7f};
    EXPECT_EQ(net::HexDump(bytes), "0aff007f");
    EXPECT_EQ(net::HexDump({}), "");
    EXPECT_EQ(net::HexDecode("0aFF007f"), bytes);
    EXPECT_EQ(net::HexDecode("0aff0"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    EXPECT_THROW(net::HexDecode("0g"), engine::FormatError);
}

}  // namespace
