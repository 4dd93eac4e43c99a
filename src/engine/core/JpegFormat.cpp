#include "engine/core/JpegFormat.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Errors.h"

namespace engine {

namespace {

static_assert(sizeof(Color32) == 4, "Color32 must be four packed bytes");

[[noreturn]] void Fail(std::string_view source, const std::string& reason) {
    throw FormatError(std::string(source) + ": " + reason);
}

// The error manager: libjpeg reports errors by calling error_exit, which must not return;
// it longjmps back into the function that set `jump`. Plain data only.
struct ErrorState {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64];
};

[[noreturn]] void Bail(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
    std::longjmp(state->jump, 1);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, state->message);
    Bail(cinfo);
}

// Warnings (level -1) are corrupt or missing data: they fail the decode, except stray bytes
// between markers, which some writers leave and which lose nothing.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level != -1 || cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        return;
    }
    auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, state->message);
    Bail(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) {
        return;
    }
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > JpegFormat::MAX_SCANS) {
        auto* state = reinterpret_cast<ErrorState*>(cinfo->err);
        std::snprintf(state->message, sizeof state->message, "more than %d scans",
                      JpegFormat::MAX_SCANS);
        Bail(cinfo);
    }
}

void InstallErrors(ErrorState& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnErrorExit;
    errors.pub.emit_message = OnMessage;
    errors.message[0] = '\0';
}

// Everything the decode below works on, owned by the caller so that nothing with a
// destructor lives in the frame that libjpeg longjmps into.
struct DecodeState {
    jpeg_decompress_struct cinfo;
    ErrorState errors;
    jpeg_progress_mgr progress;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    JpegLimits limits;
    int width = 0;
    int height = 0;
    bool sizeRefused = false;
    std::vector<Color32>* pixels = nullptr;  // rows top to bottom while decoding
    std::vector<std::uint8_t>* cmykRow = nullptr;
};

void ConvertCmykRow(const std::uint8_t* in, Color32* out, int width, bool inverted) {
    for (int x = 0; x < width; ++x, in += 4) {
        int c = in[0];
        int m = in[1];
        int y = in[2];
        int k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = Color32(static_cast<std::uint8_t>((c * k + 127) / 255),
                         static_cast<std::uint8_t>((m * k + 127) / 255),
                         static_cast<std::uint8_t>((y * k + 127) / 255), 255);
    }
}

