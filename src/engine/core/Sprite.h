// Sprite: a rectangle of a texture drawn as one image, with its pivot, its scale
// (pixels per world unit) and a border that 9-slicing keeps unscaled.
//
// Images, sprite renderers and the UI's native sizes read it: `GetRect()` is the part of
// the texture in pixels (x, y from the texture's lower-left corner), `Border()` the
// border in pixels inside that rectangle (left, bottom, right, top), `Pivot()` the pivot
// as fractions of the rectangle (0.5, 0.5 is its centre), `OuterUV()` and `InnerUV()` the
// rectangle and the part inside the border as texture coordinates (xMin, yMin, xMax,
// yMax).
//
// Sprites come from ".png" files of the built-in resources or of asset bundles:
// `FromPng` checks the PNG header first (FormatError naming the source and the reason
// for data that is not a PNG), then decodes the whole image into the sprite's own
// texture (engine/core/PngFormat.h). An optional JSON sidecar (the file's name +
// ".json", for example "UI/bar.png.json") sets the sprite's facts:
//
//   {"border": [left, bottom, right, top], "pivot": [x, y], "pixelsPerUnit": 100,
//    "rect": [x, y, width, height], "filterMode": "Bilinear" | "Point",
//    "wrapMode": "Clamp" | "Repeat"}
//
// every member optional; a malformed sidecar raises FormatError too.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Asset.h"
#include "engine/core/Rect.h"
#include "engine/core/Vector.h"

namespace engine {

class Texture2D;

class Sprite : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Sprite;
    static constexpr float PIXELS_PER_UNIT = 100.0f;

    // A sprite of `rect` (pixels) in `texture`. ArgumentError when the texture is null,
    // the rectangle does not lie inside it, the border does not fit inside the rectangle
    // or pixels per unit is not above 0.
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, const engine::Rect& rect,
           Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = PIXELS_PER_UNIT,
           Vector4 border = {});
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture2D> texture,
                                          const engine::Rect& rect, Vector2 pivot = {0.5f, 0.5f},
                                          float pixelsPerUnit = PIXELS_PER_UNIT,
                                          Vector4 border = {});
    // A sprite of the whole texture.
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture2D> texture);
    // Decodes a PNG file (see the file comment); `sidecar` is the sidecar's text or null.
    static std::shared_ptr<Sprite> FromPng(std::string name, std::span<const std::uint8_t> bytes,
                                           std::string_view source,
                                           const std::string* sidecar = nullptr);

    // The texture; null once the sprite is unloaded.
    const std::shared_ptr<Texture2D>& Texture() const { return m_texture; }
    const engine::Rect& GetRect() const { return m_rect; }
    // Left, bottom, right, top, in pixels.
    Vector4 Border() const { return m_border; }
    bool HasBorder() const;
    // Fractions of the rectangle.
    Vector2 Pivot() const { return m_pivot; }
    float PixelsPerUnit() const { return m_pixelsPerUnit; }

    // Width and height of the rectangle in whole pixels.
    int Width() const;
    int Height() const;
    Vector2 Size() const { return m_rect.Size(); }
    // Texture coordinates (xMin, yMin, xMax, yMax) of the rectangle and of its inside.
    Vector4 OuterUV() const;
    Vector4 InnerUV() const;

protected:
    void ReleaseData() override;

private:
    std::shared_ptr<Texture2D> m_texture;
    engine::Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit;
    Vector4 m_border;
};

}  // namespace engine
