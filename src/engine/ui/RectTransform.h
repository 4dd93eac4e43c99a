// RectTransform: the transform of a UI element, a rectangle placed in its parent's.
//
// The rectangle is given by anchors (two points in the parent's rectangle, as fractions
// of its size), a pivot (a point of the rectangle itself, as fractions of its size), the
// size difference to the anchored area (`SizeDelta`) and the pivot's offset from the
// anchors' reference point (`AnchoredPosition`):
//
//   size             = parentSize * (anchorMax - anchorMin) + sizeDelta
//   rect             = (-pivot * size, size)                     (in local coordinates)
//   localPosition.xy = parentRect.min + parentSize * lerp(anchorMin, anchorMax, pivot)
//                      + anchoredPosition
//
// A parent that is not a rectangle counts as an empty rectangle at its origin. These
// values are the truth: when the parent's rectangle changes, the local position follows
// (a child anchored to the right edge moves with it); setting the local position sets the
// anchored position. Every change of the rectangle (size or place in the local
// coordinates) reaches the UI components of the object (OnRectTransformDimensionsChange),
// the rectangle's DimensionsChanged listeners and, through their own rectangles, the
// children. Setting a value to what it already is changes nothing and calls nothing.
//
// Corners are listed bottom-left, top-left, top-right, bottom-right. Frame thread only.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "engine/core/Rect.h"
#include "engine/core/Transform.h"
#include "engine/core/Vector.h"

namespace engine {

class RectTransform : public Transform {
public:
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };

    RectTransform() = default;

    Vector2 AnchorMin() const { return m_anchorMin; }
    void SetAnchorMin(Vector2 v);
    Vector2 AnchorMax() const { return m_anchorMax; }
    void SetAnchorMax(Vector2 v);
    Vector2 Pivot() const { return m_pivot; }
    void SetPivot(Vector2 v);
    Vector2 SizeDelta() const { return m_sizeDelta; }
    void SetSizeDelta(Vector2 v);
    Vector2 AnchoredPosition() const { return m_anchoredPosition; }
    void SetAnchoredPosition(Vector2 v);
    // The anchored position with the local position's z.
    Vector3 AnchoredPosition3D() const;
    void SetAnchoredPosition3D(Vector3 v);
    // The lower-left corner's offset from the lower-left anchor, and the upper-right
    // corner's from the upper-right anchor.
    Vector2 OffsetMin() const;
    void SetOffsetMin(Vector2 v);
    Vector2 OffsetMax() const;
    void SetOffsetMax(Vector2 v);

    // The rectangle in local coordinates.
    const engine::Rect& GetRect() const { return m_rect; }
    // The parent's rectangle (empty for a parent that is not a rectangle).
    engine::Rect ParentRect() const;

    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners() const;

    // Makes the rectangle `size` long along `axis` without moving its anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors the rectangle to one edge of the parent, `inset` away from it, `size` long.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Recomputes this rectangle and its children's from the stored values now.
    void ForceUpdateRectTransforms();

    // Called after this rectangle changed (see the file comment); answers an id.
    using DimensionsChangedListener = std::function<void(RectTransform&)>;
    int AddDimensionsChangedListener(DimensionsChangedListener listener);
    void RemoveDimensionsChangedListener(int id);

protected:
    void OnParentChanged(bool worldPositionStays) override;
    void OnLocalPositionChanged() override;
    void OnReplacedTransform() override;

private:
    // The anchors' reference point for the pivot, in the parent's coordinates.
    Vector2 ReferencePoint(const engine::Rect& parentRect) const;
    // Recomputes the rectangle and the local position from the stored values; when the
    // rectangle changed, notifies and updates the children.
    void Apply();
    void NotifyChanged();

    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_pivot{0.5f, 0.5f};
    Vector2 m_sizeDelta{100.0f, 100.0f};
    Vector2 m_anchoredPosition;
    engine::Rect m_rect{-50.0f, -50.0f, 100.0f, 100.0f};
    std::vector<std::pair<int, DimensionsChangedListener>> m_listeners;
    int m_lastListenerId = 0;
};

}  // namespace engine
