#include "net/HttpText.h"

#include <errno.h>
#include <iconv.h>

#include <memory>

#include "engine/core/Errors.h"
#include "engine/core/TextUtil.h"

namespace net {

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out += REPLACEMENT;
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string FromUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                  : static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i]));
    }
    std::string out = engine::Utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) {
        out += REPLACEMENT;
    }
    return out;
}

std::string FromUtf32(std::span<const std::uint8_t> bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 3 < bytes.size(); i += 4) {
        const char32_t cp = bigEndian
                                ? (char32_t{bytes[i]} << 24) | (char32_t{bytes[i + 1]} << 16) |
                                      (char32_t{bytes[i + 2]} << 8) | bytes[i + 3]
                                : (char32_t{bytes[i + 3]} << 24) | (char32_t{bytes[i + 2]} << 16) |
                                      (char32_t{bytes[i + 1]} << 8) | bytes[i];
        AppendUtf8(out, cp);
    }
    if (i < bytes.size()) {
        out += REPLACEMENT;
    }
    return out;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// The iconv name for an encoding name scripts give; empty when it is refused outright.
std::string IconvName(std::string_view name) {
    const std::string lower = engine::AsciiLower(engine::TrimAsciiWhitespace(name));
    if (lower.empty() || lower.find('/') != std::string::npos ||
        lower.find('\0') != std::string::npos) {
        return {};
    }
    // The platform's names for the byte orders it writes without a mark.
    if (lower == "utf-16" || lower == "unicode" || lower == "utf-16le") {
        return "UTF-16LE";
    }
    if (lower == "utf-16be" || lower == "unicodefffe" || lower == "bigendianunicode") {
        return "UTF-16BE";
    }
    if (lower == "utf-32" || lower == "utf-32le") {
        return "UTF-32LE";
    }
    if (lower == "utf-32be") {
        return "UTF-32BE";
    }
    if (lower == "ascii") {
        return "US-ASCII";
    }
    return lower;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts all of `in`; false when the converter refuses a character (EILSEQ) or the input
// ends inside one (EINVAL).
bool Convert(iconv_t cd, std::string_view in, std::vector<std::uint8_t>& out) {
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        char buffer[256];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.insert(out.end(), buffer, outPtr);
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HttpText::DecodeBody(std::span<const std::uint8_t> body) {
    if (StartsWith(body, {0xFF, 0xFE, 0x00, 0x00})) {
        return FromUtf32(body.subspan(4), false);
    }
    if (StartsWith(body, {0x00, 0x00, 0xFE, 0xFF})) {
        return FromUtf32(body.subspan(4), true);
    }
    if (StartsWith(body, {0xFF, 0xFE})) {
        return FromUtf16(body.subspan(2), false);
    }
    if (StartsWith(body, {0xFE, 0xFF})) {
        return FromUtf16(body.subspan(2), true);
    }
    if (StartsWith(body, {0xEF, 0xBB, 0xBF})) {
        body = body.subspan(3);
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (engine::IsValidUtf8(text)) {
        return std::string(text);
    }
    return engine::Utf16ToUtf8(engine::Utf8ToUtf16(text));
}

std::vector<std::uint8_t> HttpText::Encode(std::string_view text, std::string_view encodingName) {
    const std::string name = IconvName(encodingName);
    iconv_t raw = name.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open(name.c_str(), "UTF-8");
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        throw engine::ArgumentError("'" + std::string(encodingName) +
                                    "' is not a supported encoding name");
    }
    std::unique_ptr<void, IconvCloser> cd(raw);
    std::vector<std::uint8_t> question;
    if (!Convert(raw, "?", question)) {
        question.clear();
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // One character at a time where the text is not plain: a refusal then costs one "?".
        std::size_t length = engine::Utf8SequenceLength(text, i);
        if (length == 0) {
            out.insert(out.end(), question.begin(), question.end());
            ++i;
            continue;
        }
        std::size_t end = i + length;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) {
            ++end;  // a run of ASCII goes in one call
        }
        const std::size_t mark = out.size();
        if (!Convert(raw, text.substr(i, end - i), out)) {
            out.resize(mark);
            iconv(raw, nullptr, nullptr, nullptr, nullptr);
            // Redo the run character by character, replacing what is refused.
            for (std::size_t k = i; k < end;) {
                const std::size_t n = engine::Utf8SequenceLength(text, k);
                std::vector<std::uint8_t> one;
                if (!Convert(raw, text.substr(k, n), one)) {
                    iconv(raw, nullptr, nullptr, nullptr, nullptr);
                    one = question;
                }
                out.insert(out.end(), one.begin(), one.end());
                k += n;
            }
        }
        i = end;
    }
    // A stateful encoding (ISO-2022-JP) ends in its initial shift state.
    char buffer[16];
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(raw, nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), buffer, outPtr);
    return out;
}

}  // namespace net
