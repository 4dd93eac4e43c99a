#include "engine/core/Sprite.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

#include "engine/core/Errors.h"
#include "engine/core/PngFormat.h"
#include "engine/core/Texture2D.h"

namespace engine {

namespace {

[[noreturn]] void Fail(std::string_view source, const std::string& reason) {
    throw FormatError(std::string(source) + ": " + reason);
}

struct SpriteFacts {
    std::optional<engine::Rect> rect;
    Vector4 border;
    Vector2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = Sprite::PIXELS_PER_UNIT;
    FilterMode filter = FilterMode::Bilinear;
    TextureWrapMode wrap = TextureWrapMode::Clamp;
};

std::vector<float> Numbers(const nlohmann::json& value, std::size_t count, const char* key,
                           std::string_view source) {
    if (!value.is_array() || value.size() != count) {
        Fail(source, std::string("sidecar member \"") + key + "\" must be an array of " +
                         std::to_string(count) + " numbers");
    }
    std::vector<float> out;
    for (const auto& v : value) {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e7) {
            Fail(source, std::string("sidecar member \"") + key + "\" must hold finite numbers");
        }
        out.push_back(v.get<float>());
    }
    return out;
}

SpriteFacts ReadSidecar(const std::string& text, std::string_view source) {
    SpriteFacts facts;
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Fail(source, "the sidecar is not a JSON object");
    }
    for (const auto& [key, value] : doc.items()) {
        if (key == "border") {
            auto n = Numbers(value, 4, "border", source);
            facts.border = {n[0], n[1], n[2], n[3]};
        } else if (key == "pivot") {
            auto n = Numbers(value, 2, "pivot", source);
            facts.pivot = {n[0], n[1]};
        } else if (key == "rect") {
            auto n = Numbers(value, 4, "rect", source);
            facts.rect = engine::Rect(n[0], n[1], n[2], n[3]);
        } else if (key == "pixelsPerUnit") {
            if (!value.is_number() || !(value.get<double>() > 0.0) || value.get<double>() > 1e6) {
                Fail(source, "sidecar member \"pixelsPerUnit\" must be a number above 0");
            }
            facts.pixelsPerUnit = value.get<float>();
        } else if (key == "filterMode") {
            if (value == "Bilinear") {
                facts.filter = FilterMode::Bilinear;
            } else if (value == "Point") {
                facts.filter = FilterMode::Point;
            } else {
                Fail(source, "sidecar member \"filterMode\" must be \"Bilinear\" or \"Point\"");
            }
        } else if (key == "wrapMode") {
            if (value == "Clamp") {
                facts.wrap = TextureWrapMode::Clamp;
            } else if (value == "Repeat") {
                facts.wrap = TextureWrapMode::Repeat;
            } else {
                Fail(source, "sidecar member \"wrapMode\" must be \"Clamp\" or \"Repeat\"");
            }
        } else {
            Fail(source, "unknown sidecar member \"" + key + "\"");
        }
    }
    return facts;
}

}  // namespace

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, const engine::Rect& rect,
               Vector2 pivot, float pixelsPerUnit, Vector4 border)
    : Asset(std::move(name)),
      m_texture(std::move(texture)),
      m_rect(rect),
      m_pivot(pivot),
      m_pixelsPerUnit(pixelsPerUnit),
      m_border(border) {
    if (!m_texture) {
        throw ArgumentNullError("texture");
    }
    const auto w = static_cast<float>(m_texture->Width());
    const auto h = static_cast<float>(m_texture->Height());
    if (!(rect.x >= 0.0f) || !(rect.y >= 0.0f) || !(rect.width >= 0.0f) || !(rect.height >= 0.0f) ||
        rect.XMax() > w || rect.YMax() > h) {
        throw ArgumentError("the sprite '" + Name() + "' must lie inside its texture of " +
                            std::to_string(m_texture->Width()) + " x " +
                            std::to_string(m_texture->Height()) + " pixels");
    }
    if (!(border.x >= 0.0f) || !(border.y >= 0.0f) || !(border.z >= 0.0f) || !(border.w >= 0.0f) ||
        border.x + border.z > rect.width || border.y + border.w > rect.height) {
        throw ArgumentError("the border of the sprite '" + Name() +
                            "' must be 0 or more on each side and fit inside its rectangle");
    }
    if (!(pixelsPerUnit > 0.0f) || !std::isfinite(pixelsPerUnit)) {
        throw ArgumentError("the sprite '" + Name() + "' needs pixels per unit above 0");
    }
    if (!std::isfinite(pivot.x) || !std::isfinite(pivot.y)) {
        throw ArgumentError("the pivot of the sprite '" + Name() + "' must be finite");
    }
}

