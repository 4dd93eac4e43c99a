#include "engine/core/Texture2D.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/core/JpegFormat.h"
#include "engine/core/PngFormat.h"

namespace engine {

namespace {

void CheckSize(int width, int height) {
    if (width < 0 || height < 0 || width > Texture2D::MAX_SIZE || height > Texture2D::MAX_SIZE) {
        throw ArgumentError("a texture's size must be 0 to " + std::to_string(Texture2D::MAX_SIZE) +
                            " on each side, not " + std::to_string(width) + " x " +
                            std::to_string(height));
    }
}

int Wrap(int v, int size, TextureWrapMode mode) {
    if (mode == TextureWrapMode::Repeat) {
        const int m = v % size;
        return m < 0 ? m + size : m;
    }
    return std::clamp(v, 0, size - 1);
}

}  // namespace

Texture2D::Texture2D(std::string name, int width, int height) : Asset(std::move(name)) {
    Reinitialize(width, height);
}

std::shared_ptr<Texture2D> Texture2D::Create(std::string name, int width, int height) {
    return std::make_shared<Texture2D>(std::move(name), width, height);
}

const std::shared_ptr<Texture2D>& Texture2D::WhiteTexture() {
    static const std::shared_ptr<Texture2D> white = [] {
        auto texture = Create("White", 4, 4);
        std::vector<Color32> pixels(16, Color32(255, 255, 255, 255));
        texture->SetPixels32(pixels);
        texture->Apply();
        return texture;
    }();
    return white;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (m_width == 0 || m_height == 0) {
        return Color32(0, 0, 0, 0);
    }
    x = Wrap(x, m_width, m_wrapMode);
    y = Wrap(y, m_height, m_wrapMode);
    return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                    static_cast<std::size_t>(x)];
}

void Texture2D::SetPixel(int x, int y, Color32 color) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
             static_cast<std::size_t>(x)] = color;
}

void Texture2D::SetPixels32(std::span<const Color32> pixels) {
    if (pixels.size() != m_pixels.size()) {
        throw ArgumentError("SetPixels32: " + std::to_string(pixels.size()) +
                            " pixels given for a texture of " + std::to_string(m_pixels.size()));
    }
    std::copy(pixels.begin(), pixels.end(), m_pixels.begin());
}

void Texture2D::Reinitialize(int width, int height) {
    CheckSize(width, height);
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                    Color32(0, 0, 0, 0));
    ++m_version;
}

void Texture2D::LoadImage(std::span<const std::uint8_t> bytes, std::string_view source) {
    PngImage image;
    if (JpegFormat::LooksLikeJpeg(bytes)) {
        JpegLimits limits;
        limits.maxSide = MAX_SIZE;
        image = JpegFormat::Decode(bytes, source, limits);
    } else {
        PngLimits limits;
        limits.maxSide = MAX_SIZE;
        image = PngFormat::Decode(bytes, source, limits);
    }
    m_width = image.width;
    m_height = image.height;
    m_pixels = std::move(image.pixels);
    Apply();
}

std::vector<std::uint8_t> Texture2D::EncodeToPNG() const {
    if (m_width == 0 || m_height == 0) {
        throw InvalidOperationError("EncodeToPNG: the texture '" + Name() + "' has no pixels");
    }
    return PngFormat::Encode(m_width, m_height, m_pixels);
}

std::vector<std::uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (m_width == 0 || m_height == 0) {
        throw InvalidOperationError("EncodeToJPG: the texture '" + Name() + "' has no pixels");
    }
    return JpegFormat::Encode(m_width, m_height, m_pixels, quality);
}

void Texture2D::ReleaseData() {
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_width = 0;
    m_height = 0;
    ++m_version;
}

}  // namespace engine
