// Reads arbitrary bytes as a response body and checks that the text is valid UTF-8; then
// writes that text in a few encodings, the first byte choosing which. Crashes, leaks, reads
// outside the data and text that is not UTF-8 are failures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/core/TextUtil.h"
#include "net/HttpText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = net::HttpText::DecodeBody(std::span<const std::uint8_t>(data, size));
    if (!engine::IsValidUtf8(text)) {
        std::abort();
    }
    static const char* const ENCODINGS[] = {"utf-8",      "utf-16", "utf-32",   "us-ascii",
                                            "iso-8859-1", "gb2312", "shift_jis"};
    const char* encoding = ENCODINGS[size == 0 ? 0 : data[0] % 7];
    (void)net::HttpText::Encode(text, encoding);
    // Raw bytes too: what is not UTF-8 becomes "?".
    (void)net::HttpText::Encode(std::string_view(reinterpret_cast<const char*>(data), size),
                                encoding);
    return 0;
}
