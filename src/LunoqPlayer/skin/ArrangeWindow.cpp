/*
 * Divides an area into a grid of cells and places a list of panes on it, either one pane per cell
 * or with panes that span several cells by a map. A pane's position in the list is its number in
 * the layout, so the order of AddWindow and ArrangeOrdered decides who goes where. Arrange
 * remembers the layout and area and skips a repeated call with the same two; code that needs a new
 * pass clears the remembered area first. ToggleZoom saves the layout, shows one pane alone and
 * later arranges the saved layout again.
 */
#include "LunoqPlayer/skin/ArrangeWindow.h"

#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

// One layout: cells lists the pane number of each grid cell row by row, and a null map means one
// pane per cell.
struct LayoutEntry {
  int code;
  int cols;
  int rows;
  int panes;
  const unsigned char* cells;
};

// clang-format off
const unsigned char kMap31[] = {0, 0, 1,  0, 0, 2,  3, 4, 5};
const unsigned char kMap41[] = {0, 0, 0, 1,  0, 0, 0, 2,  0, 0, 0, 3,  4, 5, 6, 7};
const unsigned char kMap42[] = {0, 0, 1, 1,  0, 0, 1, 1,  2, 3, 4, 5,  6, 7, 8, 9};
const unsigned char kMap51[] = {0, 0, 0, 0, 1,  0, 0, 0, 0, 2,  0, 0, 0, 0, 3,  0, 0, 0, 0, 4,  5, 6, 7, 8, 9};
const unsigned char kMap52[] = {0, 0, 0, 1, 2,  0, 0, 0, 3, 4,  0, 0, 0, 5, 6,  7, 8, 9, 10, 11,  12, 13, 14, 15, 16};
// Pane 6 is the large one here, three by three cells in the centre with the small panes around it.
const unsigned char kMap53[] = {0, 1, 2, 3, 4,  5, 6, 6, 6, 7,  8, 6, 6, 6, 9,  10, 6, 6, 6, 11,  12, 13, 14, 15, 16};
const unsigned char kMap54[] = {0, 0, 1, 1, 2,  0, 0, 1, 1, 3,  4, 4, 5, 5, 6,  4, 4, 5, 5, 7,  8, 9, 10, 11, 12};
const unsigned char kMap55[] = {0, 0, 0, 1, 1,  0, 0, 0, 1, 1,  0, 0, 0, 2, 3,  4, 5, 6, 7, 8,  9, 10, 11, 12, 13};
const unsigned char kMap56[] = {0, 0, 1, 1, 2,  0, 0, 1, 1, 3,  4, 5, 6, 7, 8,  9, 10, 11, 12, 13,  14, 15, 16, 17, 18};
const unsigned char kMap57[] = {0, 0, 1, 2, 3,  0, 0, 4, 5, 6,  7, 8, 9, 10, 11,  12, 13, 14, 15, 16,  17, 18, 19, 20, 21};
const unsigned char kMap71[] = {
    0, 0, 1, 1, 4, 5, 6,
    0, 0, 1, 1, 7, 8, 9,
    2, 2, 3, 3, 3, 10, 11,
    2, 2, 3, 3, 3, 12, 13,
    14, 15, 3, 3, 3, 16, 17,
    18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31};
// Two panes side by side over the middle five of seven rows. The numbers 10 and 11 lie above the
// layout's pane count of 2, so the top and bottom rows stay empty.
const unsigned char kMap81[] = {
    10, 10, 10, 10, 10, 10, 10, 10,
    0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 0, 0, 1, 1, 1, 1,
    11, 11, 11, 11, 11, 11, 11, 11};
// clang-format on

const LayoutEntry kLayouts[] = {
    {10, 1, 1, 1, nullptr}, {20, 2, 2, 4, nullptr},  {21, 2, 2, 8, nullptr},  {30, 3, 3, 9, nullptr},
    {31, 3, 3, 6, kMap31},  {36, 4, 3, 12, nullptr}, {40, 4, 4, 16, nullptr}, {41, 4, 4, 8, kMap41},
    {42, 4, 4, 10, kMap42}, {50, 5, 5, 25, nullptr}, {51, 5, 5, 10, kMap51},  {52, 5, 5, 17, kMap52},
    {53, 5, 5, 17, kMap53}, {54, 5, 5, 13, kMap54},  {55, 5, 5, 14, kMap55},  {56, 5, 5, 19, kMap56},
    {57, 5, 5, 22, kMap57}, {71, 7, 7, 32, kMap71},  {80, 8, 8, 64, nullptr}, {81, 8, 7, 2, kMap81},
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void MovePane(QWidget* pane, const RECT& r, int showCmd) {
  // The right and bottom edges are exclusive, so the plain differences are the size.
  pane->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  pane->update();
  pane->setVisible(showCmd != SW_HIDE);
}

}  // namespace

