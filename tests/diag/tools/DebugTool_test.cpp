#include "diag/DebugTool.h"

#include <gtest/gtest.h>

#include "engine/core/Errors.h"

namespace {

TEST(DebugToolTest, GetBytesStringDumpsFromOffsetUpToTheEndIndex) {
    const std::vector<std::uint8_t> bytes = {0x0A, 0xFF, 0x00, 0x7c};
    struct Case {
        int offset;
        int end;
        const char* text;
    };
    for (const Case& c : {Case{0, 2, "0aff"}, Case{1, 1, ""}, Case{3, 1, ""}, Case{1, 2, "ff"},
                          Case{0, 4, "0aff007c"}, Case{2, 4, "007c"}, Case{-5, -5, ""}}) {
        SCOPED_TRACE(std::to_string(c.offset) + ".." + std::to_string(c.end));
        EXPECT_EQ(DebugTool::GetBytesString(bytes, c.offset, c.end), c.text);
    }
}

TEST(DebugToolTest, ARangeOutsideTheBytesIsAnArgumentError) {
    const std::vector<std::uint8_t> bytes = {0x0A, 0xFF};
    EXPECT_THROW(DebugTool::GetBytesString(bytes, 0, 3), engine::ArgumentError);
    EXPECT_THROW(DebugTool::GetBytesString(bytes, -1, 1), engine::ArgumentError);
    EXPECT_THROW(DebugTool::GetBytesString({}, 0, 1), engine::ArgumentError);
}

}  // namespace
