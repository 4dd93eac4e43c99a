#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/PngFormat.h"
#include "engine/core/Sprite.h"
#include "engine/core/Texture2D.h"

namespace engine::test {
namespace {

// A sample value of `depth` bits for pixel (x, y), channel c, below `limit`.
std::uint16_t SampleAt(int x, int y, int c, int depth, int limit = 0) {
    const std::uint32_t v = static_cast<std::uint32_t>(x * 37 + y * 91 + c * 53) * 2654435761U;
    const std::uint32_t range = limit > 0 ? static_cast<std::uint32_t>(limit) : (1U << depth);
    return static_cast<std::uint16_t>((v >> 7) % range);
}

std::uint8_t To8(std::uint16_t v, int depth) {
    switch (depth) {
        case 1:
            return v != 0 ? 255 : 0;
        case 2:
            return static_cast<std::uint8_t>(v * 85);
        case 4:
            return static_cast<std::uint8_t>(v * 17);
        case 8:
            return static_cast<std::uint8_t>(v);
        default:
            return static_cast<std::uint8_t>((v * 255U + 32767U) / 65535U);
    }
}

struct DecodeCase {
    const char* name;
    int colorType;
    int depth;
    bool interlaced;
    int paletteSize;  // palette images only
    bool withTransparency;
};

PngSpec MakeSpec(const DecodeCase& c, int w, int h) {
    PngSpec s;
    s.width = w;
    s.height = h;
    s.depth = c.depth;
    s.colorType = c.colorType;
    s.interlaced = c.interlaced;
    const int ch = PngChannels(c.colorType);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < ch; ++k) {
                s.samples.push_back(SampleAt(x, y, k, c.depth, c.paletteSize));
            }
        }
    }
    if (c.colorType == 3) {
        for (int i = 0; i < c.paletteSize; ++i) {
            s.palette.push_back(static_cast<std::uint8_t>(i * 40 + 3));
            s.palette.push_back(static_cast<std::uint8_t>(255 - i * 30));
            s.palette.push_back(static_cast<std::uint8_t>(i * 7));
        }
        if (c.withTransparency) {
            for (int i = 0; i < c.paletteSize - 1; ++i) {  // the last entry stays opaque
                s.transparency.push_back(static_cast<std::uint8_t>(i * 60));
            }
        }
    } else if (c.withTransparency) {
        // The colour of pixel (0, 0) is the transparent one.
        for (int k = 0; k < ch; ++k) {
            s.transparency.push_back(static_cast<std::uint8_t>(s.samples[k] >> 8));
            s.transparency.push_back(static_cast<std::uint8_t>(s.samples[k]));
        }
    }
    return s;
}

Color32 Expected(const PngSpec& s, int x, int y) {
    const int ch = PngChannels(s.colorType);
    const std::size_t at = (static_cast<std::size_t>(y) * s.width + x) * ch;
    const auto v = [&](int k) { return s.samples[at + k]; };
    switch (s.colorType) {
        case 0: {
            const std::uint8_t g = To8(v(0), s.depth);
            const bool keyed = !s.transparency.empty() && v(0) == s.samples[0];
            return {g, g, g, static_cast<std::uint8_t>(keyed ? 0 : 255)};
        }
        case 2: {
            const bool keyed = !s.transparency.empty() && v(0) == s.samples[0] &&
                               v(1) == s.samples[1] && v(2) == s.samples[2];
            return {To8(v(0), s.depth), To8(v(1), s.depth), To8(v(2), s.depth),
                    static_cast<std::uint8_t>(keyed ? 0 : 255)};
        }
        case 3: {
            const std::size_t i = v(0);
            const std::uint8_t a = i < s.transparency.size() ? s.transparency[i] : 255;
            return {s.palette[i * 3], s.palette[i * 3 + 1], s.palette[i * 3 + 2], a};
        }
        case 4: {
            const std::uint8_t g = To8(v(0), s.depth);
            return {g, g, g, To8(v(1), s.depth)};
        }
        default:
            return {To8(v(0), s.depth), To8(v(1), s.depth), To8(v(2), s.depth), To8(v(3), s.depth)};
    }
}

