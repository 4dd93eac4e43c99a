// Base64: the text form of binary data that scripts carry around, for example the
// ciphertext of AES::EncryptString.
//
// The alphabet is the standard one (A-Z, a-z, 0-9, "+", "/") with "=" padding, and the
// encoder writes no line breaks. The decoder is strict: every character must belong to
// the alphabet, the length must be a multiple of four, padding appears only at the end
// and the unused bits of the last group are zero, so one byte string has exactly one
// text form. Bad text raises engine::FormatError. No state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VexelCore {

class Base64 {
public:
    // The text form of `bytes` (empty for no bytes).
    static std::string Encode(const std::vector<std::uint8_t>& bytes);
    // The bytes written by Encode; raises engine::FormatError for any other text.
    static std::vector<std::uint8_t> Decode(std::string_view text);
};

}  // namespace VexelCore