// Picks a layout with room for the count, for example 30 with its nine panes for 7. A count of 1,
// of 0 or less, or above 64 gives the single-pane layout 10.
int GetLayoutForCount(int count) {
  if (count == 2) return 81;
  if (count >= 3 && count <= 4) return 20;
  if (count >= 5 && count <= 9) return 30;
  if (count >= 10 && count <= 12) return 36;
  if (count >= 13 && count <= 16) return 40;
  if (count >= 17 && count <= 25) return 50;
  if (count >= 26 && count <= 32) return 71;
  if (count >= 33 && count <= 64) return 80;
  return 10;
}

CArrangeWindow::CArrangeWindow() : m_pCellGrid(new RECT[kMaxGrid][kMaxGrid]()) {}

CArrangeWindow::~CArrangeWindow() { delete[] m_pCellGrid; }

int CArrangeWindow::GetLayoutGrid(int layout, ST_LayoutGrid* out) {
  // An unknown code keeps this first entry, the single pane. A null out asks for the pane count
  // only.
  const LayoutEntry* entry = &kLayouts[0];
  for (const LayoutEntry& e : kLayouts) {
    if (e.code == layout) entry = &e;
  }
  if (out) {
    out->pCells = entry->cells;
    out->cols = entry->cols;
    out->rows = entry->rows;
  }
  return entry->panes;
}

void CArrangeWindow::AddWindow(QWidget* pane, bool unique) {
  if (unique && std::find(m_vecWindows.begin(), m_vecWindows.end(), pane) != m_vecWindows.end()) return;
  // Only the pointer is kept; the destructor does not delete the panes.
  m_vecWindows.push_back(pane);
}

void CArrangeWindow::Arrange(const RECT* area, int layout, int showCmd, bool moveWindows, bool customGrid,
                             int customCols, int customRows) {
  if (!area || area->right - area->left <= 0 || area->bottom - area->top <= 0) return;
  if (moveWindows && m_vecWindows.empty()) return;
  // Compares only layout and area, so a changed pane order goes unnoticed unless m_rcArea is
  // cleared first, as ArrangeOrdered does. A custom grid is arranged on each call.
  if (!customGrid && layout == m_nLayout && SameRect(*area, m_rcArea)) return;
  m_nLayout = layout;
  m_rcArea = *area;
  m_vecCells.clear();

  ST_LayoutGrid grid;
  const int panes = GetLayoutGrid(layout, &grid);
  if (customGrid) {
    grid.cols = customCols;
    grid.rows = customRows;
    grid.pCells = nullptr;
  }
  // The lower bound prevents a division by zero below, the upper one keeps the indexes inside the
  // cell array.
  const int cols = std::clamp(grid.cols, 1, kMaxGrid);
  const int rows = std::clamp(grid.rows, 1, kMaxGrid);
  const int width = std::max(1, (area->right - area->left) / cols);
  const int height = std::max(1, (area->bottom - area->top) / rows);
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      RECT& cell = m_pCellGrid[c][r];
      cell.left = area->left + 1 + c * width;
      cell.top = area->top + 1 + r * height;
      // Leaves one pixel free on each side of a cell. A width of 100 in three columns gives steps
      // of 33 and cells from 1 to 32, 34 to 65 and 67 to 98; the rest of the division stays free
      // at the right.
      cell.right = cell.left + width - 2;
      cell.bottom = cell.top + height - 2;
    }
  }
  if (moveWindows) {
    // All panes are hidden first, so those the layout has no place for stay hidden.
    for (QWidget* pane : m_vecWindows) pane->hide();
  }
  const int count = static_cast<int>(m_vecWindows.size());
  auto place = [&](int index, const RECT& r) {
    // The cell is recorded even when no pane exists for it or none is to be moved, so GetCellRect
    // also answers for empty places.
    m_vecCells.push_back(r);
    if (moveWindows && index < count) MovePane(m_vecWindows[index], r, showCmd);
  };
  if (grid.pCells) {
    for (int m = 0; m < panes; ++m) {
      RECT box{};
      bool found = false;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
          // The map is indexed with the layout's own column count, as it is stored row by row,
          // while m_pCellGrid takes the column first.
          if (grid.pCells[r * grid.cols + c] != m) continue;
          const RECT& cell = m_pCellGrid[c][r];
          if (!found) {
            box = cell;
            found = true;
          } else {
            // The pane's box grows to enclose all its cells and the gaps between them: in layout
            // 31 at a width of 100, columns 1 to 32 and 34 to 65 join to 1 to 65.
            box.left = std::min(box.left, cell.left);
            box.top = std::min(box.top, cell.top);
            box.right = std::max(box.right, cell.right);
            box.bottom = std::max(box.bottom, cell.bottom);
          }
        }
      }
      place(m, box);
    }
  } else {
    // Layout 21 shows the second group of four, panes 4 to 7, in a two by two grid; panes 0 to 3
    // stay hidden.
    const int offset = (layout == 21 && !customGrid) ? 4 : 0;
    for (int k = 0; k < cols * rows; ++k) place(k + offset, m_pCellGrid[k % cols][k / cols]);
  }
}

