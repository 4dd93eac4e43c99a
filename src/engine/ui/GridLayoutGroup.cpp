#include "engine/ui/GridLayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/ui/RectTransform.h"

namespace engine {

namespace {

// floor(v) as an int, held to 1 … INT_MAX.
int FloorAtLeastOne(float v) {
    if (!(v >= 1.0f)) {
        return 1;
    }
    if (v >= static_cast<float>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(std::floor(v));
}

int CeilToInt(float v) {
    return static_cast<int>(std::ceil(v));
}

// `value` held to lo … hi, lo winning when the two cross.
int ClampLowFirst(int value, int lo, int hi) {
    if (value < lo) {
        return lo;
    }
    return value > hi ? hi : value;
}

// How many cells of `cell` with `spacing` between them fit `length` (at least 1; no
// limit when a cell and its spacing take no room).
int CellsThatFit(float length, float cell, float spacing) {
    if (cell + spacing <= 0.0f) {
        return INT_MAX;
    }
    return FloorAtLeastOne((length + spacing + 0.001f) / (cell + spacing));
}

}  // namespace

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    const int n = static_cast<int>(RectChildren().size());
    int minColumns = 0;
    int preferredColumns = 0;
    switch (m_constraint) {
        case Constraint::FixedColumnCount:
            minColumns = preferredColumns = m_constraintCount;
            break;
        case Constraint::FixedRowCount:
            minColumns = preferredColumns =
                CeilToInt(static_cast<float>(n) / static_cast<float>(m_constraintCount) - 0.001f);
            break;
        case Constraint::Flexible:
            minColumns = 1;
            preferredColumns = CeilToInt(std::sqrt(static_cast<float>(n)));
            break;
    }
    const float padding = static_cast<float>(Padding().Horizontal());
    const float step = m_cellSize.x + m_spacing.x;
    SetLayoutInputForAxis(padding + step * static_cast<float>(minColumns) - m_spacing.x,
                          padding + step * static_cast<float>(preferredColumns) - m_spacing.x,
                          -1.0f, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    const int n = static_cast<int>(RectChildren().size());
    int rows = 0;
    switch (m_constraint) {
        case Constraint::FixedColumnCount:
            rows =
                CeilToInt(static_cast<float>(n) / static_cast<float>(m_constraintCount) - 0.001f);
            break;
        case Constraint::FixedRowCount:
            rows = m_constraintCount;
            break;
        case Constraint::Flexible: {
            const RectTransform* self = GetRectTransform();
            const float width = self != nullptr ? self->GetRect().width : 0.0f;
            const int columns = CellsThatFit(width - static_cast<float>(Padding().Horizontal()),
                                             m_cellSize.x, m_spacing.x);
            rows = CeilToInt(static_cast<float>(n) / static_cast<float>(columns));
            break;
        }
    }
    const float space = static_cast<float>(Padding().Vertical()) +
                        (m_cellSize.y + m_spacing.y) * static_cast<float>(rows) - m_spacing.y;
    SetLayoutInputForAxis(space, space, -1.0f, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() {
    const std::vector<RectTransform*>& children = RectChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        RectTransform* child = children[i];
        m_tracker.Add(this, child,
                      DrivenTransformProperties::Anchors |
                          DrivenTransformProperties::AnchoredPosition |
                          DrivenTransformProperties::SizeDelta);
        child->SetAnchorMin({0.0f, 1.0f});
        child->SetAnchorMax({0.0f, 1.0f});
        child->SetSizeDelta(m_cellSize);
    }
}

void GridLayoutGroup::SetLayoutVertical() {
    const RectTransform* self = GetRectTransform();
    if (self == nullptr) {
        return;
    }
    const std::vector<RectTransform*>& children = RectChildren();
    const int n = static_cast<int>(children.size());
    const float width = self->GetRect().width;
    const float height = self->GetRect().height;

    int cellCountX = 1;
    int cellCountY = 1;
    switch (m_constraint) {
        case Constraint::FixedColumnCount:
            cellCountX = m_constraintCount;
            if (n > cellCountX) {
                cellCountY = n / cellCountX + (n % cellCountX > 0 ? 1 : 0);
            }
            break;
        case Constraint::FixedRowCount:
            cellCountY = m_constraintCount;
            if (n > cellCountY) {
                cellCountX = n / cellCountY + (n % cellCountY > 0 ? 1 : 0);
            }
            break;
        case Constraint::Flexible:
            cellCountX = CellsThatFit(width - static_cast<float>(Padding().Horizontal()),
                                      m_cellSize.x, m_spacing.x);
            cellCountY = CellsThatFit(height - static_cast<float>(Padding().Vertical()),
                                      m_cellSize.y, m_spacing.y);
            break;
    }

    const int cornerX = static_cast<int>(m_startCorner) % 2;
    const int cornerY = static_cast<int>(m_startCorner) / 2;
    int cellsPerMainAxis = 0;
    int usedX = 0;
    int usedY = 0;
    if (m_startAxis == Axis::Horizontal) {
        cellsPerMainAxis = cellCountX;
        usedX = ClampLowFirst(cellCountX, 1, n);
        usedY = ClampLowFirst(
            cellCountY, 1, CeilToInt(static_cast<float>(n) / static_cast<float>(cellsPerMainAxis)));
    } else {
        cellsPerMainAxis = cellCountY;
        usedY = ClampLowFirst(cellCountY, 1, n);
        usedX = ClampLowFirst(
            cellCountX, 1, CeilToInt(static_cast<float>(n) / static_cast<float>(cellsPerMainAxis)));
    }

    const Vector2 required{
        static_cast<float>(usedX) * m_cellSize.x + static_cast<float>(usedX - 1) * m_spacing.x,
        static_cast<float>(usedY) * m_cellSize.y + static_cast<float>(usedY - 1) * m_spacing.y};
    const Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};

    for (int i = 0; i < n && i < static_cast<int>(children.size()); ++i) {
        int x = 0;
        int y = 0;
        if (m_startAxis == Axis::Horizontal) {
            x = i % cellsPerMainAxis;
            y = i / cellsPerMainAxis;
        } else {
            x = i / cellsPerMainAxis;
            y = i % cellsPerMainAxis;
        }
        if (cornerX == 1) {
            x = usedX - 1 - x;
        }
        if (cornerY == 1) {
            y = usedY - 1 - y;
        }
        RectTransform* child = children[static_cast<std::size_t>(i)];
        SetChildAlongAxis(child, 0, start.x + (m_cellSize.x + m_spacing.x) * static_cast<float>(x),
                          m_cellSize.x);
        SetChildAlongAxis(child, 1, start.y + (m_cellSize.y + m_spacing.y) * static_cast<float>(y),
                          m_cellSize.y);
    }
}

}  // namespace engine
