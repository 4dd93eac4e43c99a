// Feeds arbitrary bytes to PngFormat::Decode (with small limits, so that a claimed size
// cannot make the run slow) and, when they decode, encodes the image again and checks
// that it reads back the same; then reads the same bytes as a sprite with the default
// limits. FormatError is expected; crashes, leaks, reads outside the data and a round
// trip that changes pixels are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/core/Errors.h"
#include "engine/core/PngFormat.h"
#include "engine/core/Sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    engine::PngLimits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 1 << 20;
    try {
        const engine::PngImage image = engine::PngFormat::Decode(bytes, "fuzz.png", limits);
        const auto again = engine::PngFormat::Encode(image.width, image.height, image.pixels);
        const engine::PngImage back = engine::PngFormat::Decode(again, "again.png", limits);
        if (back.pixels != image.pixels) {
            std::abort();
        }
        (void)engine::Sprite::FromPng("fuzz", bytes, "fuzz.png");
    } catch (const engine::FormatError&) {
    }
    return 0;
}
