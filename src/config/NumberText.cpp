#include "config/NumberText.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "engine/core/TextUtil.h"

namespace config {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits off one leading sign; answers whether it was '-'.
bool TakeSign(std::string_view& text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bool negative = text.front() == '-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

template <typename Int>
std::optional<Int> ParseInteger(std::string_view text) {
    text = engine::TrimAsciiWhitespace(text);
    const bool negative = TakeSign(text);
    if (text.empty()) {
        return std::nullopt;
    }
    for (char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
    }
    // Parse the magnitude with its sign so that the most negative value fits.
    std::string signedDigits;
    signedDigits.reserve(text.size() + 1);
    if (negative) {
        signedDigits.push_back('-');
    }
    signedDigits.append(text);
    Int value = 0;
    auto [end, ec] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (ec != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> NumberText::ParseInt32(std::string_view text) {
    return ParseInteger<std::int32_t>(text);
}

std::optional<std::int64_t> NumberText::ParseInt64(std::string_view text) {
    return ParseInteger<std::int64_t>(text);
}

std::optional<float> NumberText::ParseFloat(std::string_view text) {
    text = engine::TrimAsciiWhitespace(text);
    const bool negative = TakeSign(text);
    int digits = 0;
    int points = 0;
    bool nonZeroBeforePoint = false;
    for (char c : text) {
        if (IsDigit(c)) {
            ++digits;
            if (points == 0 && c != '0') {
                nonZeroBeforePoint = true;
            }
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) {
        return std::nullopt;
    }
    float value = 0.0f;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range && !nonZeroBeforePoint) {
        value = 0.0f;  // below the smallest float: rounds to zero
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string NumberText::FormatFloat(float value) {
    // Seven significant digits as d.dddddde±X, then laid out in plain decimal form.
    const std::string scientific = fmt::format("{:.6e}", value);
    const bool negative = scientific.front() == '-';
    const std::size_t start = negative ? 1 : 0;
    const std::size_t ePos = scientific.find('e');
    std::string digits;
    for (std::size_t i = start; i < ePos; ++i) {
        if (scientific[i] != '.') {
            digits.push_back(scientific[i]);
        }
    }
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const int pointPos = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());

    std::string whole;
    std::string fraction;
    if (pointPos <= 0) {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-pointPos), '0') + digits;
    } else if (pointPos >= count) {
        whole = digits + std::string(static_cast<std::size_t>(pointPos - count), '0');
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(pointPos));
        fraction = digits.substr(static_cast<std::size_t>(pointPos));
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }

    std::string text = negative ? "-" : "";
    text += whole;
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    } else if (!ParseInt32(text)) {
        text += ".0";
    }
    return text;
}

}  // namespace config
