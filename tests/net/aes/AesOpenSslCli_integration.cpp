// AES checked both ways against the openssl command line: what we encrypt, `openssl enc
// -d` decrypts, and what `openssl enc` encrypts is byte-for-byte our ciphertext and
// decrypts with us. Needs the `openssl` program (scripts/setup installs it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/Errors.h"
#include "net/AES.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using VexelCore::AES;
using Bytes = AES::Bytes;

std::string Hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out.push_back(DIGITS[b >> 4]);
        out.push_back(DIGITS[b & 0xF]);
    }
    return out;
}

Bytes Pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    unsigned x = seed * 2654435761u + 7;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

class AesOpenSslCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "brannic-aes-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    void WriteFile(const fs::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    Bytes ReadFile(const fs::path& path) {
        Bytes bytes;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::uint8_t buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
            std::fclose(file);
        }
        return bytes;
    }

    // Runs `openssl enc -aes-<bits>-cbc [-d] -K .. -iv .. -in .. -out ..` (no shell);
    // true when it exits with status 0, with its error output in `diagnostics`.
    bool OpenSslEnc(const std::string& key, bool decrypt, const fs::path& in, const fs::path& out) {
        std::string cipher = "-aes-" + std::to_string(key.size() * 8) + "-cbc";
        std::string keyHex = Hex(key);
        std::string ivHex = Hex(std::string_view(key).substr(0, 16));
        std::string inPath = in.string();
        std::string outPath = out.string();
        std::string errPath = (dir / "openssl.err").string();
        std::vector<std::string> args = {"openssl", "enc", cipher, "-K",   keyHex, "-iv",
                                         ivHex,     "-in", inPath, "-out", outPath};
        if (decrypt) {
            args.insert(args.begin() + 3, "-d");
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            diagnostics = "cannot start openssl (scripts/setup installs it): " +
                          std::generic_category().message(rc);
            return false;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Bytes err = ReadFile(errPath);
        diagnostics.assign(err.begin(), err.end());
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path dir;
    std::string diagnostics;
};

const std::vector<std::string> KEYS = {"0123456789abcdef", "QWE#@!^ptrm58b3d9z^#&kwq",
                                       "0123456789abcdef0123456789ABCDEF"};
const std::vector<std::size_t> SIZES = {1, 15, 16, 17, 100, 4099};

TEST_F(AesOpenSslCliTest, OpenSslDecryptsOurCiphertext) {
    for (const std::string& key : KEYS) {
        for (std::size_t size : SIZES) {
            Bytes plain = Pattern(size, static_cast<unsigned>(size * 31 + key.size()));
            WriteFile(dir / "ours.enc", AES::Encrypt(plain, key));
            ASSERT_TRUE(OpenSslEnc(key, true, dir / "ours.enc", dir / "ours.dec")) << diagnostics;
            EXPECT_EQ(ReadFile(dir / "ours.dec"), plain) << key.size() << " / " << size;
        }
    }
}

TEST_F(AesOpenSslCliTest, OurCiphertextIsOpenSslsAndDecryptsWithUs) {
    for (const std::string& key : KEYS) {
        for (std::size_t size : SIZES) {
            Bytes plain = Pattern(size, static_cast<unsigned>(size * 17 + key.size()));
            WriteFile(dir / "plain", plain);
            ASSERT_TRUE(OpenSslEnc(key, false, dir / "plain", dir / "theirs.enc")) << diagnostics;
            Bytes theirs = ReadFile(dir / "theirs.enc");
            EXPECT_EQ(theirs, AES::Encrypt(plain, key)) << key.size() << " / " << size;
            EXPECT_EQ(AES::Decrypt(theirs, key), plain) << key.size() << " / " << size;
        }
    }
}

TEST_F(AesOpenSslCliTest, ACiphertextOfNothingIsRefused) {
    // openssl encrypts an empty file to one block of padding; Encrypt never makes such a
    // ciphertext, so Decrypt reports it instead of answering with no bytes.
    const std::string& key = KEYS[1];
    WriteFile(dir / "empty", {});
    ASSERT_TRUE(OpenSslEnc(key, false, dir / "empty", dir / "empty.enc")) << diagnostics;
    Bytes block = ReadFile(dir / "empty.enc");
    ASSERT_EQ(block.size(), 16u);
    EXPECT_THROW(AES::Decrypt(block, key), engine::FormatError);
}

}  // namespace
