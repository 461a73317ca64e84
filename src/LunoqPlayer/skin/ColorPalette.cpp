/*
 * Computes palette colours from cell positions and cell indices from points.
 */
#include "LunoqPlayer/skin/ColorPalette.h"

COLORREF PaletteCellColor(int column, int row) {
  static constexpr int kGreys[kPaletteRows] = {255, 232, 209, 186, 163, 140, 117, 94, 71, 48, 23, 0};
  static constexpr int kLevels[6] = {0, 51, 102, 153, 204, 255};
  if (column < 0 || column >= kPaletteColumns || row < 0 || row >= kPaletteRows) return RGB(0, 0, 0);
  if (column == 0) return RGB(kGreys[row], kGreys[row], kGreys[row]);
  // Column 8, row 7: red is 3 + 1 = 4, green 1 and blue 1, which gives RGB(204, 51, 51).
  const int red = 3 * (row / 6) + (column - 1) / 6;
  const int green = (column - 1) % 6;
  const int blue = row % 6;
  return RGB(kLevels[red], kLevels[green], kLevels[blue]);
}

int PaletteCellAt(int x, int y) {
  if (x < 0 || y < 0 || y >= kPaletteCellAreaHeight || x >= kPaletteColumns * kPaletteCellSize) return -1;
  if (x % kPaletteCellSize == 0 || y % kPaletteCellSize == 0) return -1;
  // Point (25, 13) lies in column 2, row 1, which is cell 21.
  return x / kPaletteCellSize + kPaletteColumns * (y / kPaletteCellSize);
}
