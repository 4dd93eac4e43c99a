#include "net/Base64.h"

#include <array>

#include "engine/core/Errors.h"

namespace VexelCore {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t INVALID = -1;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = INVALID;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> DECODE = MakeDecodeTable();

[[noreturn]] void Fail(const std::string& why, std::size_t position) {
    throw engine::FormatError("not valid Base64 text: " + why + " at offset " +
                              std::to_string(position));
}

}  // namespace

std::string Base64::Encode(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                              std::uint32_t{bytes[i + 2]};
        out.push_back(ALPHABET[(group >> 18) & 0x3F]);
        out.push_back(ALPHABET[(group >> 12) & 0x3F]);
        out.push_back(ALPHABET[(group >> 6) & 0x3F]);
        out.push_back(ALPHABET[group & 0x3F]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        out.push_back(ALPHABET[(group >> 18) & 0x3F]);
        out.push_back(ALPHABET[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? ALPHABET[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::vector<std::uint8_t> Base64::Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw engine::FormatError("not valid Base64 text: length " + std::to_string(text.size()) +
                                  " is not a multiple of 4");
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            padding = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint32_t value = 0;
            if (k < 4 - padding) {
                std::int8_t d = DECODE[static_cast<unsigned char>(text[i + k])];
                if (d == INVALID) {
                    Fail(text[i + k] == '=' ? "padding before the end"
                                            : "character outside the alphabet",
                         i + k);
                }
                value = static_cast<std::uint32_t>(d);
            }
            group = (group << 6) | value;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(group));
        }
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            Fail("non-zero bits before the padding", i);
        }
    }
    return out;
}

}  // namespace VexelCore
