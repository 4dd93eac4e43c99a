#include "package/PkgInfoText.h"
#include "engine/core/TextUtil.h"

#include <gtest/gtest.h>

#include "engine/core/Errors.h"

namespace {

using package::PkgInfoText;

struct LinesCase {
    std::string text;
    std::vector<std::string> lines;
};

TEST(PkgInfoTextTest, SplitLinesDropsCarriageReturnsAndTheFinalEmptyLine) {
    const std::vector<LinesCase> cases = {
        {"", {}},
        {"3", {"3"}},
        {"3\n", {"3"}},
        {"3\r\n5\r\n", {"3", "5"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\rb\n", {"a\rb"}},
    };
    for (const LinesCase& c : cases) {
        EXPECT_EQ(engine::SplitLines(c.text), c.lines) << c.text;
    }
}

TEST(PkgInfoTextTest, NumbersAcceptBlanksAndSignsOnly) {
    EXPECT_EQ(package::ParseInt32(" 42 ", "n"), 42);
    EXPECT_EQ(package::ParseInt32("-7", "n"), -7);
    EXPECT_EQ(package::ParseInt32("+7", "n"), 7);
    for (const char* bad : {"", "x", "4x", "1.5", "99999999999", "--1"}) {
        EXPECT_THROW(package::ParseInt32(bad, "n"), engine::FormatError) << bad;
    }
}

TEST(PkgInfoTextTest, PackageNameIsTheFileStemBeforeTheFirstBlank) {
    EXPECT_EQ(package::PackageNameOfLine("brannic0.pkg 1234"), "brannic0");
    EXPECT_EQ(package::PackageNameOfLine("sub/dir/brannic12.pkg 1 extra"), "brannic12");
    EXPECT_EQ(package::PackageNameOfLine("noext 5"), "noext");
    EXPECT_THROW(package::PackageNameOfLine("brannic0.pkg"), engine::FormatError);
    EXPECT_THROW(package::PackageNameOfLine(""), engine::FormatError);
}

TEST(PkgInfoTextTest, FormatAndParseRoundTrip) {
    PkgInfoText info;
    info.count = 2;
    info.version = 5;
    info.third = 9;
    info.packages = {{"brannic0.pkg", 100}, {"brannic1.pkg", 2147483647}};
    const std::string text = info.Format();
    EXPECT_EQ(text, "2\n5\n9\nbrannic0.pkg 100\nbrannic1.pkg 2147483647\n");
    const PkgInfoText back = PkgInfoText::Parse(text);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.version, 5);
    EXPECT_EQ(back.third, 9);
    ASSERT_EQ(back.packages.size(), 2u);
    EXPECT_EQ(back.packages[1].fileName, "brannic1.pkg");
    EXPECT_EQ(back.packages[1].size, 2147483647);
    EXPECT_EQ(PkgInfoText::Parse("0\r\n1\r\n0\r\n").packages.size(), 0u);
}

TEST(PkgInfoTextTest, StrictParseRejectsWhatTheShellCannotUse) {
    for (const char* bad : {"", "1\n2\n", "x\n1\n0\n", "1\n1\n0\n", "1\n1\n0\nbrannic0.pkg\n",
                            "1\n1\n0\nbrannic0.pkg big\n", "1\n1\n0\n 12\n",
                            "0\n1\n0\nextra.pkg 1\n", "1\n1\n0\nb.pkg -1\n"}) {
        EXPECT_THROW(PkgInfoText::Parse(bad), engine::FormatError) << bad;
    }
}

}  // namespace
