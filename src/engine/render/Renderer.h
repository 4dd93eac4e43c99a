// Renderer: the base of components that draw something in the scene outside the UI
// (sprite renderers), through the cameras whose culling mask holds the object's layer.
//
// A renderer gives its mesh in the object's local coordinates (PopulateMesh) and the
// texture its uv0 samples (MainTexture); the frame renderer draws it with its cameras'
// camera canvases and world canvases, all sorted by sorting layer, then sorting order,
// then distance from the camera (farther first). `AllRenderers()` lists the enabled
// renderers, in the order they were enabled.
//
// Frame thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Material;
class Sprite;
class Texture2D;

class Renderer : public Behaviour {
public:
    int SortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }
    const std::string& SortingLayerName() const { return m_sortingLayerName; }
    void SetSortingLayerName(std::string name) { m_sortingLayerName = std::move(name); }
    // The material; null draws with the default (its "_Color" tints the mesh).
    const std::shared_ptr<Material>& GetMaterial() const { return m_material; }
    void SetMaterial(std::shared_ptr<Material> material) { m_material = std::move(material); }

    // Fills `mesh` (cleared first) with what to draw, in local coordinates.
    virtual void PopulateMesh(UIMesh& mesh) const = 0;
    // The texture uv0 samples: the material's main texture, or white.
    virtual std::shared_ptr<Texture2D> MainTexture() const;

    static std::vector<Renderer*> AllRenderers();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    int m_sortingOrder = 0;
    std::string m_sortingLayerName = "Default";
    std::shared_ptr<Material> m_material;
};

// SpriteRenderer: draws a sprite in the scene, Size / PixelsPerUnit world units large,
// placed by the sprite's pivot at the object's origin, tinted by its colour.
class SpriteRenderer : public Renderer {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return m_sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { m_sprite = std::move(sprite); }
    const Color& GetColor() const { return m_color; }
    void SetColor(const Color& color) { m_color = color; }
    bool FlipX() const { return m_flipX; }
    void SetFlipX(bool flip) { m_flipX = flip; }
    bool FlipY() const { return m_flipY; }
    void SetFlipY(bool flip) { m_flipY = flip; }

    void PopulateMesh(UIMesh& mesh) const override;
    std::shared_ptr<Texture2D> MainTexture() const override;

private:
    std::shared_ptr<Sprite> m_sprite;
    Color m_color = Color::White();
    bool m_flipX = false;
    bool m_flipY = false;
};

}  // namespace engine
