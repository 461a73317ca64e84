// The play-window layouts: every code's grid and pane count against the
// table, the count-to-layout rule, the cell geometry, and arranging and
// zooming real (offscreen) panes.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <set>
#include <vector>

#include "LunoqPlayer/skin/ArrangeWindow.h"

namespace {

// One row of the layout table. The pane count need not equal cols times rows: code 21 has 8 panes
// on a grid of 4 cells, and code 81 has 2 panes on 56. mapped says whether a cell map must come
// with the grid.
struct LayoutCase {
  int code;
  int cols;
  int rows;
  int panes;
  bool mapped;
};

const LayoutCase kLayoutCases[] = {
    {10, 1, 1, 1, false},
    {20, 2, 2, 4, false},
    {21, 2, 2, 8, false},
    {30, 3, 3, 9, false},
    {31, 3, 3, 6, true},
    {36, 4, 3, 12, false},
    {40, 4, 4, 16, false},
    {41, 4, 4, 8, true},
    {42, 4, 4, 10, true},
    {50, 5, 5, 25, false},
    {51, 5, 5, 10, true},
    {52, 5, 5, 17, true},
    {53, 5, 5, 17, true},
    {54, 5, 5, 13, true},
    {55, 5, 5, 14, true},
    {56, 5, 5, 19, true},
    {57, 5, 5, 22, true},
    {71, 7, 7, 32, true},
    {80, 8, 8, 64, false},
    {81, 8, 7, 2, true},
    // codes outside the table are one cell
    {0, 1, 1, 1, false},
    {-5, 1, 1, 1, false},
    {22, 1, 1, 1, false},
    {99, 1, 1, 1, false},
};

TEST(ArrangeWindow, EveryLayoutCodeHasItsGridAndPanes) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.code);
    ST_LayoutGrid grid;
    EXPECT_EQ(CArrangeWindow::GetLayoutGrid(c.code, &grid), c.panes);
    // The grid pointer is optional: with null the pane count still comes back, and it must be the
    // same.
    EXPECT_EQ(CArrangeWindow::GetLayoutGrid(c.code, nullptr), c.panes);
    EXPECT_EQ(grid.cols, c.cols);
    EXPECT_EQ(grid.rows, c.rows);
    ASSERT_EQ(grid.pCells != nullptr, c.mapped);
    // Unmapped layouts have a null pCells, so the scan below must not run for them.
    if (!c.mapped) continue;
    // Every pane of a map covers a whole rectangle of cells, and every pane
    // number below the count appears.
    for (int m = 0; m < c.panes; ++m) {
      // The bounds start inverted, outside every grid in the table, so the first matching cell
      // sets all four.
      int minC = 99, minR = 99, maxC = -1, maxR = -1, n = 0;
      for (int r = 0; r < c.rows; ++r) {
        for (int col = 0; col < c.cols; ++col) {
          // The map is row by row and holds a pane number per cell. Cells that hold no pane's
          // number are simply passed over, as code 81 needs for its empty rows.
          if (grid.pCells[r * c.cols + col] != m) continue;
          ++n;
          minC = std::min(minC, col), maxC = std::max(maxC, col);
          minR = std::min(minR, r), maxR = std::max(maxR, r);
        }
      }
      SCOPED_TRACE(m);
      ASSERT_GT(n, 0);
      // The cell count equals the bounding box only if the box has no holes: three cells in an L
      // span a 2 by 2 box, and 3 is not 4.
      EXPECT_EQ(n, (maxC - minC + 1) * (maxR - minR + 1));
    }
  }
}

TEST(ArrangeWindow, WindowCountGivesDefaultLayout) {
  // The counts sit on both sides of each step, such as 16 and 17. Zero, negative counts and counts
  // above 64 all fall back to the single cell, code 10.
  const struct {
    int count;
    int layout;
  } cases[] = {{-1, 10}, {0, 10},  {1, 10},  {2, 81},  {3, 20},  {4, 20},  {5, 30},  {9, 30},  {10, 36}, {12, 36},
               {13, 40}, {16, 40}, {17, 50}, {25, 50}, {26, 71}, {32, 71}, {33, 80}, {64, 80}, {65, 10}, {1000, 10}};
  for (const auto& c : cases) EXPECT_EQ(GetLayoutForCount(c.count), c.layout) << c.count;
}

