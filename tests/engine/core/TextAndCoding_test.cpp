// The shared primitives at the bottom: text helpers, the path rule, UTF-8 and the
// fixed-width integer coding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Coding.h"
#include "engine/core/TextUtil.h"

namespace {

using engine::CheckRelativePath;

TEST(RelativePathRuleTest, AcceptsPlainRelativePaths) {
    for (const char* good :
         {"a", "a.txt", "dir/sub/file.bin", "..a", "a..", "a/.b/c", "...", "d\xE8\xB5\x84/x"}) {
        EXPECT_EQ(CheckRelativePath(good), "") << good;
        EXPECT_TRUE(engine::IsSafeRelativePath(good)) << good;
    }
    EXPECT_EQ(CheckRelativePath(std::string(255, 'x')), "");
}

TEST(RelativePathRuleTest, RefusesPathsThatCouldLeaveTheRootOrAreNotText) {
    for (const char* bad : {"", "/a", "\\a", "C:/a", "c:x", "..", "../a", "a/..", "a/../b",
                            "a\\..\\b", ".", "./a", "a/./b", "a//b", "a/", "a\\", "a\xC0\xAF"}) {
        EXPECT_NE(CheckRelativePath(bad), "") << bad;
        EXPECT_FALSE(engine::IsSafeRelativePath(bad)) << bad;
    }
    EXPECT_NE(CheckRelativePath(std::string("a\0b", 3)), "");
    EXPECT_NE(CheckRelativePath(std::string(256, 'x')), "");
    EXPECT_NE(CheckRelativePath(std::string(2100, 'a') + "/" + std::string(2100, 'b')), "");
}

TEST(RelativePathRuleTest, RefusesControlCharactersThatWouldForgeOrGarbleLines) {
    struct Case {
        std::string path;
        const char* codePoint;
    };
    const Case cases[] = {
        {"a\x1B[31mb", "U+001B"},         // a terminal escape
        {"a\x07", "U+0007"},              // BEL
        {"log\nERROR forged", "U+000A"},  // a newline
        {"a\rb", "U+000D"},
        {"a\tb", "U+0009"},
        {"a\x7F", "U+007F"},                 // DEL
        {"a\xC2\x9B", "U+009B"},             // a C1 control (CSI)
        {"a\xE2\x80\xAEtxt.lua", "U+202E"},  // right-to-left override
        {"a\xE2\x81\xA6"
         "b",
         "U+2066"},  // left-to-right isolate
        {"a\xE2\x80\x8F"
         "b",
         "U+200F"},  // right-to-left mark
        {"a\xE2\x80\xA8"
         "b",
         "U+2028"},  // line separator
        {"d/\x01/e", "U+0001"},
    };
    for (const Case& c : cases) {
        const std::string problem = CheckRelativePath(c.path);
        EXPECT_NE(problem.find(c.codePoint), std::string::npos) << c.codePoint << ": " << problem;
    }
    // Neighbours of the refused ones are plain text.
    for (const char* good : {"a b", "a~", "\xC2\xA0x",
                             "a\xE2\x80\xA7"
                             "b",
                             "a\xE2\x80\xAF"
                             "b",
                             "a\xE2\x81\xAA"
                             "b",
                             "\xE8\xB5\x84"}) {
        EXPECT_EQ(CheckRelativePath(good), "") << good;
    }
}

TEST(PrintableTextTest, EscapesWhatATerminalWouldActOn) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain/\xE8\xB5\x84.txt", "plain/\xE8\xB5\x84.txt"},
        {"a\x1B]0;title\x07", "a\\x1B]0;title\\x07"},
        {"line\nforged", "line\\x0Aforged"},
        {"x\x7F\xC2\x85", "x\\x7F\\u{0085}"},
        {"\xE2\x80\xAE"
         "cod.exe",
         "\\u{202E}cod.exe"},
        {"bad\xFF\xC0\xAF", "bad\\xFF\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a lone surrogate in UTF-8 form
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::PrintableText(c.in), c.out);
    }
}

struct ClashCase {
    const char* what;
    std::vector<engine::TreeName> names;
    bool clash;
};

TEST(TreeClashTest, FindsPathsThatCannotBothBeWritten) {
    using engine::TreeName;
    const std::vector<ClashCase> cases = {
        {"distinct files", {{"a/x"}, {"a/y"}, {"b"}}, false},
        {"a file and its directory", {{"a"}, {"a/b"}}, true},
        {"a file and a deeper entry", {{"a/b/c/d"}, {"a/b"}}, true},
        {"mixed separators", {{"a\\b"}, {"a/b/c"}}, true},
        {"the same file twice", {{"x"}, {"y"}, {"x"}}, true},
        {"the same file with other separators", {{"a/b"}, {"a\\b"}}, true},
        {"a file and a directory of one name", {{"d", true}, {"d"}}, true},
        {"a directory twice", {{"d", true}, {"d", true}, {"d/e"}}, false},
        {"a directory and its files", {{"d", true}, {"d/e"}, {"d/f/g"}}, false},
        {"a prefix that is no directory", {{"ab"}, {"a"}, {"a.b"}, {"a-b/c"}}, false},
        {"names sorting between", {{"a"}, {"a-"}, {"a.x"}, {"a/b"}}, true},
        {"nothing", {}, false},
    };
    for (const ClashCase& c : cases) {
        const auto clash =
            engine::FindTreeClash(c.names.size(), [&](std::size_t i) { return c.names[i]; });
        EXPECT_EQ(clash.has_value(), c.clash) << c.what;
        if (clash) {
            EXPECT_NE(clash->first, clash->second) << c.what;
        }
    }
    EXPECT_EQ(engine::RelateTreePaths("a\\b", "a/b/c"), engine::TreeRelation::Ancestor);
    EXPECT_EQ(engine::RelateTreePaths("a/b", "a\\b"), engine::TreeRelation::Same);
    EXPECT_EQ(engine::RelateTreePaths("a/b", "a/bc"), engine::TreeRelation::Unrelated);
    EXPECT_LT(engine::CompareTreePaths("a/z", "a-"), 0);  // the separator sorts first
    EXPECT_EQ(engine::CompareTreePaths("a\\b", "a/b"), 0);
}

