// JpegFormat: decoding of what libjpeg writes in every colour space we read (baseline and
// progressive), orientation, the size limits checked before pixels are allocated,
// truncated and damaged files, and Texture2D reading JPEG beside PNG.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/JpegFormat.h"
#include "engine/core/PngFormat.h"
#include "engine/core/Texture2D.h"

namespace engine::test {
namespace {

// Four flat quadrants, rows bottom to top: the bottom half red (left) and green (right),
// the top half blue (left) and white (right).
std::vector<Color32> Quadrants(int w, int h) {
    std::vector<Color32> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool top = y >= h / 2;
            const bool right = x >= w / 2;
            pixels.push_back(!top ? (right ? Color32(0, 255, 0) : Color32(255, 0, 0))
                                  : (right ? Color32(255, 255, 255) : Color32(0, 0, 255)));
        }
    }
    return pixels;
}

enum class Space { Grey, Rgb, Cmyk };

// A file written by libjpeg itself: `space` and progressive or not, from `pixels` (rows
// bottom to top). CMYK files are written inverted with an Adobe marker, as photo tools do.
std::vector<std::uint8_t> WriteWithLibjpeg(int w, int h, const std::vector<Color32>& pixels,
                                           Space space, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = space == Space::Grey ? 1 : space == Space::Rgb ? 3 : 4;
    cinfo.in_color_space = space == Space::Grey  ? JCS_GRAYSCALE
                           : space == Space::Rgb ? JCS_RGB
                                                 : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (space == Space::Cmyk) {
        cinfo.write_Adobe_marker = TRUE;
    }
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = h - 1 - static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < w; ++x) {
            const Color32 p = pixels[static_cast<std::size_t>(y * w + x)];
            const auto i = static_cast<std::size_t>(x);
            switch (space) {
                case Space::Grey:
                    row[i] = static_cast<JSAMPLE>((p.r * 30 + p.g * 59 + p.b * 11) / 100);
                    break;
                case Space::Rgb:
                    row[i * 3] = p.r;
                    row[i * 3 + 1] = p.g;
                    row[i * 3 + 2] = p.b;
                    break;
                case Space::Cmyk:  // inverted: 255 means no ink
                    row[i * 4] = p.r;
                    row[i * 4 + 1] = p.g;
                    row[i * 4 + 2] = p.b;
                    row[i * 4 + 3] = 255;
                    break;
            }
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

bool Near(Color32 a, Color32 b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && a.a == b.a;
}

// Samples the middle of each quadrant.
void ExpectQuadrants(const PngImage& image, bool grey) {
    const int w = image.width;
    const int h = image.height;
    const auto at = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y * w + x)]; };
    const auto expect = [&](Color32 c) {
        if (!grey) {
            return c;
        }
        const auto v = static_cast<std::uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
        return Color32(v, v, v);
    };
    EXPECT_TRUE(Near(at(w / 4, h / 4), expect(Color32(255, 0, 0)), 12));
    EXPECT_TRUE(Near(at(3 * w / 4, h / 4), expect(Color32(0, 255, 0)), 12));
    EXPECT_TRUE(Near(at(w / 4, 3 * h / 4), expect(Color32(0, 0, 255)), 12));
    EXPECT_TRUE(Near(at(3 * w / 4, 3 * h / 4), expect(Color32(255, 255, 255)), 12));
}

TEST(JpegFormatTest, DecodesEveryColourSpaceBaselineAndProgressive) {
    const int w = 48;
    const int h = 32;
    const std::vector<Color32> pixels = Quadrants(w, h);
    struct Case {
        const char* name;
        Space space;
        bool progressive;
    };
    for (const Case& c :
         {Case{"grey", Space::Grey, false}, Case{"rgb", Space::Rgb, false},
          Case{"cmyk", Space::Cmyk, false}, Case{"grey progressive", Space::Grey, true},
          Case{"rgb progressive", Space::Rgb, true}}) {
        SCOPED_TRACE(c.name);
        const auto file = WriteWithLibjpeg(w, h, pixels, c.space, c.progressive);
        ASSERT_TRUE(JpegFormat::LooksLikeJpeg(file));
        const PngImage image = JpegFormat::Decode(file, "q.jpg");
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(w * h));
        ExpectQuadrants(image, c.space == Space::Grey);
    }
}

