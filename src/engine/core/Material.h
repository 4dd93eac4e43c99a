// Material: how a graphic or renderer is drawn — a shader name and named properties
// (integers, floats, vectors, colours, textures with their offset and scale). The
// software renderer reads "_MainTex" and "_Color"; UI components (masks, effects, rich
// text) keep their own settings in further properties, which the Lua side may read and
// write by name.
//
// Materials are shared (std::shared_ptr) and copied with the copy constructor when a
// component needs one of its own. Reading a property that was never set answers the
// type's zero value (white for "_Color"). Frame thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include "engine/core/Asset.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"

namespace engine {

class Texture2D;

class Material : public Asset {
public:
    explicit Material(std::string shaderName = "UI/Default");
    // A copy with the same shader and properties, under the same name.
    Material(const Material& other);
    static std::shared_ptr<Material> Create(std::string shaderName = "UI/Default");

    const std::string& ShaderName() const { return m_shaderName; }
    void SetShaderName(std::string name) { m_shaderName = std::move(name); }
    int RenderQueue() const { return m_renderQueue; }
    void SetRenderQueue(int queue) { m_renderQueue = queue; }

    bool HasProperty(const std::string& name) const { return m_properties.count(name) != 0; }

    void SetInt(const std::string& name, int value) {
        m_properties[name] = value;
        ++m_version;
    }
    int GetInt(const std::string& name) const;
    void SetFloat(const std::string& name, float value) {
        m_properties[name] = value;
        ++m_version;
    }
    float GetFloat(const std::string& name) const;
    void SetVector(const std::string& name, Vector4 value) {
        m_properties[name] = value;
        ++m_version;
    }
    Vector4 GetVector(const std::string& name) const;
    void SetColor(const std::string& name, const Color& value) {
        m_properties[name] = value;
        ++m_version;
    }
    Color GetColor(const std::string& name) const;
    void SetTexture(const std::string& name, std::shared_ptr<Texture2D> texture);
    std::shared_ptr<Texture2D> GetTexture(const std::string& name) const;
    void SetTextureOffset(const std::string& name, Vector2 offset);
    Vector2 GetTextureOffset(const std::string& name) const;
    void SetTextureScale(const std::string& name, Vector2 scale);
    Vector2 GetTextureScale(const std::string& name) const;

    // "_MainTex" and "_Color".
    std::shared_ptr<Texture2D> MainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture2D> t) { SetTexture("_MainTex", std::move(t)); }
    Color GetMainColor() const { return GetColor("_Color"); }
    void SetMainColor(const Color& c) { SetColor("_Color", c); }

    // Bumped on every change, for caches.
    unsigned Version() const { return m_version; }

private:
    struct TextureSlot {
        std::shared_ptr<Texture2D> texture;
        Vector2 offset;
        Vector2 scale{1.0f, 1.0f};
    };
    using Value = std::variant<int, float, Vector4, Color, TextureSlot>;
    template <typename T>
    const T* Find(const std::string& name) const;
    TextureSlot& Slot(const std::string& name);

    std::string m_shaderName;
    int m_renderQueue = 3000;
    std::map<std::string, Value> m_properties;
    unsigned m_version = 0;
};

}  // namespace engine
