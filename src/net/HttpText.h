// HttpText: how the HTTP client for scripts turns response bodies into text and texts into
// request bodies.
//
// `DecodeBody` reads a body as text: UTF-8 unless it starts with a byte-order mark that
// names another Unicode encoding (UTF-16 or UTF-32, either byte order); the mark itself is
// dropped (a UTF-8 one too), and whatever cannot be read in the encoding (a byte that
// starts no UTF-8 sequence, a lone surrogate, a value beyond U+10FFFF, a cut-off unit at
// the end) becomes U+FFFD, so the answer is always valid UTF-8.
//
// `Encode` writes UTF-8 text in the encoding named `encodingName` (a standard name such as
// "utf-8", "utf-16", "unicode", "utf-16be", "utf-32", "us-ascii", "iso-8859-1", "gb2312",
// "gbk", "big5", "shift_jis", compared without case), without a byte-order mark. A
// character the encoding cannot represent, and a byte of the text that is not UTF-8,
// becomes "?". An unknown name raises ArgumentError.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class HttpText {
public:
    HttpText() = delete;

    static std::string DecodeBody(std::span<const std::uint8_t> body);
    static std::vector<std::uint8_t> Encode(std::string_view text, std::string_view encodingName);
};

}  // namespace net