// A shown parent with n child panes handed to an arranger. Members are destroyed in reverse order,
// so arrange goes before parent, which owns the panes and deletes them.
struct Panes {
  QWidget parent;
  std::vector<QWidget*> panes;
  CArrangeWindow arrange;
  explicit Panes(int n) {
    parent.resize(1200, 900);
    for (int i = 0; i < n; ++i) {
      panes.push_back(new QWidget(&parent));
      arrange.AddWindow(panes.back(), true);
    }
    // A child is visible only while its parent is, so without this every isVisible() check would
    // be false. Panes not hidden explicitly appear along with it.
    parent.show();
  }
};

TEST(ArrangeWindow, CellsOfTheFourGrid) {
  Panes p(4);
  const RECT area{0, 0, 1000, 700};
  p.arrange.Arrange(&area, 20, SW_SHOW, true, false, 0, 0);
  ASSERT_EQ(p.arrange.GetCellCount(), 4);
  // Each cell is 500 by 350 and the pane keeps one pixel free on every side, so the first runs
  // from 1 to 499 and from 1 to 349.
  const RECT first = p.arrange.GetCellRect(0);
  EXPECT_EQ(first.left, 1);
  EXPECT_EQ(first.top, 1);
  EXPECT_EQ(first.right, 499);
  EXPECT_EQ(first.bottom, 349);
  EXPECT_EQ(p.arrange.GetCellRect(3).left, 501);
  EXPECT_EQ(p.arrange.GetCellRect(3).top, 351);
  // RECT edges are exclusive while QRect takes a size: 500 - 2 = 498 wide and 350 - 2 = 348 high.
  EXPECT_EQ(p.panes[3]->geometry(), QRect(501, 351, 498, 348));
  EXPECT_TRUE(p.panes[3]->isVisible());
  const RECT none = p.arrange.GetCellRect(4);
  // The four values or-ed together are zero only if each one is, so an index past the end gives an
  // all-zero rectangle.
  EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);
  EXPECT_EQ(p.arrange.GetCellRect(-1).right, 0);
}

