// Sprite: an image's facts — name and size in pixels. The engine draws nothing, so a
// sprite holds no pixels; UI code uses its size (native sizes, layout).
//
// Sprites come from ".png" files of the built-in resources or of asset bundles:
// `FromPng` reads the width and height of the PNG header's IHDR chunk and raises
// FormatError (naming the source and the reason) for data that is not a PNG.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Asset.h"
#include "engine/core/Vector.h"

namespace engine {

class Sprite : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Sprite;
    // Bytes of a PNG file that `FromPng` reads: signature and IHDR chunk up to the height.
    static constexpr std::size_t HEADER_BYTES = 24;
    static constexpr float PIXELS_PER_UNIT = 100.0f;

    Sprite(std::string name, int width, int height);
    static std::shared_ptr<Sprite> Create(std::string name, int width, int height);
    // `head` is at least the first HEADER_BYTES of the file.
    static std::shared_ptr<Sprite> FromPng(std::string name, std::span<const std::uint8_t> head,
                                           std::string_view source);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Width and height in pixels.
    Vector2 Size() const { return {static_cast<float>(m_width), static_cast<float>(m_height)}; }
    float PixelsPerUnit() const { return PIXELS_PER_UNIT; }

private:
    int m_width;
    int m_height;
};

}  // namespace engine