TEST(PngFormatTest, DecodesEveryColourTypeAndDepthToRgbaWithRowZeroAtTheBottom) {
    const DecodeCase cases[] = {
        {"grey 1", 0, 1, false, 0, false},
        {"grey 2", 0, 2, false, 0, false},
        {"grey 4", 0, 4, false, 0, false},
        {"grey 8", 0, 8, false, 0, false},
        {"grey 16", 0, 16, false, 0, false},
        {"grey 8 keyed", 0, 8, false, 0, true},
        {"rgb 8", 2, 8, false, 0, false},
        {"rgb 16", 2, 16, false, 0, false},
        {"rgb 8 keyed", 2, 8, false, 0, true},
        {"palette 1", 3, 1, false, 2, false},
        {"palette 2 trns", 3, 2, false, 4, true},
        {"palette 4", 3, 4, false, 11, false},
        {"palette 8 trns", 3, 8, false, 200, true},
        {"grey+alpha 8", 4, 8, false, 0, false},
        {"grey+alpha 16", 4, 16, false, 0, false},
        {"rgba 8", 6, 8, false, 0, false},
        {"rgba 16", 6, 16, false, 0, false},
        {"rgba 8 interlaced", 6, 8, true, 0, false},
        {"palette 1 interlaced", 3, 1, true, 2, false},
        {"grey 16 interlaced", 0, 16, true, 0, false},
    };
    for (const DecodeCase& c : cases) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{9, 7}, std::pair{3, 12}}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            const PngSpec spec = MakeSpec(c, w, h);
            const PngImage image = PngFormat::Decode(WritePng(spec), "case.png");
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(w * h));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const Color32 want = Expected(spec, x, y);
                    // The file's first row is the top: it lands in the last row.
                    const Color32 got = image.pixels[static_cast<std::size_t>(h - 1 - y) * w + x];
                    const int tolerance = c.depth == 16 ? 1 : 0;
                    ASSERT_LE(std::abs(got.r - want.r), tolerance) << "x " << x << " y " << y;
                    ASSERT_LE(std::abs(got.g - want.g), tolerance) << "x " << x << " y " << y;
                    ASSERT_LE(std::abs(got.b - want.b), tolerance) << "x " << x << " y " << y;
                    ASSERT_LE(std::abs(got.a - want.a), tolerance) << "x " << x << " y " << y;
                }
            }
        }
    }
}

TEST(PngFormatTest, EncodeThenDecodeGivesThePixelsBackExactly) {
    const int w = 37;
    const int h = 21;
    std::vector<Color32> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels.emplace_back(SampleAt(x, y, 0, 8), SampleAt(x, y, 1, 8), SampleAt(x, y, 2, 8),
                                SampleAt(x, y, 3, 8));
        }
    }
    pixels[0] = Color32(255, 0, 0, 255);  // bottom-left
    const auto bytes = PngFormat::Encode(w, h, pixels);
    const PngHeader header = PngFormat::ReadHeader(bytes, "out.png");
    EXPECT_EQ(header.width, w);
    EXPECT_EQ(header.height, h);
    EXPECT_EQ(header.colorType, 6);
    EXPECT_EQ(header.bitDepth, 8);
    const PngImage back = PngFormat::Decode(bytes, "out.png");
    EXPECT_EQ(back.pixels, pixels);

    EXPECT_THROW(PngFormat::Encode(0, 1, {}), ArgumentError);
    EXPECT_THROW(PngFormat::Encode(2, 2, pixels), ArgumentError);
}

struct CorruptCase {
    const char* name;
    PngBytes bytes;
    const char* reason;  // a part of the message
};

PngBytes Flipped(PngBytes b, std::size_t at) {
    b.at(at) ^= 0x5A;
    return b;
}