void CArrangeWindow::Resize(const RECT* area, int showCmd) {
  if (m_bZoomed) {
    MoveZoomedWindow(area, showCmd);
  } else {
    Arrange(area, m_nLayout, showCmd, true, false, 0, 0);
  }
}

void CArrangeWindow::MoveZoomedWindow(const RECT* area, int showCmd) {
  // m_nZoomIndex is the list position stored by ZoomWindow, checked here before it is used.
  if (!m_bZoomed || !area || m_nZoomIndex < 0 || m_nZoomIndex >= static_cast<int>(m_vecWindows.size())) return;
  MovePane(m_vecWindows[m_nZoomIndex], *area, showCmd);
}

void CArrangeWindow::ToggleZoom(QWidget* pane) {
  if (m_bZoomed) {
    // Copied because the next line clears the member, and Arrange needs the old area.
    const RECT area = m_rcArea;
    m_rcArea = RECT{};  // the saved layout is arranged even over the same area
    Arrange(&area, m_nSavedLayout, SW_SHOW, true, false, 0, 0);
    m_bZoomed = false;
    return;
  }
  // Must be saved before ZoomWindow sets m_nLayout to 10, or the way back would lead to a single
  // pane.
  m_nSavedLayout = m_nLayout;
  if (m_vecWindows.empty()) return;
  for (QWidget* w : m_vecWindows) w->hide();
  ZoomWindow(&m_rcArea, pane);
  m_bZoomed = true;
}

void CArrangeWindow::ZoomWindow(const RECT* area, QWidget* pane) {
  if (!area || !pane) return;
  auto it = std::find(m_vecWindows.begin(), m_vecWindows.end(), pane);
  if (it == m_vecWindows.end()) return;
  // The same one-pixel margin as around the cells of a grid.
  const RECT inner{area->left + 1, area->top + 1, area->right - 1, area->bottom - 1};
  MovePane(pane, inner, SW_SHOW);
  m_nLayout = 10;
  m_nZoomIndex = static_cast<int>(std::distance(m_vecWindows.begin(), it));
  for (QWidget* w : m_vecWindows) {
    if (w != pane) w->hide();
  }
}

void CArrangeWindow::ArrangeOrdered(void* context, PanePredicate predicate) {
  if (predicate) {
    // Panes the predicate accepts move to the front, and both groups keep their order: if it
    // accepts 1 and 3 of 0, 1, 2, 3, the list becomes 1, 3, 0, 2.
    std::stable_partition(m_vecWindows.begin(), m_vecWindows.end(),
                          [&](QWidget* pane) { return predicate(context, pane); });
  }
  // Nothing is moved here; the empty area makes the next Arrange run even for an unchanged layout
  // and area.
  m_rcArea = RECT{};
}

RECT CArrangeWindow::GetCellRect(int index) const {
  // The index counts the cells of the last Arrange, which in layout 21 differs from the pane
  // number: cell 0 holds pane 4. Outside the range the result is an empty rectangle.
  if (index < 0 || index >= static_cast<int>(m_vecCells.size())) return RECT{};
  return m_vecCells[index];
}
