// The colour picker's palette grid: 19 columns and 12 rows of 10-pixel
// cells over the top 120 pixels of the 191 x 150 palette window; column 0
// holds twelve greys, columns 1 to 18 the 216 colours of six levels per
// channel. Cell index = column + 19 x row.
#pragma once

#include "LunoqPlayer/skin/SkinColor.h"

inline constexpr int kPaletteColumns = 19;
inline constexpr int kPaletteRows = 12;
inline constexpr int kPaletteCellSize = 10;
inline constexpr int kPaletteCellAreaHeight = 120;

// The colour of cell (column, row); black outside the grid.
COLORREF PaletteCellColor(int column, int row);
// The cell index under a point of the palette window, or -1 off the cell
// area and on the lines between cells (x or y a multiple of 10).
int PaletteCellAt(int x, int y);