TEST(Utf8Test, ValidationAndSequenceLengths) {
    EXPECT_TRUE(engine::IsValidUtf8(""));
    EXPECT_TRUE(engine::IsValidUtf8("plain"));
    EXPECT_TRUE(engine::IsValidUtf8("\xE8\xB5\x84\xF0\x9F\x98\x80"));
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80",
                            "\xE8\xB5", "\xFF"}) {
        EXPECT_FALSE(engine::IsValidUtf8(bad)) << bad;
    }
    const std::string mixed = "a\xC3\xA9\xE8\xB5\x84\xF0\x9F\x98\x80\x80";
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 0), 1u);
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 1), 2u);
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 3), 3u);
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 6), 4u);
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 10), 0u);      // a stray continuation byte
    EXPECT_EQ(engine::Utf8SequenceLength(mixed, 11), 0u);      // past the end
    EXPECT_EQ(engine::Utf8SequenceLength("\xE8\xB5", 0), 0u);  // cut off
}

TEST(Utf8Test, ConversionToAndFromUtf16CodeUnits) {
    struct Case {
        const char* utf8;
        std::u16string units;
    };
    const Case cases[] = {
        {"", u""},
        {"ab", u"ab"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // above U+FFFF: a surrogate pair
        // Each byte that starts no well-formed sequence is one U+FFFD.
        {"a\x80"
         "b",
         u"a\xFFFD"
         "b"},
        {"\xE8\xB5", u"\xFFFD\xFFFD"},
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // an encoded surrogate
        {"\xC0\xAF", u"\xFFFD\xFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(engine::Utf8ToUtf16(c.utf8), c.units);
        if (engine::IsValidUtf8(c.utf8)) {
            EXPECT_EQ(engine::Utf16ToUtf8(c.units), c.utf8);
        }
    }
    // A lone surrogate has no UTF-8 form of its own.
    EXPECT_EQ(engine::Utf16ToUtf8(u"a\xD83D"
                                  "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(engine::Utf16ToUtf8(u"\xDE00"), "\xEF\xBF\xBD");
}

TEST(TextTest, TrimmingCaseAndReplacing) {
    struct Case {
        const char* in;
        const char* unicode;
        const char* ascii;
    };
    const Case cases[] = {
        {"  a b \t\r\n", "a b", "a b"},
        {"\v\fx\f", "x", "x"},
        {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x\xE3\x80\x80"},  // U+00A0, U+3000
        {"\xE2\x80\x83 \xE8\xB5\x84", "\xE8\xB5\x84", "\xE2\x80\x83 \xE8\xB5\x84"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::TrimUnicodeWhitespace(c.in), c.unicode) << c.in;
        EXPECT_EQ(engine::TrimAsciiWhitespace(c.in), c.ascii) << c.in;
    }
    EXPECT_EQ(engine::AsciiLower("AbC\xC3\x89z"), "abc\xC3\x89z");
    EXPECT_TRUE(engine::EqualsIgnoreCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(engine::EqualsIgnoreCase("Range", "Ranges"));
    EXPECT_FALSE(engine::EqualsIgnoreCase("\xC3\x89", "\xC3\xA9"));  // ASCII only
    EXPECT_TRUE(engine::StartsWithIgnoreCase("FILE:///x", "file://"));
    EXPECT_FALSE(engine::StartsWithIgnoreCase("fil", "file"));
    EXPECT_EQ(engine::ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // no rescanning
    EXPECT_EQ(engine::ReplaceAll("abc", "", "x"), "abc");
}

TEST(CodingTest, FixedWidthValuesRoundTripInLittleEndianOrder) {
    unsigned char buffer[8];
    engine::EncodeFixed32(buffer, 0x04030201U);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4),
              (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(engine::DecodeFixed32(buffer), 0x04030201U);
    EXPECT_EQ(engine::DecodeBigEndian32(buffer), 0x01020304U);
    engine::EncodeFixedInt32(buffer, -2);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4),
              (std::vector<unsigned char>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(engine::DecodeFixedInt32(buffer), -2);
    engine::EncodeFixed16(buffer, 0xBEEF);
    EXPECT_EQ(engine::DecodeFixed16(buffer), 0xBEEF);
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x8000000000000001},
                            ~std::uint64_t{0}}) {
        engine::EncodeFixed64(buffer, v);
        EXPECT_EQ(engine::DecodeFixed64(buffer), v);
    }
    std::string out;
    engine::PutFixed32(&out, 0x7FFFFFFF);
    EXPECT_EQ(out, std::string("\xFF\xFF\xFF\x7F", 4));
}

}  // namespace
