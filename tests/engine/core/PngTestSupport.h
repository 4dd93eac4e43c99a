// A small PNG writer for tests, independent of the engine's encoder: it lays out the
// chunks by hand (zlib for the image data, CRC-32 over each chunk), so the decoder can be
// checked on files of every colour type, bit depth and interlacing, and on files broken
// in exactly one place.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine::test {

using PngBytes = std::vector<std::uint8_t>;

inline void PutBig32(PngBytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

inline void PutChunk(PngBytes& out, const char type[4], const PngBytes& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBig32(out, static_cast<std::uint32_t>(crc));
}

inline PngBytes Deflate(const PngBytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    PngBytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// One image to write: samples are given per pixel, top row first (as in the file), each
// pixel `channels` values of `depth` bits.
struct PngSpec {
    int width = 1;
    int height = 1;
    int depth = 8;
    int colorType = 6;
    bool interlaced = false;
    std::vector<std::uint16_t> samples;  // width * height * channels
    PngBytes palette;                    // PLTE: r, g, b per entry
    PngBytes transparency;               // tRNS as stored
};

inline int PngChannels(int colorType) {
    switch (colorType) {
        case 0:
        case 3:
            return 1;
        case 4:
            return 2;
        case 2:
            return 3;
        default:
            return 4;
    }
}

// The filtered (filter type 0) scanlines of the pixels at (x0 + i*dx, y0 + j*dy).
inline void AppendPass(PngBytes& raw, const PngSpec& s, int x0, int y0, int dx, int dy) {
    const int ch = PngChannels(s.colorType);
    for (int y = y0; y < s.height; y += dy) {
        if (x0 >= s.width) {
            return;  // an empty pass has no rows at all
        }
        raw.push_back(0);
        std::uint32_t acc = 0;
        int bits = 0;
        for (int x = x0; x < s.width; x += dx) {
            for (int c = 0; c < ch; ++c) {
                const std::uint16_t v =
                    s.samples[(static_cast<std::size_t>(y) * s.width + x) * ch + c];
                if (s.depth == 16) {
                    raw.push_back(static_cast<std::uint8_t>(v >> 8));
                    raw.push_back(static_cast<std::uint8_t>(v));
                    continue;
                }
                acc = (acc << s.depth) | v;
                bits += s.depth;
                while (bits >= 8) {
                    raw.push_back(static_cast<std::uint8_t>(acc >> (bits - 8)));
                    bits -= 8;
                }
            }
        }
        if (bits > 0) {
            raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
        }
    }
}

inline PngBytes WritePng(const PngSpec& s) {
    PngBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngBytes ihdr;
    PutBig32(ihdr, static_cast<std::uint32_t>(s.width));
    PutBig32(ihdr, static_cast<std::uint32_t>(s.height));
    ihdr.push_back(static_cast<std::uint8_t>(s.depth));
    ihdr.push_back(static_cast<std::uint8_t>(s.colorType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(s.interlaced ? 1 : 0);
    PutChunk(out, "IHDR", ihdr);
    if (!s.palette.empty()) {
        PutChunk(out, "PLTE", s.palette);
    }
    if (!s.transparency.empty()) {
        PutChunk(out, "tRNS", s.transparency);
    }
    PngBytes raw;
    if (s.interlaced) {
        static constexpr int PASSES[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : PASSES) {
            AppendPass(raw, s, p[0], p[1], p[2], p[3]);
        }
    } else {
        AppendPass(raw, s, 0, 0, 1, 1);
    }
    PutChunk(out, "IDAT", Deflate(raw));
    PutChunk(out, "IEND", {});
    return out;
}

}  // namespace engine::test
