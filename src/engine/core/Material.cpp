#include "engine/core/Material.h"

#include "engine/core/Texture2D.h"

namespace engine {

Material::Material(std::string shaderName)
    : Asset(shaderName), m_shaderName(std::move(shaderName)) {}

Material::Material(const Material& other)
    : Asset(other.Name()),
      m_shaderName(other.m_shaderName),
      m_renderQueue(other.m_renderQueue),
      m_properties(other.m_properties) {}

std::shared_ptr<Material> Material::Create(std::string shaderName) {
    return std::make_shared<Material>(std::move(shaderName));
}

template <typename T>
const T* Material::Find(const std::string& name) const {
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : std::get_if<T>(&it->second);
}

Material::TextureSlot& Material::Slot(const std::string& name) {
    Value& value = m_properties[name];
    if (!std::holds_alternative<TextureSlot>(value)) {
        value = TextureSlot{};
    }
    ++m_version;
    return std::get<TextureSlot>(value);
}

int Material::GetInt(const std::string& name) const {
    if (const int* v = Find<int>(name)) {
        return *v;
    }
    const float* f = Find<float>(name);
    return f != nullptr ? static_cast<int>(*f) : 0;
}

float Material::GetFloat(const std::string& name) const {
    if (const float* v = Find<float>(name)) {
        return *v;
    }
    const int* i = Find<int>(name);
    return i != nullptr ? static_cast<float>(*i) : 0.0f;
}

Vector4 Material::GetVector(const std::string& name) const {
    if (const Vector4* v = Find<Vector4>(name)) {
        return *v;
    }
    const Color* c = Find<Color>(name);
    return c != nullptr ? Vector4{c->r, c->g, c->b, c->a} : Vector4{};
}

Color Material::GetColor(const std::string& name) const {
    if (const Color* c = Find<Color>(name)) {
        return *c;
    }
    if (const Vector4* v = Find<Vector4>(name)) {
        return {v->x, v->y, v->z, v->w};
    }
    return name == "_Color" ? Color::White() : Color::Clear();
}

void Material::SetTexture(const std::string& name, std::shared_ptr<Texture2D> texture) {
    Slot(name).texture = std::move(texture);
}

std::shared_ptr<Texture2D> Material::GetTexture(const std::string& name) const {
    const TextureSlot* slot = Find<TextureSlot>(name);
    return slot != nullptr ? slot->texture : nullptr;
}

void Material::SetTextureOffset(const std::string& name, Vector2 offset) {
    Slot(name).offset = offset;
}

Vector2 Material::GetTextureOffset(const std::string& name) const {
    const TextureSlot* slot = Find<TextureSlot>(name);
    return slot != nullptr ? slot->offset : Vector2{};
}

void Material::SetTextureScale(const std::string& name, Vector2 scale) {
    Slot(name).scale = scale;
}

Vector2 Material::GetTextureScale(const std::string& name) const {
    const TextureSlot* slot = Find<TextureSlot>(name);
    return slot != nullptr ? slot->scale : Vector2{1.0f, 1.0f};
}

}  // namespace engine
