// Image: a UI graphic that draws a sprite over its rectangle.
//
// The mesh (rectangle-local coordinates, uv0 in the sprite's texture) depends on the type:
//   Simple  one quad over the rectangle with the sprite's texture rectangle; with
//           PreserveAspect the quad shrinks to the sprite's aspect, placed by the pivot.
//   Sliced  nine quads: the sprite's border keeps its size (border pixels / PixelsPerUnit)
//           and the middle stretches; borders wider than the rectangle shrink in
//           proportion; without FillCenter the middle is left out. A sprite without a
//           border draws as Simple.
//   Tiled   the whole sprite repeated at its native size from the rectangle's lower-left
//           corner, the last row and column cut (with their texture coordinates) at the
//           rectangle's edge; borders are not treated apart.
//   Filled  the part FillAmount (0..1) of the Simple quad: Horizontal and Vertical cut it
//           from the FillOrigin edge (Left/Right, Bottom/Top); Radial90, Radial180 and
//           Radial360 sweep an angle around a corner, an edge's midpoint or the centre
//           (FillOrigin below), clockwise or not. Angles are measured on the rectangle as
//           a unit square, so a fill of 0.5 covers half the rectangle's area.
// Without a sprite the image draws its colour (the white texture) with the same shapes.
// PixelsPerUnit = the sprite's pixels per unit / the canvas's reference pixels per unit,
// times PixelsPerUnitMultiplier.
//
// As a layout element the image's preferred size is the sprite's native size and its
// minimum size (Sliced and Tiled) the border's.
//
// Frame thread only.
#pragma once

#include <memory>

#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

namespace engine {

class Sprite;

class Image : public MaskableGraphic, public ILayoutElement {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod {
        Horizontal = 0,
        Vertical = 1,
        Radial90 = 2,
        Radial180 = 3,
        Radial360 = 4
    };
    // FillOrigin values, per fill method.
    enum class OriginHorizontal { Left = 0, Right = 1 };
    enum class OriginVertical { Bottom = 0, Top = 1 };
    enum class Origin90 { BottomLeft = 0, TopLeft = 1, TopRight = 2, BottomRight = 3 };
    enum class Origin180 { Bottom = 0, Left = 1, Top = 2, Right = 3 };
    enum class Origin360 { Bottom = 0, Right = 1, Top = 2, Left = 3 };

    const std::shared_ptr<Sprite>& GetSprite() const { return m_sprite; }
    void SetSprite(std::shared_ptr<Sprite> sprite);
    // Shown instead of the sprite while set.
    const std::shared_ptr<Sprite>& OverrideSprite() const { return m_overrideSprite; }
    void SetOverrideSprite(std::shared_ptr<Sprite> sprite);
    // The sprite drawn: the override sprite, else the sprite (may be null).
    const std::shared_ptr<Sprite>& ActiveSprite() const;

    Type GetType() const { return m_type; }
    void SetType(Type type);
    bool PreserveAspect() const { return m_preserveAspect; }
    void SetPreserveAspect(bool preserve);
    bool FillCenter() const { return m_fillCenter; }
    void SetFillCenter(bool fill);
    FillMethod GetFillMethod() const { return m_fillMethod; }
    void SetFillMethod(FillMethod method);
    // Clamped to 0..1.
    float FillAmount() const { return m_fillAmount; }
    void SetFillAmount(float amount);
    bool FillClockwise() const { return m_fillClockwise; }
    void SetFillClockwise(bool clockwise);
    // One of the origin enums' values for the fill method (taken modulo their count).
    int FillOrigin() const { return m_fillOrigin; }
    void SetFillOrigin(int origin);
    float PixelsPerUnitMultiplier() const { return m_pixelsPerUnitMultiplier; }
    void SetPixelsPerUnitMultiplier(float m);

    // Sprite pixels per canvas unit (see the file comment).
    float PixelsPerUnit() const;
    bool HasBorder() const;
    // Makes the rectangle the sprite's native size (its anchors meet at the minimum one).
    void SetNativeSize();

    std::shared_ptr<Texture2D> MainTexture() const override;

    // ILayoutElement
    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override;
    float PreferredWidth() const override;
    float FlexibleWidth() const override { return -1.0f; }
    float MinHeight() const override;
    float PreferredHeight() const override;
    float FlexibleHeight() const override { return -1.0f; }
    int LayoutPriority() const override { return 0; }

protected:
    void OnPopulateMesh(VertexHelper& vh) override;

private:
    // The Simple quad: the rectangle, shrunk to the sprite's aspect when asked.
    engine::Rect DrawingRect() const;
    void PopulateSimple(VertexHelper& vh) const;
    void PopulateSliced(VertexHelper& vh) const;
    void PopulateTiled(VertexHelper& vh) const;
    void PopulateFilled(VertexHelper& vh) const;

    std::shared_ptr<Sprite> m_sprite;
    std::shared_ptr<Sprite> m_overrideSprite;
    Type m_type = Type::Simple;
    bool m_preserveAspect = false;
    bool m_fillCenter = true;
    FillMethod m_fillMethod = FillMethod::Radial360;
    float m_fillAmount = 1.0f;
    bool m_fillClockwise = true;
    int m_fillOrigin = 0;
    float m_pixelsPerUnitMultiplier = 1.0f;
};

}  // namespace engine
