#pragma once

// Private to the grid's own files (DizGrids, DizGridModel, DizGridGeometry, DizGridPainter).

namespace korvid::grid {

constexpr int kLine = 1; // grid line width

} // namespace korvid::grid