// Answers false with the reason in state.errors.message (or sizeRefused set).
bool RunDecode(DecodeState& s) {
    jpeg_decompress_struct& cinfo = s.cinfo;
    cinfo.err = &s.errors.pub;
    InstallErrors(s.errors);
    if (setjmp(s.errors.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(
        std::min<std::uint64_t>(s.limits.maxWorkingBytes, static_cast<std::uint64_t>(LONG_MAX)));
    s.progress.progress_monitor = OnProgress;
    cinfo.progress = &s.progress;
    jpeg_mem_src(&cinfo, s.data, static_cast<unsigned long>(s.size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(s.errors.message, sizeof s.errors.message, "no image in the file");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const JDIMENSION w = cinfo.image_width;
    const JDIMENSION h = cinfo.image_height;
    if (w == 0 || h == 0 || w > static_cast<JDIMENSION>(s.limits.maxSide) ||
        h > static_cast<JDIMENSION>(s.limits.maxSide) ||
        std::uint64_t{w} * h > s.limits.maxPixels) {
        s.width = static_cast<int>(std::min<JDIMENSION>(w, 0x7FFFFFFF));
        s.height = static_cast<int>(std::min<JDIMENSION>(h, 0x7FFFFFFF));
        s.sizeRefused = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != 4) {
        std::snprintf(s.errors.message, sizeof s.errors.message, "unexpected output layout");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    if (cmyk) {
        s.cmykRow->resize(static_cast<std::size_t>(w) * 4);
    }
    const std::size_t total = static_cast<std::size_t>(w) * h;
    while (cinfo.output_scanline < h) {
        const std::size_t at = static_cast<std::size_t>(cinfo.output_scanline) * w;
        if (s.pixels->capacity() < at + w) {
            // Grows with what was decoded, so a lie about the size costs little.
            s.pixels->reserve(std::min(total, std::max<std::size_t>(2 * (at + w), 64 * w)));
        }
        s.pixels->resize(at + w);
        JSAMPROW row = cmyk ? s.cmykRow->data() : reinterpret_cast<JSAMPROW>(s.pixels->data() + at);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            std::snprintf(s.errors.message, sizeof s.errors.message, "the image data ends early");
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        if (cmyk) {
            ConvertCmykRow(s.cmykRow->data(), s.pixels->data() + at, static_cast<int>(w), inverted);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct EncodeState {
    jpeg_compress_struct cinfo;
    ErrorState errors;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
};

bool RunEncode(EncodeState& s, int width, int height, const Color32* pixels, int quality) {
    jpeg_compress_struct& cinfo = s.cinfo;
    cinfo.err = &s.errors.pub;
    InstallErrors(s.errors);
    if (setjmp(s.errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &s.out, &s.outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The file's first row is the image's top, the last row in memory.
        const std::size_t row = static_cast<std::size_t>(height - 1) - cinfo.next_scanline;
        auto* line = const_cast<JSAMPLE*>(
            reinterpret_cast<const JSAMPLE*>(pixels + row * static_cast<std::size_t>(width)));
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool JpegFormat::LooksLikeJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

PngImage JpegFormat::Decode(std::span<const std::uint8_t> bytes, std::string_view source,
                            const JpegLimits& limits) {
    if (!LooksLikeJpeg(bytes)) {
        Fail(source, "not a JPEG file");
    }
    PngImage image;
    std::vector<std::uint8_t> cmykRow;
    DecodeState state;
    state.data = bytes.data();
    state.size = bytes.size();
    state.limits = limits;
    state.pixels = &image.pixels;
    state.cmykRow = &cmykRow;
    if (!RunDecode(state)) {
        if (state.sizeRefused) {
            Fail(source, "the JPEG image of " + std::to_string(state.width) + " x " +
                             std::to_string(state.height) + " pixels is larger than allowed (" +
                             std::to_string(limits.maxSide) + " a side, " +
                             std::to_string(limits.maxPixels) + " pixels)");
        }
        Fail(source, std::string("corrupt JPEG file (") + state.errors.message + ")");
    }
    image.width = state.width;
    image.height = state.height;
    // Rows came top first; the image keeps the bottom row first.
    const auto w = static_cast<std::size_t>(image.width);
    for (std::size_t top = 0, bottom = static_cast<std::size_t>(image.height) - 1; top < bottom;
         ++top, --bottom) {
        std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(top * w),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * w),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * w));
    }
    return image;
}

std::vector<std::uint8_t> JpegFormat::Encode(int width, int height, std::span<const Color32> pixels,
                                             int quality) {
    const JpegLimits limits;
    if (width <= 0 || height <= 0 || width > limits.maxSide || height > limits.maxSide) {
        throw ArgumentError("a JPEG image must be 1 to " + std::to_string(limits.maxSide) +
                            " pixels a side, not " + std::to_string(width) + " x " +
                            std::to_string(height));
    }
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw ArgumentError("a JPEG image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels cannot be made of " +
                            std::to_string(pixels.size()) + " pixels");
    }
    if (quality < 1 || quality > 100) {
        throw ArgumentError("the JPEG quality must be 1 to 100, not " + std::to_string(quality));
    }
    EncodeState state;
    const bool ok = RunEncode(state, width, height, pixels.data(), quality);
    std::vector<std::uint8_t> out;
    if (ok && state.out != nullptr) {
        out.assign(state.out, state.out + state.outSize);
    }
    std::free(state.out);
    if (!ok) {
        throw ArgumentError(std::string("cannot encode the JPEG image: ") + state.errors.message);
    }
    return out;
}

}  // namespace engine
