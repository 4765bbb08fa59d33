#pragma once

// Private to the grid's own files (DizGrids, DizGridModel, DizGridGeometry, DizGridPainter).

namespace korvid::grid {

constexpr int kLine = 1; // grid line width

// The room a row or column takes with the line after it; a hidden one (0 or less) takes none.
constexpr int extent(int size) {
    return size > 0 ? size + kLine : 0;
}

} // namespace korvid::grid