TEST(PngFormatTest, CorruptFilesRaiseFormatErrorNamingTheSourceAndTheReason) {
    PngSpec spec = MakeSpec({"rgba", 6, 8, false, 0, false}, 16, 16);
    const PngBytes good = WritePng(spec);
    ASSERT_NO_THROW(PngFormat::Decode(good, "good.png"));
    const std::size_t idat = 33;  // the IDAT chunk's length field
    const auto idatLength = (std::size_t{good[idat + 2]} << 8) | good[idat + 3];

    auto withHeader = [&](int w, int h, int depth, int type, int interlace) {
        PngSpec s = spec;
        PngBytes b = WritePng(s);
        PngBytes ihdr;
        PutBig32(ihdr, static_cast<std::uint32_t>(w));
        PutBig32(ihdr, static_cast<std::uint32_t>(h));
        ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(type),
                                 0, 0, static_cast<std::uint8_t>(interlace)});
        PngBytes out(b.begin(), b.begin() + 8);
        PutChunk(out, "IHDR", ihdr);
        out.insert(out.end(), b.begin() + 33, b.end());
        return out;
    };
    auto truncated = [&](std::size_t n) { return PngBytes(good.begin(), good.begin() + n); };
    PngBytes noPalette = WritePng(MakeSpec({"p", 3, 8, false, 5, false}, 4, 4));
    {
        // Drop the PLTE chunk (3 * 5 bytes of data, 12 of framing) after the IHDR.
        noPalette.erase(noPalette.begin() + 33, noPalette.begin() + 33 + 12 + 15);
    }
    PngSpec fewRows = spec;
    fewRows.height = 8;
    PngBytes shortData = WritePng(fewRows);
    {
        // The same 8 rows, under a header that claims 16.
        PngBytes ihdr;
        PutBig32(ihdr, 16);
        PutBig32(ihdr, 16);
        ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
        PngBytes out(shortData.begin(), shortData.begin() + 8);
        PutChunk(out, "IHDR", ihdr);
        out.insert(out.end(), shortData.begin() + 33, shortData.end());
        shortData = out;
    }
    PngBytes noIdat(good.begin(), good.begin() + 33);
    PutChunk(noIdat, "IEND", {});

    const CorruptCase cases[] = {
        {"empty", {}, "not a PNG"},
        {"signature only", truncated(8), "IHDR"},
        {"bad signature", Flipped(good, 1), "not a PNG"},
        {"cut inside IHDR", truncated(28), "IHDR"},
        {"cut after IHDR", truncated(33), "corrupt"},
        {"cut inside IDAT", truncated(idat + 8 + idatLength / 2), "corrupt"},
        {"IHDR CRC", Flipped(good, 30), "corrupt"},
        {"IDAT CRC", Flipped(good, idat + 8 + idatLength + 1), "corrupt"},
        {"IDAT zlib data", Flipped(good, idat + 8 + idatLength / 2), "corrupt"},
        {"bit depth 3", withHeader(16, 16, 3, 6, 0), "bit depth"},
        {"colour type 5", withHeader(16, 16, 8, 5, 0), "colour type"},
        {"palette of 16 bits", withHeader(16, 16, 16, 3, 0), "colour type"},
        {"interlace 2", withHeader(16, 16, 8, 6, 2), "interlace"},
        {"zero width", withHeader(0, 16, 8, 6, 0), "size"},
        {"wider than allowed", withHeader(20000, 1, 8, 6, 0), "larger than allowed"},
        {"huge claim, small file", withHeader(16384, 4000, 8, 6, 0), "too short"},
        {"palette without PLTE", noPalette, "corrupt"},
        {"too few rows", shortData, "corrupt"},
        {"no IDAT", noIdat, "corrupt"},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)PngFormat::Decode(c.bytes, "UI/broken.png");
            ADD_FAILURE() << "decoded";
        } catch (const FormatError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("UI/broken.png: ", 0), 0U) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

TEST(PngFormatTest, TheLimitsAreTheCallers) {
    const PngBytes file = WritePng(MakeSpec({"rgba", 6, 8, false, 0, false}, 40, 30));
    PngLimits small;
    small.maxSide = 32;
    EXPECT_THROW(PngFormat::Decode(file, "a.png", small), FormatError);
    small.maxSide = 40;
    small.maxPixels = 1199;
    EXPECT_THROW(PngFormat::Decode(file, "a.png", small), FormatError);
    small.maxPixels = 1200;
    EXPECT_EQ(PngFormat::Decode(file, "a.png", small).pixels.size(), 1200U);
}

