// The protobuf wire reader and writer shared by `pb` and `protobuf.c`.
#include "codec/Wire.h"

#include <gtest/gtest.h>

#include <string>

namespace codec {
namespace {

TEST(WireTest, VarintsRoundTripAtEveryLengthBoundary) {
    const std::uint64_t values[] = {0,        1,          127,        128,        16383, 16384,
                                    1u << 21, 0xffffffff, 1ull << 35, 1ull << 56, ~0ull};
    for (std::uint64_t value : values) {
        WireWriter writer;
        writer.PutVarint(value);
        WireReader reader(writer.View().data(), writer.Size());
        EXPECT_EQ(reader.ReadVarint(), value);
        EXPECT_TRUE(reader.AtEnd()) << value;
    }
    for (std::int64_t value : {0ll, -1ll, 1ll, -2147483648ll, 9223372036854775807ll}) {
        EXPECT_EQ(ZigZagDecode64(ZigZagEncode64(value)), value);
    }
    EXPECT_EQ(ZigZagEncode32(-1), 1u);
    EXPECT_EQ(ZigZagEncode32(1), 2u);
}

TEST(WireTest, LengthsThatOutgrowTheirReservedByteMoveTheContent) {
    for (std::size_t size : {0u, 127u, 128u, 16383u, 16384u, 70000u}) {
        WireWriter writer;
        writer.PutRaw("x");
        std::size_t mark = writer.BeginLength();
        writer.PutRaw(std::string(size, 'a') + "z");
        writer.EndLength(mark);
        ASSERT_EQ(writer.View()[0], 'x');
        WireReader body(writer.View().data() + 1, writer.Size() - 1);
        std::string_view value = body.ReadBytes();
        EXPECT_EQ(value.size(), size + 1);
        EXPECT_EQ(value.back(), 'z');
        EXPECT_TRUE(body.AtEnd());
    }
}

TEST(WireTest, MalformedInputThrowsWithTheOffset) {
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {std::string("\x80\x80", 2), "truncated varint at offset 2"},
        {std::string(10, '\xff') + "\x01", "invalid varint (more than 64 bits) at offset 10"},
        {std::string("\x05\x61", 2), "length of bytes (5) past the end at offset 1"},
    };
    for (const Case& c : cases) {
        WireReader reader(c.bytes.data(), c.bytes.size());
        try {
            if (c.bytes[0] == '\x05') {
                reader.ReadBytes();
            } else {
                reader.ReadVarint();
            }
            ADD_FAILURE() << c.message << ": no error";
        } catch (const WireError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    std::string group = "\x0b\x10\x01\x14";  // group 1 closed by an end of group 2
    WireReader reader(group.data(), group.size());
    std::uint32_t number = 0;
    WireType type = WireType::Varint;
    ASSERT_TRUE(reader.ReadTag(&number, &type));
    EXPECT_THROW(reader.SkipValue(number, type, 0), WireError);
}

}  // namespace
}  // namespace codec
