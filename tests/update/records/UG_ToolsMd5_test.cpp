#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "RecordsTestSupport.h"
#include "engine/core/Errors.h"
#include "update/UG_Tools.h"

namespace {

using recordstest::Bytes;
using recordstest::TempDir;
using recordstest::WriteText;

// The test vectors of RFC 1321.
const std::vector<std::pair<std::string, std::string>> VECTORS = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(ToolsMd5, BytesGiveTheKnownDigests) {
    for (const auto& [text, digest] : VECTORS) {
        EXPECT_EQ(UG_Tools::GetMD5Hash(Bytes(text)), digest) << text;
    }
}

TEST(ToolsMd5, FilesGiveTheKnownDigests) {
    TempDir dir;
    for (const auto& [text, digest] : VECTORS) {
        WriteText(dir / "v", text);
        EXPECT_EQ(UG_Tools::GetMD5Hash(dir / "v"), digest) << text;
    }
}

std::string Md5sumOf(const std::string& path) {
    std::string command = "md5sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    char buffer[128] = {};
    const std::size_t count = std::fread(buffer, 1, 32, pipe);
    ::pclose(pipe);
    return std::string(buffer, count);
}

TEST(ToolsMd5, LargeFileMatchesMd5sum) {
    TempDir dir;
    // Several read chunks and an odd tail, bytes that differ from position to position.
    std::string bytes(3 * 65536 + 4097, '\0');
    unsigned state = 7;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    const std::string path = dir / "big.bin";
    WriteText(path, bytes);
    const std::string expected = Md5sumOf(path);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(UG_Tools::GetMD5Hash(path), expected);
    EXPECT_EQ(UG_Tools::GetMD5Hash(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
              expected);
}

TEST(ToolsMd5, FailureIsRaisedWithTheFixedPrefix) {
    TempDir dir;
    for (const std::string& path : {dir / "missing.bin", dir.Path()}) {
        try {
            UG_Tools::GetMD5Hash(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const engine::IOError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("GetMD5Hash() fail,error:", 0), 0u)
                << error.what();
        }
    }
}

}  // namespace
