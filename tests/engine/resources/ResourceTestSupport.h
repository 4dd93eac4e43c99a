// Helpers for the resource, audio and bundle tests: a temporary directory with files,
// the headers of small WAV files and small PNG files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/PngFormat.h"

namespace engine::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brannic-res-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view rel) const { return m_path + "/" + std::string(rel); }

    void Write(std::string_view rel, const Bytes& bytes) const {
        const std::filesystem::path full = *this / rel;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << full;
    }
    void Write(std::string_view rel, std::string_view text) const { Write(rel, ToBytes(text)); }

private:
    std::string m_path;
};

inline void PutLe32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
inline void PutLe16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutTag(Bytes& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

// A PCM WAV file: RIFF header, optional extra chunk before "fmt ", "fmt ", and a "data"
// chunk with `dataBytes` zero bytes whose size field says `claimedDataBytes` (default: the
// real size).
inline Bytes MakeWav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                     std::uint32_t dataBytes, std::int64_t claimedDataBytes = -1,
                     bool extraChunkFirst = false) {
    Bytes b;
    PutTag(b, "RIFF");
    PutLe32(b, 0);  // patched below
    PutTag(b, "WAVE");
    if (extraChunkFirst) {
        PutTag(b, "LIST");
        PutLe32(b, 5);  // odd size: one pad byte follows
        b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});
    }
    PutTag(b, "fmt ");
    PutLe32(b, 16);
    PutLe16(b, 1);
    PutLe16(b, channels);
    PutLe32(b, rate);
    const auto blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
    PutLe32(b, rate * blockAlign);
    PutLe16(b, blockAlign);
    PutLe16(b, bits);
    PutTag(b, "data");
    PutLe32(b, claimedDataBytes < 0 ? dataBytes : static_cast<std::uint32_t>(claimedDataBytes));
    b.resize(b.size() + dataBytes, 0);
    const auto riffSize = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) {
        b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    }
    return b;
}

// The beginning of a PNG file: signature and an IHDR chunk of the given size.
// A PNG file of `width` x `height` pixels (a pattern of colours) when the size is one a
// PNG can have; otherwise only the signature and an IHDR chunk of that size, for the
// header checks.
inline Bytes MakePng(std::uint32_t width, std::uint32_t height) {
    if (width > 0 && height > 0 && width <= 4096 && height <= 4096) {
        std::vector<Color32> pixels(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] =
                Color32(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 200, 255);
        }
        return PngFormat::Encode(static_cast<int>(width), static_cast<int>(height), pixels);
    }
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height}) {
        for (int i = 3; i >= 0; --i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth, colour type, ..., CRC
    return b;
}

}  // namespace engine::test
