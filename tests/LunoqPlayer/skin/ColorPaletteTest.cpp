// The colour palette's cells: colours by position and the cell under a point.
#include <gtest/gtest.h>

#include <set>

#include "LunoqPlayer/skin/ColorPalette.h"

namespace {

TEST(ColorPalette, CellColours) {
  // Column 0 is a strip of its own beside the colour cells. Columns 19 and -1 lie outside the
  // palette and give black.
  const struct {
    int column, row;
    COLORREF colour;
  } cases[] = {
      {0, 0, RGB(255, 255, 255)},   {0, 10, RGB(23, 23, 23)}, {0, 11, RGB(0, 0, 0)},   {1, 0, RGB(0, 0, 0)},
      {6, 5, RGB(0, 255, 255)},     {7, 0, RGB(51, 0, 0)},    {13, 0, RGB(102, 0, 0)}, {1, 6, RGB(153, 0, 0)},
      {18, 11, RGB(255, 255, 255)}, {2, 1, RGB(0, 51, 51)},   {19, 0, RGB(0, 0, 0)},   {-1, 3, RGB(0, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(PaletteCellColor(c.column, c.row), c.colour) << c.column << "," << c.row;
  // the 216 colour cells hold each colour once
  std::set<COLORREF> seen;
  // Starts at column 1, since column 0 would repeat colours such as white and black. 18 columns by
  // 12 rows make 216.
  for (int r = 0; r < kPaletteRows; ++r)
    for (int c = 1; c < kPaletteColumns; ++c) seen.insert(PaletteCellColor(c, r));
  EXPECT_EQ(seen.size(), 216u);
}

TEST(ColorPalette, CellUnderAPoint) {
  // Cells repeat every 10 pixels and are numbered column + 19 * row, so (185, 115) is 18 + 19 * 11
  // = 227. A coordinate of 10 or 20 is on a grid line and hits no cell.
  const struct {
    int x, y, cell;
  } cases[] = {{5, 5, 0},    {15, 5, 1},   {5, 15, 19}, {185, 115, 18 + 19 * 11}, {10, 5, -1}, {5, 20, -1},
               {5, 125, -1}, {195, 5, -1}, {-3, 5, -1}, {99, 99, 9 + 19 * 9}};
  for (const auto& c : cases) EXPECT_EQ(PaletteCellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
}

}  // namespace
