// Texture2D: an image in memory, RGBA with 8 bits a channel, row 0 at the bottom (as UI
// coordinates grow upwards), for sprites, raw images, font atlases and downloaded
// images. Pixels change through SetPixel(s) and take effect for drawing with Apply,
// which bumps the version renderers cache by. LoadImage reads PNG and JPEG files
// (engine/core/PngFormat.h, JpegFormat.h), EncodeToPNG and EncodeToJPG write them.
//
// Textures are shared assets (std::shared_ptr); frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Color.h"

namespace engine {

enum class FilterMode { Point = 0, Bilinear = 1 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1 };

class Texture2D : public Asset {
public:
    // The largest width or height a texture may have.
    static constexpr int MAX_SIZE = 16384;

    // A texture of `width` x `height` pixels (0 to MAX_SIZE; ArgumentError otherwise),
    // transparent black.
    Texture2D(std::string name, int width, int height);
    static std::shared_ptr<Texture2D> Create(std::string name, int width, int height);
    // A shared 4x4 opaque white texture: what a graphic without a texture of its own draws
    // with.
    static const std::shared_ptr<Texture2D>& WhiteTexture();

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    FilterMode GetFilterMode() const { return m_filterMode; }
    void SetFilterMode(FilterMode mode) { m_filterMode = mode; }
    TextureWrapMode WrapMode() const { return m_wrapMode; }
    void SetWrapMode(TextureWrapMode mode) { m_wrapMode = mode; }

    // The pixel at (x, y); coordinates outside the texture are clamped (or wrapped, with
    // Repeat). A texture of no pixels answers transparent black.
    Color32 GetPixel32(int x, int y) const;
    Color GetPixel(int x, int y) const { return GetPixel32(x, y).ToColor(); }
    // Sets one pixel; coordinates outside the texture are ignored.
    void SetPixel(int x, int y, Color32 color);
    void SetPixel(int x, int y, const Color& color) { SetPixel(x, y, Color32(color)); }
    // Rows bottom to top, each left to right.
    const std::vector<Color32>& GetPixels32() const { return m_pixels; }
    // ArgumentError unless exactly Width() x Height() pixels are given.
    void SetPixels32(std::span<const Color32> pixels);
    // Changes the size; the content becomes transparent black.
    void Reinitialize(int width, int height);
    // Replaces size and content with the PNG or JPEG image in `bytes` (told apart by their
    // first bytes) and applies it. Raises FormatError (naming `source` and the reason) for
    // anything that is not a complete, valid PNG or JPEG within Texture2D's size limit; the
    // texture is then left as it was.
    void LoadImage(std::span<const std::uint8_t> bytes, std::string_view source = "image");
    // The content as a PNG file. InvalidOperationError for a texture of no pixels.
    std::vector<std::uint8_t> EncodeToPNG() const;
    // The content as a JPEG file of `quality` 1 to 100 (alpha dropped). InvalidOperationError
    // for a texture of no pixels, ArgumentError for a quality out of range.
    std::vector<std::uint8_t> EncodeToJPG(int quality = 75) const;
    // Makes the changes since the last Apply count for drawing.
    void Apply() { ++m_version; }
    unsigned Version() const { return m_version; }

protected:
    void ReleaseData() override;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Color32> m_pixels;
    FilterMode m_filterMode = FilterMode::Bilinear;
    TextureWrapMode m_wrapMode = TextureWrapMode::Clamp;
    unsigned m_version = 1;
};

}  // namespace engine