TEST(Texture2DTest, LoadImageReplacesTheContentAndABadFileLosesNothing) {
    auto texture = Texture2D::Create("t", 2, 1);
    texture->SetPixel(1, 0, Color32(1, 2, 3, 4));
    texture->Apply();
    const unsigned version = texture->Version();

    const PngBytes bad = Flipped(WritePng(MakeSpec({"rgb", 2, 8, false, 0, false}, 5, 3)), 40);
    EXPECT_THROW(texture->LoadImage(bad, "bad.png"), FormatError);
    EXPECT_EQ(texture->Width(), 2);
    EXPECT_EQ(texture->Height(), 1);
    EXPECT_EQ(texture->GetPixel32(1, 0), Color32(1, 2, 3, 4));
    EXPECT_EQ(texture->Version(), version);

    const PngSpec spec = MakeSpec({"rgb", 2, 8, false, 0, false}, 5, 3);
    texture->LoadImage(WritePng(spec), "good.png");
    EXPECT_EQ(texture->Width(), 5);
    EXPECT_EQ(texture->Height(), 3);
    EXPECT_GT(texture->Version(), version);
    EXPECT_EQ(texture->GetPixel32(0, 2), Expected(spec, 0, 0));  // the file's top-left
    EXPECT_EQ(texture->GetPixel32(4, 0), Expected(spec, 4, 2));  // the file's bottom-right

    auto copy = Texture2D::Create("copy", 0, 0);
    copy->LoadImage(texture->EncodeToPNG());
    EXPECT_EQ(copy->GetPixels32(), texture->GetPixels32());
    EXPECT_THROW(Texture2D::Create("empty", 0, 0)->EncodeToPNG(), InvalidOperationError);
}

TEST(SpriteTest, APngBecomesASpriteWithItsPixelsAndTheSidecarsFacts) {
    const PngSpec spec = MakeSpec({"rgba", 6, 8, false, 0, false}, 40, 20);
    const PngBytes file = WritePng(spec);
    auto plain = Sprite::FromPng("plain", file, "UI/plain.png");
    ASSERT_NE(plain->Texture(), nullptr);
    EXPECT_EQ(plain->Width(), 40);
    EXPECT_EQ(plain->Height(), 20);
    EXPECT_EQ(plain->Pivot(), Vector2(0.5f, 0.5f));
    EXPECT_EQ(plain->PixelsPerUnit(), 100.0f);
    EXPECT_FALSE(plain->HasBorder());
    EXPECT_EQ(plain->OuterUV(), Vector4(0, 0, 1, 1));
    EXPECT_EQ(plain->Texture()->GetPixel32(0, 19), Expected(spec, 0, 0));

    const std::string sidecar =
        R"({"border": [4, 2, 6, 3], "pivot": [0, 1], "pixelsPerUnit": 50,
            "rect": [10, 0, 20, 10], "filterMode": "Point", "wrapMode": "Repeat"})";
    auto sliced = Sprite::FromPng("sliced", file, "UI/sliced.png", &sidecar);
    EXPECT_EQ(sliced->GetRect(), Rect(10, 0, 20, 10));
    EXPECT_EQ(sliced->Border(), Vector4(4, 2, 6, 3));
    EXPECT_EQ(sliced->Pivot(), Vector2(0, 1));
    EXPECT_EQ(sliced->PixelsPerUnit(), 50.0f);
    EXPECT_EQ(sliced->Texture()->GetFilterMode(), FilterMode::Point);
    EXPECT_EQ(sliced->Texture()->WrapMode(), TextureWrapMode::Repeat);
    EXPECT_EQ(sliced->OuterUV(), Vector4(0.25f, 0.0f, 0.75f, 0.5f));
    EXPECT_EQ(sliced->InnerUV(), Vector4(14.0f / 40, 2.0f / 20, 24.0f / 40, 7.0f / 20));

    const char* badSidecars[] = {
        "[]",
        R"({"border": [1, 2, 3]})",
        R"({"border": [30, 0, 30, 0]})",  // wider than the image
        R"({"rect": [30, 0, 20, 10]})",   // outside the image
        R"({"pixelsPerUnit": 0})",
        R"({"filterMode": "Trilinear"})",
        R"({"pivot": [0, "1"]})",
        R"({"pivots": [0, 1]})",
        "not json",
    };
    for (const char* text : badSidecars) {
        SCOPED_TRACE(text);
        const std::string side = text;
        EXPECT_THROW(Sprite::FromPng("bad", file, "UI/bad.png", &side), FormatError);
    }
    EXPECT_THROW(Sprite::FromPng("bad", Flipped(file, 3), "UI/bad.png"), FormatError);
}

}  // namespace
}  // namespace engine::test
