#include "net/AES.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "engine/core/Errors.h"
#include "net/Base64.h"

namespace VexelCore {

namespace {

constexpr std::size_t BLOCK = 16;
// EVP takes int lengths: long inputs go through in pieces of this size.
constexpr std::size_t CHUNK = std::size_t{1} << 30;

std::string Param(const char* name) {
    return std::string(" (Parameter '") + name + "')";
}

// The UTF-8 sequence starting at `s[i]`: its length and whether it is valid. An invalid
// one is its maximal subpart (a lead byte and the continuation bytes that could still
// follow it, or one stray byte), which decoding replaces with one U+FFFD. Overlong forms,
// surrogates and values above U+10FFFF are not valid.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence NextSequence(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        return {1, true};
    }
    std::size_t length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size()) {
            return {k, false};
        }
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) {
            return {k, false};
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return {length, true};
}

// `bytes` as UTF-8 text, each invalid sequence replaced with U+FFFD.
std::string DecodeUtf8(const AES::Bytes& bytes) {
    std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        Sequence seq = NextSequence(s, i);
        if (seq.valid) {
            out.append(s.substr(i, seq.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += seq.length;
    }
    return out;
}

// The key text's characters up to the end, counted; npos when it is not UTF-8.
std::size_t CountCharacters(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) {
        Sequence seq = NextSequence(s, i);
        if (!seq.valid) {
            return std::string_view::npos;
        }
        i += seq.length;
    }
    return count;
}

struct KeyMaterial {
    const EVP_CIPHER* cipher = nullptr;
    const unsigned char* key = nullptr;
    const unsigned char* iv = nullptr;
};

KeyMaterial DeriveKey(std::string_view Key) {
    std::size_t characters = CountCharacters(Key);
    if (characters == std::string_view::npos) {
        throw engine::ArgumentError("Key is not UTF-8 text." + Param("Key"));
    }
    KeyMaterial m;
    switch (Key.size()) {
        case 16:
            m.cipher = EVP_aes_128_cbc();
            break;
        case 24:
            m.cipher = EVP_aes_192_cbc();
            break;
        case 32:
            m.cipher = EVP_aes_256_cbc();
            break;
        default:
            throw engine::ArgumentError("Key must be 16, 24 or 32 bytes in UTF-8, got " +
                                        std::to_string(Key.size()) + " bytes." + Param("Key"));
    }
    if (characters < BLOCK) {
        throw engine::ArgumentError("Key must have at least 16 characters, got " +
                                    std::to_string(characters) + "." + Param("Key"));
    }
    // The first 16 characters are 16 bytes exactly when those bytes are all ASCII.
    if (!std::all_of(Key.begin(), Key.begin() + BLOCK,
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        throw engine::ArgumentError(
            "the first 16 characters of Key must be 16 bytes in UTF-8 (they are the "
            "initialisation vector)." +
            Param("Key"));
    }
    m.key = reinterpret_cast<const unsigned char*>(Key.data());
    m.iv = m.key;
    return m;
}

void CheckArguments(const AES::Bytes& data, const char* dataName, std::string_view Key) {
    if (data.empty()) {
        throw engine::ArgumentError("Value cannot be empty." + Param(dataName));
    }
    if (Key.empty()) {
        throw engine::ArgumentError("Value cannot be empty." + Param("Key"));
    }
}

[[noreturn]] void ThrowOpenSsl(const char* step) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = "no detail";
    if (code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    throw engine::Error(std::string("AES: OpenSSL ") + step + " failed: " + text);
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

AES::Bytes Run(const AES::Bytes& input, const KeyMaterial& m, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        ThrowOpenSsl("EVP_CIPHER_CTX_new");
    }
    if (EVP_CipherInit_ex(ctx.get(), m.cipher, nullptr, m.key, m.iv, encrypt ? 1 : 0) != 1) {
        ThrowOpenSsl("EVP_CipherInit_ex");
    }
    AES::Bytes out(input.size() + BLOCK);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < input.size(); offset += CHUNK) {
        int length = static_cast<int>(std::min(CHUNK, input.size() - offset));
        int produced = 0;
        if (EVP_CipherUpdate(ctx.get(), out.data() + written, &produced, input.data() + offset,
                             length) != 1) {
            OPENSSL_cleanse(out.data(), out.size());
            ThrowOpenSsl("EVP_CipherUpdate");
        }
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &produced) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        if (encrypt) {
            ThrowOpenSsl("EVP_CipherFinal_ex");
        }
        ERR_clear_error();  // the queue is per thread: leave nothing behind for others
        throw engine::FormatError(
            "AES decryption failed: the padding does not check out (wrong key or damaged "
            "data)");
    }
    written += static_cast<std::size_t>(produced);
    out.resize(written);
    return out;
}

}  // namespace

AES::Bytes AES::Encrypt(const Bytes& plainText, std::string_view Key) {
    CheckArguments(plainText, "plainText", Key);
    return Run(plainText, DeriveKey(Key), true);
}

AES::Bytes AES::Decrypt(const Bytes& cipherText, std::string_view Key) {
    CheckArguments(cipherText, "cipherText", Key);
    KeyMaterial m = DeriveKey(Key);
    if (cipherText.size() % BLOCK != 0) {
        throw engine::FormatError("AES decryption failed: cipherText length " +
                                  std::to_string(cipherText.size()) +
                                  " is not a multiple of 16 bytes");
    }
    Bytes plain = Run(cipherText, m, false);
    if (plain.empty()) {
        // Encrypt never makes a ciphertext of nothing; a whole block of padding here
        // means a wrong key or damaged data that happened to look padded.
        throw engine::FormatError(
            "AES decryption failed: no plaintext left after the padding (wrong key or damaged "
            "data)");
    }
    return plain;
}

std::string AES::EncryptString(std::string_view text, std::string_view key) {
    return Base64::Encode(Encrypt(Bytes(text.begin(), text.end()), key));
}

std::string AES::DecryptString(const Bytes& bytes, std::string_view key) {
    return DecodeUtf8(Decrypt(bytes, key));
}

std::string AES::DecryptBase64String(std::string_view text, std::string_view key) {
    Bytes cipherText;
    try {
        cipherText = Base64::Decode(text);
    } catch (const engine::FormatError& e) {
        throw engine::FormatError(std::string("cipherText is ") + e.what());
    }
    return DecryptString(cipherText, key);
}

}  // namespace VexelCore
