#include "codec/LuaGuard.h"

#include <cerrno>
#include <cstdlib>

namespace codec {

std::optional<std::uint64_t> ParseInteger64Text(std::string_view text, bool* negative) {
    *negative = false;
    if (!text.empty() && text[0] == '#') {
        text.remove_prefix(1);
    }
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        *negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > 32) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        std::uint64_t next =
            value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if ((next - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base) !=
            value) {
            return std::nullopt;  // overflow
        }
        value = next;
    }
    return value;
}

std::string Integer64Text(std::uint64_t bits, bool isSigned, bool hex) {
    std::string out = "#";
    bool negative = isSigned && static_cast<std::int64_t>(bits) < 0;
    std::uint64_t magnitude = negative ? (~bits + 1) : bits;
    if (negative) {
        out.push_back('-');
    }
    if (hex) {
        out += "0x";
    }
    char digits[32];
    int n = 0;
    unsigned base = hex ? 16 : 10;
    do {
        digits[n++] = "0123456789abcdef"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    while (n > 0) {
        out.push_back(digits[--n]);
    }
    return out;
}

}  // namespace codec
