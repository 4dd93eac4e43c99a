// Graphic: a UI element that draws a mesh — the base of images, raw images and text
// labels — and MaskableGraphic, a graphic that masks can clip and stencil.
//
// A graphic builds its mesh in OnPopulateMesh (rectangle-local coordinates); the mesh
// effects on its object (IMeshModifier components, in component order) then rewrite it,
// and the graphic keeps the result for drawing and hit tests. Nothing is rebuilt until
// something changes: setters mark the vertices, the material or the layout dirty, and the
// graphic registers once with the canvas update, which rebuilds it before the frame is
// drawn. A changed rectangle makes the vertices (and the layout) dirty.
//
// The material is the graphic's own when one was set, otherwise the shared default;
// IMaterialModifier components may replace it for drawing (masks do). MainTexture is what
// the mesh's uv0 samples: the material's "_MainTex", or white.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/ui/CanvasUpdateRegistry.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Camera;
class Canvas;
class Material;
class Texture2D;

// A component that rewrites the mesh of the graphic on its object.
class IMeshModifier {
public:
    virtual ~IMeshModifier() = default;
    virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// A component that replaces the material a graphic on its object draws with.
class IMaterialModifier {
public:
    virtual ~IMaterialModifier() = default;
    virtual std::shared_ptr<Material> GetModifiedMaterial(std::shared_ptr<Material> base) = 0;
};

// A component that narrows where the graphic on its object counts as hit.
class ICanvasRaycastFilter {
public:
    virtual ~ICanvasRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(Vector2 screenPoint, Camera* eventCamera) = 0;
};

class Graphic : public UIBehaviour, public ICanvasElement {
public:
    ~Graphic() override;

    const Color& GetColor() const { return m_color; }
    void SetColor(const Color& color);
    bool RaycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool target) { m_raycastTarget = target; }
    // Left, bottom, right, top, shrinking the hit area.
    Vector4 RaycastPadding() const { return m_raycastPadding; }
    void SetRaycastPadding(Vector4 padding) { m_raycastPadding = padding; }

    // The graphic's own material, or the default one.
    std::shared_ptr<Material> GetMaterial() const;
    void SetMaterial(std::shared_ptr<Material> material);
    static const std::shared_ptr<Material>& DefaultGraphicMaterial();
    // The material after the IMaterialModifier components (what is drawn).
    std::shared_ptr<Material> MaterialForRendering() const;
    virtual std::shared_ptr<Texture2D> MainTexture() const;

    // The nearest enabled canvas on this object or above it, or null.
    Canvas* GetCanvas() const;

    virtual void SetAllDirty();
    virtual void SetLayoutDirty();
    virtual void SetVerticesDirty();
    virtual void SetMaterialDirty();
    bool VerticesDirty() const { return m_vertsDirty; }
    bool MaterialDirty() const { return m_materialDirty; }

    // The rectangle, its corners moved to whole screen pixels on a pixel-perfect canvas.
    engine::Rect GetPixelAdjustedRect() const;
    Vector2 PixelAdjustPoint(Vector2 point) const;

    // Whether `screenPoint` hits this graphic: inside its rectangle (less the padding),
    // and accepted by every ICanvasRaycastFilter on the way up to its canvas.
    virtual bool Raycast(Vector2 screenPoint, Camera* eventCamera) const;

    // The mesh built last, in the rectangle's local coordinates.
    const UIMesh& Mesh() const { return m_mesh; }
    // How often the mesh was built.
    std::uint64_t GeometryRebuildCount() const { return m_geometryRebuilds; }

    // Hooks for masks: the graphic is not drawn while culled; a clip rectangle (canvas
    // coordinates of the root canvas) limits where it is drawn; the stencil depth says
    // how many stencil masks enclose it.
    bool Culled() const { return m_culled; }
    void SetCulled(bool culled) { m_culled = culled; }
    bool HasClipRect() const { return m_hasClipRect; }
    const engine::Rect& ClipRect() const { return m_clipRect; }
    void SetClipRect(const engine::Rect& rect, bool enabled) {
        m_clipRect = rect;
        m_hasClipRect = enabled;
    }
    int StencilDepth() const { return m_stencilDepth; }
    void SetStencilDepth(int depth) { m_stencilDepth = depth; }
    // Alpha multiplied into the drawn colour (canvas groups).
    float InheritedAlpha() const { return m_inheritedAlpha; }
    void SetInheritedAlpha(float alpha) { m_inheritedAlpha = alpha; }

    // Enabled graphics, in the order they were enabled.
    static std::vector<Graphic*> AllGraphics();

    // ICanvasElement
    void Rebuild(CanvasUpdate executing) override;
    Transform* GetElementTransform() const override { return GetTransform(); }
    bool IsDestroyed() const override { return !IsAlive(); }

protected:
    Graphic() = default;

    // Fills `vh` with the mesh; the default is one quad over the rectangle in the colour.
    virtual void OnPopulateMesh(VertexHelper& vh);
    virtual void UpdateGeometry();
    virtual void UpdateMaterial() {}

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;

private:
    void Register();

    Color m_color = Color::White();
    bool m_raycastTarget = true;
    Vector4 m_raycastPadding;
    std::shared_ptr<Material> m_material;
    bool m_vertsDirty = true;
    bool m_materialDirty = true;
    UIMesh m_mesh;
    std::uint64_t m_geometryRebuilds = 0;
    bool m_culled = false;
    bool m_hasClipRect = false;
    engine::Rect m_clipRect;
    int m_stencilDepth = 0;
    float m_inheritedAlpha = 1.0f;
};

class MaskableGraphic : public Graphic {
public:
    bool Maskable() const { return m_maskable; }
    void SetMaskable(bool maskable);
    // A graphic that is itself the shape of a stencil mask.
    bool IsMaskingGraphic() const { return m_isMaskingGraphic; }
    void SetIsMaskingGraphic(bool masking) { m_isMaskingGraphic = masking; }

protected:
    MaskableGraphic() = default;

private:
    bool m_maskable = true;
    bool m_isMaskingGraphic = false;
};

// A component that rewrites the mesh of the graphic on its object, and rebuilds it when
// enabled, disabled or changed.
class BaseMeshEffect : public UIBehaviour, public IMeshModifier {
public:
    // The graphic on this object, or null.
    Graphic* GetGraphic() const;

protected:
    void OnEnable() override { Refresh(); }
    void OnDisable() override { Refresh(); }
    // Marks the graphic's vertices dirty.
    void Refresh();
};

}  // namespace engine