std::shared_ptr<Sprite> Sprite::Create(std::string name, std::shared_ptr<Texture2D> texture,
                                       const engine::Rect& rect, Vector2 pivot, float pixelsPerUnit,
                                       Vector4 border) {
    return std::make_shared<Sprite>(std::move(name), std::move(texture), rect, pivot, pixelsPerUnit,
                                    border);
}

std::shared_ptr<Sprite> Sprite::Create(std::string name, std::shared_ptr<Texture2D> texture) {
    if (!texture) {
        throw ArgumentNullError("texture");
    }
    const engine::Rect whole(0.0f, 0.0f, static_cast<float>(texture->Width()),
                             static_cast<float>(texture->Height()));
    return Create(std::move(name), std::move(texture), whole);
}

std::shared_ptr<Sprite> Sprite::FromPng(std::string name, std::span<const std::uint8_t> bytes,
                                        std::string_view source, const std::string* sidecar) {
    const SpriteFacts facts = sidecar != nullptr ? ReadSidecar(*sidecar, source) : SpriteFacts{};
    auto texture = std::make_shared<Texture2D>(name, 0, 0);
    texture->LoadImage(bytes, source);
    texture->SetFilterMode(facts.filter);
    texture->SetWrapMode(facts.wrap);
    const engine::Rect whole(0.0f, 0.0f, static_cast<float>(texture->Width()),
                             static_cast<float>(texture->Height()));
    try {
        return Create(std::move(name), std::move(texture), facts.rect.value_or(whole), facts.pivot,
                      facts.pixelsPerUnit, facts.border);
    } catch (const ArgumentError& e) {
        Fail(source, std::string("the sidecar does not fit the image: ") + e.what());
    }
}

bool Sprite::HasBorder() const {
    return m_border.x > 0.0f || m_border.y > 0.0f || m_border.z > 0.0f || m_border.w > 0.0f;
}

int Sprite::Width() const {
    return static_cast<int>(std::lround(m_rect.width));
}

int Sprite::Height() const {
    return static_cast<int>(std::lround(m_rect.height));
}

Vector4 Sprite::OuterUV() const {
    if (!m_texture || m_texture->Width() == 0 || m_texture->Height() == 0) {
        return {0.0f, 0.0f, 1.0f, 1.0f};
    }
    const auto w = static_cast<float>(m_texture->Width());
    const auto h = static_cast<float>(m_texture->Height());
    return {m_rect.XMin() / w, m_rect.YMin() / h, m_rect.XMax() / w, m_rect.YMax() / h};
}

Vector4 Sprite::InnerUV() const {
    if (!m_texture || m_texture->Width() == 0 || m_texture->Height() == 0) {
        return {0.0f, 0.0f, 1.0f, 1.0f};
    }
    const auto w = static_cast<float>(m_texture->Width());
    const auto h = static_cast<float>(m_texture->Height());
    return {(m_rect.XMin() + m_border.x) / w, (m_rect.YMin() + m_border.y) / h,
            (m_rect.XMax() - m_border.z) / w, (m_rect.YMax() - m_border.w) / h};
}

void Sprite::ReleaseData() {
    m_texture.reset();
}

}  // namespace engine
