// JPEG files: the engine's one decoder and its one encoder, on libjpeg(-turbo).
//
// Decoding accepts baseline and progressive JPEG in grey, YCbCr, RGB and CMYK/YCCK
// (Adobe's inverted CMYK, as photo tools write it) and always answers 8-bit RGBA, opaque,
// rows bottom to top as Texture2D keeps them. The header is read and checked against the
// limits before any pixel memory is allocated; rows are then gathered as they are decoded,
// so a short file that claims a large image fails before much is allocated. libjpeg's own
// working memory is capped, and a progressive file of more than MAX_SCANS scans is
// refused, so crafted input cannot make a decode slow or large. Anything that is not a
// complete, valid JPEG (bad markers, truncated data, corrupt entropy-coded data) raises
// FormatError naming the source and the reason; nothing is answered half-decoded. (Stray
// bytes between two markers, which some cameras write, are tolerated.)
//
// Encoding writes baseline YCbCr JPEG at a given quality (the alpha channel is dropped).
//
// No shared state: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/PngFormat.h"

namespace engine {

struct JpegLimits {
    int maxSide = 16384;
    std::uint64_t maxPixels = std::uint64_t{1} << 26;  // as for PNG
    // libjpeg's working memory (coefficient buffers of progressive files, mostly).
    std::uint64_t maxWorkingBytes = std::uint64_t{512} << 20;
};

class JpegFormat {
public:
    JpegFormat() = delete;

    static constexpr int MAX_SCANS = 1000;

    // Whether `bytes` start like a JPEG file (the SOI marker and the start of another).
    static bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);

    // Decodes a whole file into an image of the PNG decoder's form; see the file comment.
    static PngImage Decode(std::span<const std::uint8_t> bytes, std::string_view source,
                           const JpegLimits& limits = {});
    // Encodes `width` x `height` pixels (rows bottom to top) at `quality` 1 to 100.
    // ArgumentError when the sizes do not match the pixel count, a side is 0 or above the
    // default limit, or the quality is out of range.
    static std::vector<std::uint8_t> Encode(int width, int height, std::span<const Color32> pixels,
                                            int quality = 90);
};

}  // namespace engine
