/*
 * Checks the AES wrapper from three sides: fixed ciphertexts made by another tool, round trips
 * over generated data, and the type and wording of the errors for bad input. Pattern and FromHex
 * supply the bytes, while ExpectError runs a call and inspects what it throws. The string
 * functions are then compared with the byte functions and Base64 they should agree with. The tests
 * share only constant keys, so they can run in any order.
 */
#include "net/AES.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "net/Base64.h"

namespace {

using VexelCore::AES;
using Bytes = AES::Bytes;

// The lengths of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256.
const std::string KEY16 = "0123456789abcdef";
const std::string KEY24 = "QWE#@!^ptrm58b3d9z^#&kwq";
const std::string KEY32 = "0123456789abcdef0123456789ABCDEF";

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Reads two digits per byte, so "f103" gives F1 03. The loop needs a full pair, which means a lone
// last digit is dropped: "f10" gives just F1.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// A linear congruential generator, so the same size and seed give the same bytes on each run.
// Unsigned overflow wraps by definition. The byte comes from bits 16 to 23 because the low bits of
// such a generator repeat after short periods. With seed 0, x starts at 1, becomes 1103527590, and
// the first byte is C6.
Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

// The error raised by `f`, checked for its type and a fragment of its message.
template <typename E, typename F>
void ExpectError(F&& f, const std::string& fragment) {
    // The handler for E stands before the general one, so an expected error is not reported as a
    // wrong type. Something thrown outside std::exception passes through to the test framework.
    try {
        f();
        ADD_FAILURE() << "no error; expected one mentioning " << fragment;
    } catch (const E& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong error type: " << e.what();
    }
}

TEST(AESTest, CiphertextIsPaddedToWholeBlocks) {
    struct Case {
        std::size_t plain;
        std::size_t cipher;
    };
    // Padding adds 1 to 16 bytes. 15 bytes need one more and stay in one block, but 16 bytes gain
    // a whole block of padding and become 32.
    for (const Case& c : std::vector<Case>{{1, 16}, {15, 16}, {16, 32}, {17, 32}, {32, 48}}) {
        EXPECT_EQ(AES::Encrypt(Pattern(c.plain, 1), KEY24).size(), c.cipher) << c.plain;
    }
}

TEST(AESTest, MatchesKnownCiphertexts) {
    // Written by `openssl enc -aes-<bits>-cbc -K <key hex> -iv <first 16 key bytes hex>`.
    struct Case {
        std::string key;
        std::string plain;
        std::string cipherHex;
    };
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    for (const Case& c : std::vector<Case>{
             {KEY24, "hello", "f1037c709ca680e3c1bd97a0d643554e"},
             {KEY16, fox,
              "2df981387725776104b757ef44908a6481e62d669539ff84f8b6042805eeed2b3148f59d9fa19d39d5f6"
              "71e410f351ee"},
             {KEY32, fox,
              "bbc358baa23b89fb5f3bcfecbb31e1533fd1fad9ad87ce934d52deea171465c504c92365645d5e4afce8"
              "52cfc57843b4"},
         }) {
        // Both directions are compared with fixed bytes, because a round trip alone would still
        // pass if encryption and decryption shared the same mistake.
        EXPECT_EQ(AES::Encrypt(ToBytes(c.plain), c.key), FromHex(c.cipherHex)) << c.key.size();
        EXPECT_EQ(AES::Decrypt(FromHex(c.cipherHex), c.key), ToBytes(c.plain)) << c.key.size();
    }
}

TEST(AESTest, DecryptReversesEncryptForEveryKeySize) {
    for (const std::string& key : {KEY16, KEY24, KEY32}) {
        for (std::size_t size : {1u, 15u, 16u, 17u, 255u, 4099u}) {
            Bytes plain = Pattern(size, static_cast<unsigned>(size + key.size()));
            Bytes cipher = AES::Encrypt(plain, key);
            EXPECT_NE(cipher, plain);
            EXPECT_EQ(AES::Decrypt(cipher, key), plain) << key.size() << " / " << size;
            // Encrypting again must give identical bytes, which holds because the IV is taken from
            // the key and not drawn at random.
            EXPECT_EQ(AES::Encrypt(plain, key), cipher) << "same key, same ciphertext";
        }
    }
    // Zeros at the end of the plaintext must survive. 40 bytes are padded to 48 with eight bytes
    // of value 8, and only those may be removed.
    Bytes zeros(40, 0);
    EXPECT_EQ(AES::Decrypt(AES::Encrypt(zeros, KEY16), KEY16), zeros);
}

TEST(AESTest, AWrongKeyNeverGivesBackThePlaintextOrNothing) {
    // The first 16 bytes match KEY24, so the IV is the same and only the key itself makes the
    // result differ.
    const std::string other = "QWE#@!^ptrm58b3d9z^#&kwz";  // same length, last character differs
    int paddingErrors = 0;
    for (unsigned i = 0; i < 64; ++i) {
        Bytes plain = Pattern(1 + i * 7, i);
        Bytes cipher = AES::Encrypt(plain, KEY24);
        try {
            Bytes wrong = AES::Decrypt(cipher, other);
            EXPECT_FALSE(wrong.empty());
            EXPECT_NE(wrong, plain);
        } catch (const engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("padding"), std::string::npos) << e.what();
            ++paddingErrors;
        }
    }
    // A wrongly decrypted last block looks random and ends in valid padding about once in 256
    // tries, so nearly all 64 rounds should throw. The inputs are fixed, so the count does not
    // vary between runs.
    EXPECT_GT(paddingErrors, 48) << "a wrong key almost always breaks the padding";
}

