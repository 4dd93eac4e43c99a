// AES: the shell's one symmetric cipher, AES-CBC with PKCS#7 padding under a text key.
//
// It protects the shell's encrypted content: the script bundles the Lua loader decrypts
// and the files the script support class decrypts, all under the content key; scripts
// reach it through the Lua class `AES` and through Helper's string operations.
//
// Key and vector come from the key text alone: the key is the text's UTF-8 bytes (16, 24
// or 32 bytes select AES-128, AES-192 or AES-256) and the initialisation vector is the
// UTF-8 form of its first 16 characters, which must be 16 bytes (plain ASCII). There is
// no salt and no stored vector, so equal plaintexts give equal ciphertexts under one key.
// The output is byte-for-byte what `openssl enc -aes-<bits>-cbc -K <key> -iv <vector>`
// writes.
//
// Errors, all raised to the caller and never logged:
//   engine::ArgumentNullError  an absent argument (from the Lua binding: nil), naming
//                              "plainText", "cipherText" or "Key"
//   engine::ArgumentError      an empty byte array or key, a key of the wrong length, a
//                              key whose first 16 characters are not 16 bytes, a key
//                              that is not UTF-8 text; the message names the parameter
//   engine::FormatError        a ciphertext whose length is not a multiple of 16, a
//                              padding that does not check out after decryption (wrong
//                              key or damaged data), a decryption that leaves no
//                              plaintext, text that is not Base64
//
// Text form: EncryptString returns the ciphertext as Base64 (standard alphabet, "="
// padding, no line breaks; see net/Base64.h). DecryptBase64String takes that text back,
// so Helper's DecryptString, which receives the text, decrypts with it:
// DecryptBase64String(EncryptString(s, k), k) == s.
//
// No state: every operation may run on any thread at the same time as any other (the
// script support class decrypts on a worker thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VexelCore {

class AES {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The ciphertext of `plainText` (a multiple of 16 bytes, at least 16).
    static Bytes Encrypt(const Bytes& plainText, std::string_view Key);
    // The plaintext of `cipherText`.
    static Bytes Decrypt(const Bytes& cipherText, std::string_view Key);

    // The Base64 text of the ciphertext of `text`'s bytes.
    static std::string EncryptString(std::string_view text, std::string_view key);
    // Decrypt(bytes, key) as UTF-8 text; byte sequences that are not UTF-8 become U+FFFD.
    static std::string DecryptString(const Bytes& bytes, std::string_view key);
    // The text EncryptString was given, from the Base64 text it returned.
    static std::string DecryptBase64String(std::string_view text, std::string_view key);

    AES() = delete;
};

}  // namespace VexelCore
