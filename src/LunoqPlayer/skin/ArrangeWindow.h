// Places the video panes of a playback view in the grid of a layout code,
// and zooms one pane over the whole area on a double-click and back. It owns
// no windows: the view hands it the panes in display order and asks it to
// arrange them whenever the layout, the pane set or the view size changes.
//
// Layout codes: 10, 20, 21, 30, 31, 36, 40, 41, 42, 50, 51 to 57, 71, 80 and
// 81. Plain grids fill their cells row by row; the others carry a cell map
// that gives each cell the number of the pane covering it (a number at or
// above the pane count leaves the cell empty).
#pragma once

#include <vector>

#include "platform/WindowHandle.h"

class QWidget;

// ShowWindow commands the arrangement passes on: SW_HIDE hides, any other
// shows the pane.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

struct ST_LayoutGrid {
  const unsigned char* pCells = nullptr;  // cols bytes per row, top row first; null for a plain grid
  int cols = 0;
  int rows = 0;
};

// The default layout for a number of windows: 2 -> 81, 3-4 -> 20, 5-9 -> 30,
// 10-12 -> 36, 13-16 -> 40, 17-25 -> 50, 26-32 -> 71, 33-64 -> 80, else 10.
int GetLayoutForCount(int count);

class CArrangeWindow {
 public:
  // Pane predicate of ArrangeOrdered.
  using PanePredicate = bool (*)(void* context, QWidget* pane);

  CArrangeWindow();
  virtual ~CArrangeWindow();
  CArrangeWindow(const CArrangeWindow&) = delete;
  CArrangeWindow& operator=(const CArrangeWindow&) = delete;

  void AddWindow(QWidget* pane, bool unique);
  void RemoveAllWindows() { m_vecWindows.clear(); }
  void Arrange(const RECT* area, int layout, int showCmd, bool moveWindows, bool customGrid, int customCols,
               int customRows);
  void Resize(const RECT* area, int showCmd);
  void MoveZoomedWindow(const RECT* area, int showCmd);
  void ToggleZoom(QWidget* pane);
  void ZoomWindow(const RECT* area, QWidget* pane);
  // The panes for which predicate holds come first, the others after, each
  // group in its order; the next Arrange is carried out in any case.
  void ArrangeOrdered(void* context, PanePredicate predicate);

  // Pane count of a layout; fills out when it is not null. A code outside
  // the table is handled like 10.
  static int GetLayoutGrid(int layout, ST_LayoutGrid* out);
  int GetLayoutCells() const { return GetLayoutGrid(m_nLayout, nullptr); }
  RECT GetCellRect(int index) const;
  bool IsZoomed() const { return m_bZoomed; }
  int GetLayout() const { return m_nLayout; }
  int GetCellCount() const { return static_cast<int>(m_vecCells.size()); }
  const std::vector<QWidget*>& GetWindows() const { return m_vecWindows; }

 private:
  static constexpr int kMaxGrid = 8;

  RECT m_rcArea{};
  int m_nLayout = 20;
  int m_nSavedLayout = 20;
  int m_nZoomIndex = 0;
  std::vector<RECT> m_vecCells;
  std::vector<QWidget*> m_vecWindows;
  bool m_bZoomed = false;
  RECT (*m_pCellGrid)[kMaxGrid] = nullptr;  // [column][row], scratch of Arrange
};
