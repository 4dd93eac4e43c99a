// NumberText: the decimal number forms of the configuration files and update lists.
//
// The configuration store reads and writes its integers and floats with these functions,
// the game configuration parses the sizes it keeps as text, and the update-list reader
// parses file sizes. Parsing accepts white space (space, tab, CR, LF, VT, FF) around the
// number and one leading sign, and nothing else: no thousands separators, exponents,
// hexadecimal, "inf" or "nan". Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace config {

class NumberText {
public:
    NumberText() = delete;

    // Decimal digits with an optional sign; none when the text is not such a number or
    // the value does not fit.
    static std::optional<std::int32_t> ParseInt32(std::string_view text);
    static std::optional<std::int64_t> ParseInt64(std::string_view text);

    // Decimal digits with at most one '.' and an optional sign, at least one digit. A
    // value too large for a float gives none; one too small to represent gives zero.
    static std::optional<float> ParseFloat(std::string_view text);

    // Plain decimal form with up to 7 significant digits, no exponent, no trailing zeros
    // and no point for a whole number ("1.5", "0.1", "3", "12345680"). A whole number that
    // does not fit a 32-bit integer keeps ".0", so that it reads back as a float rather
    // than as an integer that cannot be parsed. The value must be finite.
    static std::string FormatFloat(float value);
};

}  // namespace config
