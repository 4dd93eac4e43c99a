// HttpText: response bodies read as text by their byte-order mark, and request texts
// written in named encodings, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "net/HttpText.h"

namespace net {
namespace {

std::vector<std::uint8_t> B(std::initializer_list<int> bytes) {
    std::vector<std::uint8_t> out;
    for (int b : bytes) {
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}
std::vector<std::uint8_t> B(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(HttpTextTest, BodiesAreReadByTheirByteOrderMark) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        std::string text;
    };
    const std::string hello = "h\xC3\xA9llo \xE4\xB8\xAD";  // "héllo 中"
    for (const Case& c : std::vector<Case>{
             {"UTF-8 without a mark", B(hello), hello},
             {"UTF-8 mark dropped", B({0xEF, 0xBB, 0xBF, 'o', 'k'}), "ok"},
             {"UTF-16LE", B({0xFF, 0xFE, 'h', 0, 0xE9, 0, 0x2D, 0x4E}), "h\xC3\xA9\xE4\xB8\xAD"},
             {"UTF-16BE", B({0xFE, 0xFF, 0, 'h', 0, 0xE9}), "h\xC3\xA9"},
             {"UTF-16 pair", B({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
             {"UTF-16 lone surrogate", B({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}),
              "\xEF\xBF\xBD"
              "a"},
             {"UTF-16 odd length", B({0xFF, 0xFE, 'a', 0, 'b'}), "a\xEF\xBF\xBD"},
             {"UTF-32LE", B({0xFF, 0xFE, 0, 0, 0x00, 0xF6, 0x01, 0x00}), "\xF0\x9F\x98\x80"},
             {"UTF-32BE", B({0, 0, 0xFE, 0xFF, 0, 0, 0, 'z'}), "z"},
             {"UTF-32 beyond Unicode", B({0xFF, 0xFE, 0, 0, 0, 0, 0x11, 0}), "\xEF\xBF\xBD"},
             {"bad UTF-8 bytes", B({'a', 0xFF, 'b', 0xC3}),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD"},
             {"empty", {}, ""},
         }) {
        EXPECT_EQ(HttpText::DecodeBody(c.body), c.text) << c.name;
    }
}

TEST(HttpTextTest, TextsAreWrittenInTheNamedEncodingWithoutMark) {
    struct Case {
        const char* encoding;
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    for (const Case& c : std::vector<Case>{
             {"utf-8", "h\xC3\xA9", B({'h', 0xC3, 0xA9})},
             {"UTF-8", "a", B({'a'})},
             {"utf-16", "h\xC3\xA9", B({'h', 0, 0xE9, 0})},
             {"unicode", "a", B({'a', 0})},
             {"utf-16be", "a", B({0, 'a'})},
             {"utf-32", "a", B({'a', 0, 0, 0})},
             {"us-ascii", "h\xC3\xA9!", B({'h', '?', '!'})},
             {"ascii", "\xE4\xB8\xAD", B({'?'})},
             {"iso-8859-1", "\xC3\xA9", B({0xE9})},
             {"gb2312", "\xE4\xB8\xAD\xE6\x96\x87", B({0xD6, 0xD0, 0xCE, 0xC4})},
             {"utf-8",
              std::string("a\xFF"
                          "b"),
              B({'a', '?', 'b'})},
             {"iso-8859-1", "x\xE4\xB8\xADy\xC3\xA9", B({'x', '?', 'y', 0xE9})},
         }) {
        EXPECT_EQ(HttpText::Encode(c.text, c.encoding), c.bytes) << c.encoding << " " << c.text;
    }
    for (const char* bad : {"klingon", "", "utf-8//TRANSLIT", "utf-8//IGNORE"}) {
        EXPECT_THROW(HttpText::Encode("x", bad), engine::ArgumentError) << bad;
    }
}

}  // namespace
}  // namespace net
