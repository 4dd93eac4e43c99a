// Feeds arbitrary bytes to JpegFormat::Decode with small limits (so that a claimed size
// cannot make the run slow), checks that a decoded image has the size it claims, and
// then loads the same bytes into a texture. FormatError is expected; crashes, leaks,
// reads outside the data and an image of another size are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/core/Errors.h"
#include "engine/core/JpegFormat.h"
#include "engine/core/Texture2D.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    engine::JpegLimits limits;
    limits.maxSide = 2048;
    limits.maxPixels = 1 << 20;
    limits.maxWorkingBytes = 64 << 20;
    try {
        const engine::PngImage image = engine::JpegFormat::Decode(bytes, "fuzz.jpg", limits);
        if (image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
            std::abort();
        }
        if (image.pixels.size() <= 4096) {
            engine::Texture2D texture("fuzz", 1, 1);
            texture.LoadImage(bytes, "fuzz.jpg");
        }
    } catch (const engine::FormatError&) {
    }
    return 0;
}
