// GridLayoutGroup: places its children in a grid of equal cells (`cellSize`, `spacing`
// between cells), filling rows first (startAxis Horizontal) or columns first (Vertical)
// from the start corner. Every child gets the cell size; the grid's own size does not
// stretch the cells.
//
// Columns and rows, with n children:
//   - FixedColumnCount c: c columns, ceil(n / c) rows;
//   - FixedRowCount r: r rows, ceil(n / r) columns;
//   - Flexible: as many columns as fit the width inside the padding (at least 1), and as
//     many rows as fit the height (at least 1); a cell and its spacing of 0 or less
//     fit without limit.
// The cells fill `cellsPerMainAxis` = the columns (startAxis Horizontal) or the rows
// (Vertical) first; the grid then uses min(that count, n) cells along the main axis and
// ceil(n / cellsPerMainAxis) (at most the other count) along the other, and this block
// of cells is placed in the grid's rectangle by the child alignment. So FixedRowCount
// with startAxis Horizontal fills rows of ceil(n / r) cells and may use fewer than r rows
// when n is small (4 cells and 3 rows: 2 rows of 2), and the same for FixedColumnCount
// with startAxis Vertical.
//
// Measuring: min and preferred width are padding plus the columns' cells and spacing:
// Flexible asks for 1 column (min) and ceil(sqrt(n)) (preferred); the fixed constraints
// ask for their column count. Height (measured once the width is set): the rows needed
// at that width, min and preferred alike. The grid reports no flexible size.
//
// Called by the layout rebuilder and by scripts (settings); frame thread only.
#pragma once

#include "engine/ui/LayoutGroup.h"

namespace engine {

class GridLayoutGroup : public LayoutGroup {
public:
    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    Corner StartCorner() const { return m_startCorner; }
    void SetStartCorner(Corner corner) { SetProperty(m_startCorner, corner); }
    Axis StartAxis() const { return m_startAxis; }
    void SetStartAxis(Axis axis) { SetProperty(m_startAxis, axis); }
    Vector2 CellSize() const { return m_cellSize; }
    void SetCellSize(Vector2 size) { SetProperty(m_cellSize, size); }
    Vector2 Spacing() const { return m_spacing; }
    void SetSpacing(Vector2 spacing) { SetProperty(m_spacing, spacing); }
    Constraint GetConstraint() const { return m_constraint; }
    void SetConstraint(Constraint constraint) { SetProperty(m_constraint, constraint); }
    // The column or row count of a fixed constraint; values below 1 count as 1.
    int ConstraintCount() const { return m_constraintCount; }
    void SetConstraintCount(int count) { SetProperty(m_constraintCount, count < 1 ? 1 : count); }

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    // Sets every child's size to the cell size.
    void SetLayoutHorizontal() override;
    // Places every child in its cell.
    void SetLayoutVertical() override;

private:
    Corner m_startCorner = Corner::UpperLeft;
    Axis m_startAxis = Axis::Horizontal;
    Vector2 m_cellSize{100.0f, 100.0f};
    Vector2 m_spacing;
    Constraint m_constraint = Constraint::Flexible;
    int m_constraintCount = 2;
};

}  // namespace engine
