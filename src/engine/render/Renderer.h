// Renderer: the base of components that draw something in the scene outside the UI
// (sprite renderers), through the cameras whose culling mask holds the object's layer.
//
// A renderer gives its mesh in the object's local coordinates (PopulateMesh) and the
// texture its uv0 samples (MainTexture); the frame renderer draws it with its cameras'
// camera canvases and world canvases, all sorted by sorting layer, then sorting order,
// then distance from the camera (farther first). `AllRenderers()` lists the enabled
// renderers, in the order they were enabled.
//
// Materials: a renderer has slots of materials; slot 0 is the one drawn. The materials in
// the slots are shared with whoever else uses them; `Materials()` gives the renderer
// copies of its own (made once per slot, replacing the shared one there), so that changing
// them, such as scrolling a texture, changes this renderer alone. The drawn material's
// "_MainTex" offset and scale move and scale the mesh's uv0.
//
// Visibility: once per frame (after the frame's updates) every enabled renderer is tested
// against the view of every enabled camera whose culling mask holds its object's layer.
// A renderer that comes into some camera's view calls OnBecameVisible of the
// VisibilityReceiver components of its object; one that leaves every view, or is disabled
// or destroyed while seen, calls OnBecameInvisible. A renderer with nothing to draw is
// seen by no camera.
//
// Frame thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Bounds.h"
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
    // The material of slot 0, or null (drawn with the default: white, "_Color" white).
    const std::shared_ptr<Material>& GetMaterial() const;
    // Sets slot 0 (adding it when there are no slots).
    void SetMaterial(std::shared_ptr<Material> material);
    // The materials of every slot, as they are (shared, or this renderer's own copies).
    const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return m_materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    // This renderer's own copies of its materials (see above); an empty slot stays null.
    const std::vector<std::shared_ptr<Material>>& Materials();
    int MaterialCount() const { return static_cast<int>(m_materials.size()); }

    // Fills `mesh` (cleared first) with what to draw, in local coordinates.
    virtual void PopulateMesh(UIMesh& mesh) const = 0;
    // The texture uv0 samples: the material's main texture, or white.
    virtual std::shared_ptr<Texture2D> MainTexture() const;
    // The box around the mesh, in local coordinates; none when there is nothing to draw.
    virtual std::optional<Bounds> LocalBounds() const;

    // Whether some camera saw the renderer at the last visibility test.
    bool IsVisible() const { return m_visible; }
    // Runs the visibility test of every enabled renderer now (the engine does it once
    // per frame).
    static void UpdateVisibility();

    static std::vector<Renderer*> AllRenderers();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void SetVisible(bool visible);

    int m_sortingOrder = 0;
    std::string m_sortingLayerName = "Default";
    std::vector<std::shared_ptr<Material>> m_materials;
    std::vector<bool> m_ownCopies;  // per slot: this renderer's own copy
    bool m_visible = false;
};

// A component that hears when a renderer of its object comes into a camera's view and
// when it leaves the last one. Components derive from it next to Behaviour; the notices
// reach every receiver on the renderer's object, enabled or not.
class VisibilityReceiver {
public:
    virtual ~VisibilityReceiver() = default;
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}

protected:
    VisibilityReceiver() = default;
    VisibilityReceiver(const VisibilityReceiver&) = default;
    VisibilityReceiver& operator=(const VisibilityReceiver&) = default;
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
