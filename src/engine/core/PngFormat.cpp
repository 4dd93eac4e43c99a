#include "engine/core/PngFormat.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"

namespace engine {

namespace {

// zlib cannot pack more than about 1032 bytes into one; a file whose image data would need
// more than this ratio is truncated or lies about its size.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1100;

[[noreturn]] void Fail(std::string_view source, const std::string& reason) {
    throw FormatError(std::string(source) + ": " + reason);
}

int ChannelsOf(int colorType) {
    switch (colorType) {
        case 0:  // grey
        case 3:  // palette
            return 1;
        case 4:  // grey + alpha
            return 2;
        case 2:  // RGB
            return 3;
        case 6:  // RGBA
            return 4;
        default:
            return 0;
    }
}

bool DepthAllowed(int colorType, int depth) {
    switch (colorType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// What the libpng read below works on. Plain data only: libpng reports errors by
// longjmp, which must not cross anything with a destructor.
struct ReadState {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_bytepp rows = nullptr;  // `height` rows of width * 4 bytes, in file order
    char message[200] = {};
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->offset) {
        png_error(png, "the file ends early");
    }
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
}

// Decodes the whole image into `state.rows` as 8-bit RGBA, with libpng's own checks
// (chunk order and CRCs, zlib data, enough image data). Answers false with
// `state.message` set on any error. (libpng's simplified reading API is not used: in
// 1.6.39 it fills the first rows of interlaced 16-bit images wrongly when it reduces them
// to 8 bits; the decoding tests hold a case for it.)
bool ReadWithLibpng(ReadState& state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (png == nullptr) {
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state.message, sizeof state.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &state, OnRead);
    png_set_user_limits(png, state.width, state.height);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != state.width ||
        png_get_image_height(png, info) != state.height) {
        png_error(png, "the image size changed while reading");
    }
    const int colorType = png_get_color_type(png, info);
    // Palette, grey below 8 bits and tRNS become 8-bit samples with alpha; 16-bit samples
    // are scaled to 8 bits; grey becomes RGB; an image without alpha gets an opaque one.
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(state.width) * 4) {
        png_error(png, "unexpected row layout");
    }
    png_read_image(png, state.rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

PngHeader PngFormat::ReadHeader(std::span<const std::uint8_t> bytes, std::string_view source,
                                const PngLimits& limits) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), SIGNATURE, 8) != 0) {
        Fail(source, "not a PNG file");
    }
    if (bytes.size() < 24 || DecodeBigEndian32(bytes.data() + 8) != 13 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        Fail(source, "the PNG file does not start with an IHDR chunk");
    }
    const std::uint32_t width = DecodeBigEndian32(bytes.data() + 16);
    const std::uint32_t height = DecodeBigEndian32(bytes.data() + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFU || height > 0x7FFFFFFFU) {
        Fail(source, "invalid PNG image size");
    }
    if (bytes.size() < HEADER_BYTES) {
        Fail(source, "the PNG file ends inside its IHDR chunk");
    }
    PngHeader header;
    header.bitDepth = bytes[24];
    header.colorType = bytes[25];
    if (!DepthAllowed(header.colorType, header.bitDepth)) {
        Fail(source, "invalid PNG colour type " + std::to_string(header.colorType) +
                         " with bit depth " + std::to_string(header.bitDepth));
    }
    if (bytes[26] != 0 || bytes[27] != 0 || bytes[28] > 1) {
        Fail(source, "unknown PNG compression, filter or interlace method");
    }
    header.interlaced = bytes[28] == 1;
    if (width > static_cast<std::uint32_t>(limits.maxSide) ||
        height > static_cast<std::uint32_t>(limits.maxSide) ||
        std::uint64_t{width} * height > limits.maxPixels) {
        Fail(source, "the PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is larger than allowed (" + std::to_string(limits.maxSide) +
                         " a side, " + std::to_string(limits.maxPixels) + " pixels)");
    }
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    return header;
}

PngImage PngFormat::Decode(std::span<const std::uint8_t> bytes, std::string_view source,
                           const PngLimits& limits) {
    const PngHeader header = ReadHeader(bytes, source, limits);
    const std::uint64_t rowBytes =
        (std::uint64_t{static_cast<std::uint32_t>(header.width)} *
             static_cast<std::uint64_t>(ChannelsOf(header.colorType) * header.bitDepth) +
         7) /
            8 +
        1;
    if (bytes.size() * MAX_DEFLATE_RATIO < rowBytes * static_cast<std::uint64_t>(header.height)) {
        Fail(source, "the PNG file is too short for its image size (truncated?)");
    }

    PngImage out;
    out.width = header.width;
    out.height = header.height;
    out.pixels.resize(static_cast<std::size_t>(header.width) *
                      static_cast<std::size_t>(header.height));
    // Row 0 of the file is the top: it goes to the last row of the image.
    std::vector<png_bytep> rows(static_cast<std::size_t>(header.height));
    for (int y = 0; y < header.height; ++y) {
        rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(
            out.pixels.data() + static_cast<std::size_t>(header.height - 1 - y) *
                                    static_cast<std::size_t>(header.width));
    }
    ReadState state;
    state.data = bytes.data();
    state.size = bytes.size();
    state.width = static_cast<png_uint_32>(header.width);
    state.height = static_cast<png_uint_32>(header.height);
    state.rows = rows.data();
    if (!ReadWithLibpng(state)) {
        Fail(source, std::string("corrupt PNG file (") + state.message + ")");
    }
    return out;
}

std::vector<std::uint8_t> PngFormat::Encode(int width, int height,
                                            std::span<const Color32> pixels) {
    static_assert(sizeof(Color32) == 4, "Color32 must be four packed bytes");
    const PngLimits limits;
    if (width <= 0 || height <= 0 || width > limits.maxSide || height > limits.maxSide) {
        throw ArgumentError("a PNG image must be 1 to " + std::to_string(limits.maxSide) +
                            " pixels a side, not " + std::to_string(width) + " x " +
                            std::to_string(height));
    }
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw ArgumentError("a PNG image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels cannot be made of " +
                            std::to_string(pixels.size()) + " pixels");
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    const auto stride = -static_cast<png_int_32>(width * 4);
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), stride, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw ArgumentError("cannot encode the PNG image: " + message);
    }
    std::vector<std::uint8_t> out(size);
    if (png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), stride, nullptr) ==
        0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw ArgumentError("cannot encode the PNG image: " + message);
    }
    png_image_free(&image);
    out.resize(size);
    return out;
}

}  // namespace engine