TEST(JpegFormatTest, EncodeRoundTripsWithinJpegLoss) {
    const std::vector<Color32> pixels = Quadrants(33, 17);  // sides not multiples of 8
    const auto file = JpegFormat::Encode(33, 17, pixels, 95);
    const PngImage image = JpegFormat::Decode(file, "round.jpg");
    EXPECT_EQ(image.width, 33);
    EXPECT_EQ(image.height, 17);
    ExpectQuadrants(image, false);
    EXPECT_THROW(JpegFormat::Encode(2, 2, pixels, 95), ArgumentError);
    EXPECT_THROW(JpegFormat::Encode(33, 17, pixels, 0), ArgumentError);
    EXPECT_THROW(JpegFormat::Encode(0, 17, pixels, 90), ArgumentError);
}

TEST(JpegFormatTest, SizeBeyondTheLimitsIsRefusedBeforeDecoding) {
    const auto file = JpegFormat::Encode(64, 40, Quadrants(64, 40));
    JpegLimits side;
    side.maxSide = 63;
    JpegLimits count;
    count.maxPixels = 64 * 40 - 1;
    for (const JpegLimits& limits : {side, count}) {
        try {
            JpegFormat::Decode(file, "big.jpg", limits);
            ADD_FAILURE() << "decoded beyond the limits";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(),
                         side.maxSide == limits.maxSide
                             ? "big.jpg: the JPEG image of 64 x 40 pixels is larger than allowed "
                               "(63 a side, 67108864 pixels)"
                             : "big.jpg: the JPEG image of 64 x 40 pixels is larger than allowed "
                               "(16384 a side, 2559 pixels)");
        }
    }
}

TEST(JpegFormatTest, TruncatedOrDamagedFilesRaiseFormatError) {
    // Noise, so that most of the file is entropy-coded data.
    std::vector<Color32> noise;
    for (int i = 0; i < 64 * 64; ++i) {
        noise.emplace_back(i % 256, (i * 7) % 256, (i * 13) % 256);
    }
    const auto good = WriteWithLibjpeg(64, 64, noise, Space::Rgb, false);
    const auto progressive = WriteWithLibjpeg(64, 64, noise, Space::Rgb, true);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* fragment;
    };
    std::vector<Case> cases = {
        {"empty", {}, "not a JPEG file"},
        {"a PNG", PngFormat::Encode(1, 1, std::vector<Color32>(1)), "not a JPEG file"},
        {"only the start marker", {0xFF, 0xD8, 0xFF}, "corrupt JPEG file"},
        {"cut in the header", {good.begin(), good.begin() + 100}, "corrupt JPEG file"},
        {"cut in the image data",
         {good.begin(), good.end() - good.size() / 3},
         "corrupt JPEG file"},
        {"cut before the end marker", {good.begin(), good.end() - 2}, "corrupt JPEG file"},
        {"progressive cut",
         {progressive.begin(), progressive.end() - progressive.size() / 3},
         "corrupt JPEG file"},
    };
    // A marker that is not allowed inside the frame, in the middle of the image data.
    std::vector<std::uint8_t> marker = good;
    marker[marker.size() * 3 / 4] = 0xFF;
    marker[marker.size() * 3 / 4 + 1] = 0xD8;
    cases.push_back({"start marker inside the data", marker, "corrupt JPEG file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            JpegFormat::Decode(c.bytes, "bad.jpg");
            ADD_FAILURE() << "decoded";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("bad.jpg: ") + c.fragment),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(JpegFormatTest, TextureLoadsJpegAndPngAndKeepsItselfOnFailure) {
    Texture2D texture("t", 2, 2);
    texture.LoadImage(JpegFormat::Encode(40, 24, Quadrants(40, 24), 95), "a.jpg");
    EXPECT_EQ(texture.Width(), 40);
    EXPECT_EQ(texture.Height(), 24);
    EXPECT_TRUE(Near(texture.GetPixel32(5, 5), Color32(255, 0, 0), 12));
    const unsigned version = texture.Version();
    const auto jpeg = texture.EncodeToJPG(90);
    EXPECT_TRUE(JpegFormat::LooksLikeJpeg(jpeg));

    std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    EXPECT_THROW(texture.LoadImage(cut, "cut.jpg"), FormatError);
    EXPECT_EQ(texture.Width(), 40);
    EXPECT_EQ(texture.Version(), version);

    texture.LoadImage(PngFormat::Encode(3, 5, std::vector<Color32>(15, Color32(1, 2, 3))), "p");
    EXPECT_EQ(texture.Width(), 3);
    EXPECT_EQ(texture.Height(), 5);
    EXPECT_EQ(texture.GetPixel32(2, 4), Color32(1, 2, 3));
}

}  // namespace
}  // namespace engine::test