TEST(ArrangeWindow, MappedAndOffsetLayouts) {
  {
    Panes p(2);
    const RECT area{0, 0, 800, 700};
    // Eight columns and seven rows make cells of 100 by 100. Each pane spans 4 by 5 of them, 400
    // by 500, less the 2 border pixels.
    p.arrange.Arrange(&area, 81, SW_SHOW, true, false, 0, 0);
    ASSERT_EQ(p.arrange.GetCellCount(), 2);
    // one empty row (100 px) above and below the two panes
    EXPECT_EQ(p.panes[0]->geometry(), QRect(1, 101, 398, 498));
    EXPECT_EQ(p.panes[1]->geometry(), QRect(401, 101, 398, 498));
  }
  {
    Panes p(8);
    const RECT area{0, 0, 400, 400};
    // Code 21 shows the second four of eight panes: pane 4 takes the first cell and pane 7 the
    // last, while panes 0 to 3 are hidden.
    p.arrange.Arrange(&area, 21, SW_SHOW, true, false, 0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(p.panes[i]->isVisible()) << i;
    for (int i = 4; i < 8; ++i) EXPECT_TRUE(p.panes[i]->isVisible()) << i;
    EXPECT_EQ(p.panes[4]->pos(), QPoint(1, 1));
    EXPECT_EQ(p.panes[7]->pos(), QPoint(201, 201));
  }
  {
    // more cells than panes: the cells are still listed, the spare panes hidden
    Panes p(3);
    // An area away from the origin shows that its offset reaches the cells; 900 pixels over 3
    // columns gives 300 each.
    const RECT area{10, 20, 910, 920};
    p.arrange.Arrange(&area, 31, SW_SHOW, true, false, 0, 0);
    ASSERT_EQ(p.arrange.GetCellCount(), 6);
    const RECT big = p.arrange.GetCellRect(0);  // two by two cells
    EXPECT_EQ(big.left, 11);
    EXPECT_EQ(big.top, 21);
    EXPECT_EQ(big.right, 10 + 1 + 300 + 300 - 2);
    EXPECT_EQ(big.bottom, 20 + 1 + 300 + 300 - 2);
  }
}

TEST(ArrangeWindow, SameArrangementTwiceDoesNothingButCustomGridAlways) {
  Panes p(4);
  const RECT area{0, 0, 400, 400};
  p.arrange.Arrange(&area, 20, SW_SHOW, true, false, 0, 0);
  // Moving a pane behind the arranger's back is the probe: if the next call did any work, the
  // width would no longer be 5.
  p.panes[0]->setGeometry(0, 0, 5, 5);
  p.arrange.Arrange(&area, 20, SW_SHOW, true, false, 0, 0);
  EXPECT_EQ(p.panes[0]->width(), 5);
  // The last two arguments are columns and rows: 400 / 4 = 100 wide, less 2. The layout code
  // passed along is still what GetLayout reports.
  p.arrange.Arrange(&area, 20, SW_SHOW, true, true, 4, 1);
  EXPECT_EQ(p.arrange.GetCellCount(), 4);
  EXPECT_EQ(p.panes[0]->geometry(), QRect(1, 1, 98, 398));
  EXPECT_EQ(p.arrange.GetLayout(), 20);
  // a custom grid is capped at 8 x 8
  p.arrange.Arrange(&area, 20, SW_SHOW, true, true, 20, 20);
  EXPECT_EQ(p.arrange.GetCellCount(), 64);
  // invalid input changes nothing
  const RECT empty{5, 5, 5, 50};
  p.arrange.Arrange(&empty, 40, SW_SHOW, true, false, 0, 0);
  p.arrange.Arrange(nullptr, 40, SW_SHOW, true, false, 0, 0);
  EXPECT_EQ(p.arrange.GetLayout(), 20);
  // With no panes added the call is refused too, and the layout stays at the value the object
  // started with.
  CArrangeWindow none;
  none.Arrange(&area, 40, SW_SHOW, true, false, 0, 0);
  EXPECT_EQ(none.GetLayout(), 20);
}

TEST(ArrangeWindow, ZoomAndBackRestoresTheLayout) {
  Panes p(12);
  const RECT area{0, 0, 1200, 900};
  p.arrange.Arrange(&area, 36, SW_SHOW, true, false, 0, 0);
  const QRect before = p.panes[5]->geometry();
  p.arrange.ToggleZoom(p.panes[5]);
  EXPECT_TRUE(p.arrange.IsZoomed());
  EXPECT_EQ(p.arrange.GetLayout(), 10);
  EXPECT_EQ(p.panes[5]->geometry(), QRect(1, 1, 1198, 898));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p.panes[i]->isVisible(), i == 5) << i;
  const RECT wider{0, 0, 1000, 800};
  // While zoomed, a resize gives the pane the whole new area, without the one-pixel border that
  // the zoom itself left.
  p.arrange.Resize(&wider, SW_SHOW);
  EXPECT_EQ(p.panes[5]->geometry(), QRect(0, 0, 1000, 800));
  p.arrange.ToggleZoom(p.panes[5]);
  EXPECT_FALSE(p.arrange.IsZoomed());
  EXPECT_EQ(p.arrange.GetLayout(), 36);
  // The way back uses the area of the arrangement before the zoom, 1200 by 900, and not the one
  // given to Resize; otherwise the old geometry could not return.
  EXPECT_EQ(p.panes[5]->geometry(), before);
  for (QWidget* w : p.panes) EXPECT_TRUE(w->isVisible());
  // a pane the arrangement does not manage is not zoomed
  QWidget stranger;
  p.arrange.ZoomWindow(&area, &stranger);
  EXPECT_EQ(p.arrange.GetLayout(), 36);
}

TEST(ArrangeWindow, OrderedPanesComeFirstAndAreArrangedAgain) {
  Panes p(4);
  const RECT area{0, 0, 400, 400};
  p.arrange.Arrange(&area, 20, SW_SHOW, true, false, 0, 0);
  std::set<QWidget*> playing{p.panes[1], p.panes[3]};
  // The lambda captures nothing and gets the set back through ctx, so the pointer passed must have
  // the type it is cast to.
  p.arrange.ArrangeOrdered(
      &playing, [](void* ctx, QWidget* pane) { return static_cast<std::set<QWidget*>*>(ctx)->count(pane) > 0; });
  // Chosen panes move to the front, and both groups keep their own order.
  const std::vector<QWidget*> expected{p.panes[1], p.panes[3], p.panes[0], p.panes[2]};
  EXPECT_EQ(p.arrange.GetWindows(), expected);
  // Area and code are the same as before, yet this call must not be skipped: pane 1 would
  // otherwise stay at (201, 1), its place as second pane.
  p.arrange.Arrange(&area, 20, SW_SHOW, true, false, 0, 0);
  EXPECT_EQ(p.panes[1]->pos(), QPoint(1, 1));
  // Adding a pane that is already managed leaves the list at four.
  p.arrange.AddWindow(p.panes[1], true);
  EXPECT_EQ(p.arrange.GetWindows().size(), 4u);
}

}  // namespace
