#include "net/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Errors.h"

namespace {

using VexelCore::Base64;

std::vector<std::uint8_t> ToBytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"f", "Zg=="},
                                           {"fo", "Zm8="},
                                           {"foo", "Zm9v"},
                                           {"foob", "Zm9vYg=="},
                                           {"fooba", "Zm9vYmE="},
                                           {"foobar", "Zm9vYmFy"},
                                           {"\xFB\xFF\xBF", "+/+/"}}) {
        EXPECT_EQ(Base64::Encode(ToBytes(c.bytes)), c.text);
        EXPECT_EQ(Base64::Decode(c.text), ToBytes(c.bytes)) << c.text;
    }
}

TEST(Base64Test, EveryByteValueSurvivesARoundTrip) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<std::uint8_t>(i));
    }
    for (std::size_t n : {254u, 255u, 256u}) {
        std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(Base64::Decode(Base64::Encode(part)), part);
    }
}

TEST(Base64Test, RefusesAnyOtherText) {
    for (const char* bad : {"Zg=", "Zg", "Zg=a", "Z===", "====", "=Zg=", "Zh==", "Zm9=", "Zm9v\n",
                            "Zm-v", "Zm9v Zm9v", "Zg==Zg=="}) {
        EXPECT_THROW(Base64::Decode(bad), engine::FormatError) << bad;
    }
}

}  // namespace
