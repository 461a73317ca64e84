// The drawing objects of the side-data windows: a line curve of samples over
// a value grid (CDrawCurve), an on/off strip of one IO input (CDrawPulse)
// and a row of coloured spans over a value range (CDrawColorCell). They own
// no window: the window hands them its painter and a rectangle, and the
// visible part of the horizontal range with every draw (-1 for the range's
// own min or max). Colours are COLORREF values (0x00BBGGRR).
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "helper/Lock.h"
#include "platform/WindowHandle.h"  // RECT
#include "LunoqPlayer/skin/SkinColor.h"

class QPainter;

struct ST_CurvePoint {
  int x;  // callers store seconds of the day
  int y;
};

struct ST_PulseItem {
  int state;  // only the low byte counts: non-zero = on
  unsigned time;
  int value;  // carried, not drawn
};

struct ST_ColorCell {
  int start;  // inclusive, in the units of the cell range
  int end;
  COLORREF colour;
};

static_assert(sizeof(ST_CurvePoint) == 8 && sizeof(ST_PulseItem) == 12 && sizeof(ST_ColorCell) == 12);

// The marker at a line's last point: an 8 x 8 rounded square filled 0xFA8C64.
void DrawCurveMarker(QPainter* painter, int x, int y, COLORREF outline);

class CDrawCurve {
 public:
  CDrawCurve() = default;
  virtual ~CDrawCurve() = default;

  void SetHorzRange(double min, double max);
  void SetVertRange(double min, double max);
  double GetHorzMin() const { return m_dHorzMin; }
  double GetHorzMax() const { return m_dHorzMax; }
  double GetVertMin() const { return m_dVertMin; }
  double GetVertMax() const { return m_dVertMax; }
  int GetXMax() const { return static_cast<int>(m_dVertMax); }
  void SetGridCount(int n) { m_nGridCount = n; }
  int GetGridCount() const { return m_nGridCount; }
  void SetColumnCount(int n) { m_nColumnCount = n; }
  void SetXLabel(int key, const wchar_t* text);
  void SetYLabel(int key, const wchar_t* text);
  QString GetLabel(int key) const;
  void SetTitle(const wchar_t* text);
  const QString& GetTitle() const { return m_title; }
  void AddPoint(ST_CurvePoint point);
  void InsertPoint(ST_CurvePoint point);
  int GetPointCount() const { return static_cast<int>(m_points.size()); }
  const std::vector<ST_CurvePoint>& Points() const { return m_points; }
  void Clear();
  void TrimPoints(int x);
  void GetRect(RECT* out) const {
    if (out) *out = m_titleRect;
  }
  // The grid, its labels, the title and the line of the samples between
  // from and to; subdivisions > 0 adds dotted lines inside each band.
  void Draw(QPainter* painter, RECT rect, int from, int to, int subdivisions);

 private:
  CMutexLock m_lock;
  std::vector<ST_CurvePoint> m_points;
  std::map<int, QString> m_gridLabels;
  std::map<int, QString> m_secondLabels;
  double m_dHorzMax = 100, m_dHorzMin = 0;
  double m_dVertMax = 100, m_dVertMin = 0;
  int m_nColumnCount = 10;
  int m_nGridCount = 5;
  QString m_title;
  RECT m_titleRect{0, 0, 0, 0};
};

class CDrawPulse {
 public:
  CDrawPulse() = default;
  virtual ~CDrawPulse() = default;

  void SetRange(unsigned begin, unsigned end);
  unsigned GetBegin() const { return m_nBegin; }
  unsigned GetEnd() const { return m_nEnd; }
  void SetItems(const ST_PulseItem* item);  // appends one item
  void Clear() { m_items.clear(); }
  void TrimItems(unsigned time);
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  const std::vector<ST_PulseItem>& Items() const { return m_items; }
  void SetTitle(const wchar_t* text);
  // The text in the system code page (UTF-8 here), at most 259 characters.
  void SetTitleA(const char* text);
  const QString& GetTitle() const { return m_title; }
  void Draw(QPainter* painter, RECT rect, int from, int to);

 private:
  std::vector<ST_PulseItem> m_items;
  unsigned m_nBegin = 0;
  unsigned m_nEnd = 100;
  QString m_title;
};

class CDrawColorCell {
 public:
  CDrawColorCell() = default;
  virtual ~CDrawColorCell() = default;

  void SetRange(double min, double max);
  void SetCells(const ST_ColorCell* cell);  // inserts one cell in order of its start
  void Clear();
  bool IsEmpty() const { return m_cells.empty(); }
  const std::vector<ST_ColorCell>& Cells() const { return m_cells; }
  void SetTitle(const wchar_t* text);
  void Draw(QPainter* painter, RECT rect, int from, int to);

 private:
  void DrawTitle(QPainter* painter, const RECT& rect);

  CMutexLock m_lock;
  std::vector<ST_ColorCell> m_cells;
  QString m_title;
  double m_dMin = 0, m_dMax = 100;
};
