// PNG files: the engine's one decoder and its one encoder, on libpng.
//
// Decoding accepts every PNG colour type and bit depth (palette with or without
// transparency, grey, grey with alpha, RGB, RGBA; 1 to 16 bits; interlaced or not) and
// always answers 8-bit RGBA with straight (not premultiplied) alpha, rows bottom to top as
// Texture2D keeps them. Samples are scaled to 8 bits as they are (16-bit v to
// round(v * 255 / 65535), tRNS to alpha); colour-space chunks are ignored. The
// header is checked before anything is allocated: the image's sides and pixel count must
// be within the limits, and the file must be long enough to hold that many pixels at
// zlib's best compression ratio, so a short file cannot make the decoder allocate a huge
// image. Anything that is not a complete, valid PNG (bad signature, missing or malformed
// chunks, a CRC mismatch in a critical chunk, truncated or corrupt image data) raises
// FormatError naming the source and the reason; nothing is answered half-decoded.
//
// Encoding writes 8-bit RGBA (straight alpha, rows bottom to top in, top to bottom in the
// file), non-interlaced.
//
// No shared state: any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"

namespace engine {

struct PngLimits {
    // The largest width and height, and the largest width x height.
    int maxSide = 16384;
    std::uint64_t maxPixels = std::uint64_t{1} << 26;  // 64 Mi pixels, 256 MiB as RGBA
};

struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;  // the IHDR colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
};

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<Color32> pixels;  // rows bottom to top, each left to right
};

class PngFormat {
public:
    PngFormat() = delete;

    // The fixed bytes every PNG file starts with.
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Bytes of the signature and the IHDR chunk with its CRC.
    static constexpr std::size_t HEADER_BYTES = 33;

    // Reads and checks the signature and the IHDR chunk (its fields, not yet its CRC);
    // FormatError when they are not a PNG header or the size is beyond `limits`.
    static PngHeader ReadHeader(std::span<const std::uint8_t> bytes, std::string_view source,
                                const PngLimits& limits = {});
    // Decodes a whole file; see the file comment.
    static PngImage Decode(std::span<const std::uint8_t> bytes, std::string_view source,
                           const PngLimits& limits = {});
    // Encodes `width` x `height` pixels (rows bottom to top). ArgumentError when the sizes
    // do not match the pixel count or a side is 0 or above the default limit.
    static std::vector<std::uint8_t> Encode(int width, int height, std::span<const Color32> pixels);
};

}  // namespace engine
