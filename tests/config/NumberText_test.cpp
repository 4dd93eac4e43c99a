#include "config/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

struct IntCase {
    std::string text;
    std::optional<std::int64_t> value;
};

TEST(NumberText, ParsesDecimalIntegersWithSignAndSurroundingSpace) {
    const std::vector<IntCase> cases = {
        {"0", 0},
        {"8080", 8080},
        {"-7", -7},
        {"+7", 7},
        {" \t42\r\n", 42},
        {"007", 7},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"- 1", std::nullopt},
        {"1 2", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1,000", std::nullopt},
        {"1.0", std::nullopt},
        {"abc", std::nullopt},
        {"\xC2\xA0"
         "1",
         std::nullopt},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(config::NumberText::ParseInt64(c.text), c.value) << '"' << c.text << '"';
        const std::optional<std::int32_t> narrow = config::NumberText::ParseInt32(c.text);
        EXPECT_EQ(narrow.has_value(), c.value.has_value()) << c.text;
    }
}

TEST(NumberText, IntegersOutsideTheirRangeDoNotParse) {
    EXPECT_EQ(config::NumberText::ParseInt32("2147483647"), 2147483647);
    EXPECT_EQ(config::NumberText::ParseInt32("-2147483648"),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(config::NumberText::ParseInt32("2147483648"), std::nullopt);
    EXPECT_EQ(config::NumberText::ParseInt32("-2147483649"), std::nullopt);
    EXPECT_EQ(config::NumberText::ParseInt64("9223372036854775807"),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(config::NumberText::ParseInt64("-9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(config::NumberText::ParseInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(config::NumberText::ParseInt64("99999999999999999999999"), std::nullopt);
}

struct FloatCase {
    std::string text;
    std::optional<float> value;
};

TEST(NumberText, ParsesDecimalFloatsWithOnePoint) {
    const std::vector<FloatCase> cases = {
        {"1.5", 1.5f},
        {"-0.25", -0.25f},
        {"+2.5", 2.5f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {" 3.75 ", 3.75f},
        {"7", 7.0f},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.5x", std::nullopt},
        {"1e5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"", std::nullopt},
        {"1,5", std::nullopt},
        {"0x1.8", std::nullopt},
        // Too large for a float; too small rounds to zero.
        {std::string(50, '9') + ".0", std::nullopt},
        {"0." + std::string(60, '0') + "1", 0.0f},
    };
    for (const FloatCase& c : cases) {
        EXPECT_EQ(config::NumberText::ParseFloat(c.text), c.value) << '"' << c.text << '"';
    }
}

struct FormatCase {
    float value;
    std::string text;
};

TEST(NumberText, FormatsFloatsWithSevenSignificantDigitsInPlainDecimal) {
    const std::vector<FormatCase> cases = {
        {1.5f, "1.5"},
        {0.1f, "0.1"},
        {3.0f, "3"},
        {100.0f, "100"},
        {-2.5f, "-2.5"},
        {0.0f, "0"},
        {3.14159265f, "3.141593"},
        {1234567.0f, "1234567"},
        {12345678.0f, "12345680"},
        {0.000123f, "0.000123"},
        {1e-10f, "0.0000000001"},
        // A whole number beyond the 32-bit range keeps a point, so it reads back.
        {3e9f, "3000000000.0"},
        {-1e10f, "-10000000000.0"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(config::NumberText::FormatFloat(c.value), c.text) << c.value;
    }
}

TEST(NumberText, FormattedFloatsParseBackToTheSevenDigitValue) {
    for (float value : {1.5f, 0.1f, 1e-7f, 123.456f, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(), -98765.43f}) {
        const std::string text = config::NumberText::FormatFloat(value);
        std::optional<float> back = config::NumberText::ParseFloat(text);
        if (text.find('.') == std::string::npos) {
            back = static_cast<float>(config::NumberText::ParseInt32(text).value());
        }
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_NEAR(*back, value, std::fabs(value) * 1e-6f) << text;
    }
}

}  // namespace