TEST(AESTest, ArgumentErrorsNameTheirParameter) {
    const Bytes one = {1};
    const Bytes block(16, 7);
    ExpectError<engine::ArgumentError>([&] { AES::Encrypt({}, KEY24); }, "'plainText'");
    // Both arguments are bad here, which pins the order of the checks: the empty plaintext is
    // reported before the key.
    ExpectError<engine::ArgumentError>([&] { AES::Encrypt({}, "short"); }, "'plainText'");
    ExpectError<engine::ArgumentError>([&] { AES::Encrypt(one, ""); }, "'Key'");
    ExpectError<engine::ArgumentError>([&] { AES::Decrypt({}, KEY24); }, "'cipherText'");
    ExpectError<engine::ArgumentError>([&] { AES::Decrypt(block, ""); }, "'Key'");
}

TEST(AESTest, BadKeysAreRefusedBeforeAnyOutput) {
    struct Case {
        std::string key;
        std::string fragment;
    };
    const std::string han8 =
        "\xE5\xAF\x86\xE9\x92\xA5\xE5\xAF\x86\xE9\x92\xA5"
        "\xE5\xAF\x86\xE9\x92\xA5\xE5\xAF\x86\xE9\x92\xA5";  // 8 characters, 24 bytes
    // Keys must pass rules on bytes and on characters. The eight three-byte characters make a
    // legal 24 bytes but are too few characters. In the 23-character key the leading two-byte
    // character makes the first 16 characters take 17 bytes, one more than an IV holds. FF cannot
    // occur in UTF-8.
    for (const Case& c : std::vector<Case>{
             {"0123456789abcde", "16, 24 or 32 bytes"},  // 15 characters
             {"0123456789abcdef0", "16, 24 or 32 bytes"},
             {std::string(33, 'k'), "16, 24 or 32 bytes"},
             {han8, "at least 16 characters"},
             {"\xC3\xA9"
              "0123456789abcdefghijkl",
              "first 16 characters"},  // 23 characters, 24 bytes
             {std::string(23, 'k') + "\xFF", "not UTF-8"},
         }) {
        ExpectError<engine::ArgumentError>([&] { AES::Encrypt({1, 2, 3}, c.key); }, c.fragment);
        // The ciphertext is one whole block, so its length gives no cause for an error and the key
        // has to be the reason.
        ExpectError<engine::ArgumentError>([&] { AES::Decrypt(Bytes(16, 0), c.key); }, c.fragment);
        ExpectError<engine::ArgumentError>([&] { AES::Encrypt({1}, c.key); }, "'Key'");
    }
}

TEST(AESTest, DamagedCiphertextIsAFormatError) {
    Bytes cipher = AES::Encrypt(ToBytes("some protected content"), KEY24);
    // The 22-byte text encrypts to 32 bytes, so each of these sizes is a true cut, and none is a
    // multiple of 16.
    for (std::size_t size : {1u, 15u, 17u, 31u}) {
        Bytes cut(cipher.begin(),
                  cipher.begin() + static_cast<std::ptrdiff_t>(std::min(size, cipher.size())));
        cut.resize(size, 0);
        ExpectError<engine::FormatError>([&] { AES::Decrypt(cut, KEY24); }, "multiple of 16");
    }
    Bytes flipped = cipher;
    // Changing one byte of the last ciphertext block scrambles that whole block on decryption,
    // including the padding at its end.
    flipped.back() ^= 0x5A;
    ExpectError<engine::FormatError>([&] { AES::Decrypt(flipped, KEY24); }, "padding");
}

TEST(AESTest, EncryptStringGivesBase64ThatDecryptsBack) {
    for (const std::string& text : std::vector<std::string>{
             "a", "hello, world", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C",
             std::string(100, 'x'), "line one\nline two"}) {
        std::string encrypted = AES::EncryptString(text, KEY24);
        EXPECT_EQ(encrypted.size() % 4, 0u) << encrypted;
        // Line breaks are outside this alphabet, so the output must be one unbroken line. The
        // 100-character text tests that: 112 encrypted bytes become 152 Base64 characters.
        EXPECT_EQ(encrypted.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos)
            << encrypted;
        EXPECT_EQ(encrypted, VexelCore::Base64::Encode(AES::Encrypt(ToBytes(text), KEY24)));
        EXPECT_EQ(AES::DecryptBase64String(encrypted, KEY24), text);
        EXPECT_EQ(AES::DecryptString(AES::Encrypt(ToBytes(text), KEY24), KEY24), text);
    }
    ExpectError<engine::ArgumentError>([] { AES::EncryptString("", KEY24); }, "'plainText'");
    ExpectError<engine::ArgumentError>([] { AES::DecryptBase64String("", KEY24); }, "'cipherText'");
    ExpectError<engine::FormatError>([] { AES::DecryptBase64String("not base64!", KEY24); },
                                     "cipherText is not valid Base64");
}

TEST(AESTest, DecryptStringReplacesBytesThatAreNotUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string plain;
        std::string text;
    };
    // One replacement character stands for each longest run that could still begin a valid
    // sequence. E2 82 is a cut-off start and gives one. C0 can never start a sequence, so C0 80
    // gives two, and A0 may not follow ED, so the surrogate gives three.
    for (const Case& c : std::vector<Case>{
             {"caf\xC3\xA9", "caf\xC3\xA9"},
             {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
             {"a\xC3", "a" + fffd},
             {"a\xE2\x82z", "a" + fffd + "z"},
             {"\xC0\x80", fffd + fffd},
             {"\xED\xA0\x80", fffd + fffd + fffd},  // a surrogate
             {"\xFFok", fffd + "ok"},
         }) {
        EXPECT_EQ(AES::DecryptString(AES::Encrypt(ToBytes(c.plain), KEY16), KEY16), c.text);
    }
}

}  // namespace
