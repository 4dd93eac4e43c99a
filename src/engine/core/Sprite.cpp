#include "engine/core/Sprite.h"

#include <array>
#include <cstring>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"

namespace engine {

Sprite::Sprite(std::string name, int width, int height)
    : Asset(std::move(name)), m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0) {}

std::shared_ptr<Sprite> Sprite::Create(std::string name, int width, int height) {
    return std::make_shared<Sprite>(std::move(name), width, height);
}

std::shared_ptr<Sprite> Sprite::FromPng(std::string name, std::span<const std::uint8_t> head,
                                        std::string_view source) {
    static constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};
    auto fail = [&](const char* reason) {
        return FormatError(std::string(source) + ": " + reason);
    };
    if (head.size() < HEADER_BYTES || std::memcmp(head.data(), SIGNATURE.data(), 8) != 0) {
        throw fail("not a PNG file");
    }
    if (DecodeBigEndian32(head.data() + 8) != 13 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) {
        throw fail("the PNG file does not start with an IHDR chunk");
    }
    const std::uint32_t width = DecodeBigEndian32(head.data() + 16);
    const std::uint32_t height = DecodeBigEndian32(head.data() + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFU || height > 0x7FFFFFFFU) {
        throw fail("invalid PNG image size");
    }
    return Create(std::move(name), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace engine
