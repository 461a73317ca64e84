/*
 * Paints time series into a rectangle the caller supplies, turning values into pixels through a
 * scale of units per pixel. The three Draw methods skip entries before the visible part and stop
 * at the first one beyond it, so their lists must be in ascending order. InsertPoint and SetCells
 * find the sorted place themselves; AddPoint and SetItems append, which leaves the order to the
 * caller. The range setters ignore an empty or reversed range, which keeps the scales above zero.
 */
#include "LunoqPlayer/windows/DrawCurve.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr COLORREF kAxisColour = 0xAEAEAE;
constexpr COLORREF kDotColour = 0xDEDEDE;
// The bytes run blue, green, red: this is red 0x05, green 0x57, blue 0xFF, a strong blue.
constexpr COLORREF kSignalColour = 0xFF5705;
constexpr COLORREF kMarkerFill = 0xFA8C64;

// Width 0 is Qt's cosmetic pen: one pixel wide whatever the painter's scaling.
QPen SolidPen(COLORREF c) { return QPen(ToQColor(c), 0, Qt::SolidLine); }
QPen DotPen(COLORREF c) { return QPen(ToQColor(c), 0, Qt::DotLine); }

// A RECT as the QRect of the same pixels (right and bottom outside).
QRect ToQRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

}  // namespace

void DrawCurveMarker(QPainter* painter, int x, int y, COLORREF outline) {
  painter->setPen(SolidPen(outline));
  painter->setBrush(ToQColor(kMarkerFill));
  // The outline adds one pixel to the 7 x 7 rectangle: for x = 100 the marker covers columns 96 to
  // 103.
  painter->drawRoundedRect(QRect(x - 4, y - 4, 7, 7), 3, 3);
  painter->setBrush(Qt::NoBrush);
}

// ---- CDrawCurve ----

void CDrawCurve::SetHorzRange(double min, double max) {
  if (min < max) {
    m_dHorzMin = min;
    m_dHorzMax = max;
  }
}

void CDrawCurve::SetVertRange(double min, double max) {
  if (min < max) {
    m_dVertMin = min;
    m_dVertMax = max;
  }
}

// Key i belongs to the i-th horizontal grid line counted from the bottom, where Draw writes the
// text to the left of the grid.
void CDrawCurve::SetXLabel(int key, const wchar_t* text) {
  if (text) m_gridLabels[key] = QString::fromWCharArray(text);
}

void CDrawCurve::SetYLabel(int key, const wchar_t* text) {
  if (text) m_secondLabels[key] = QString::fromWCharArray(text);
}

QString CDrawCurve::GetLabel(int key) const {
  auto it = m_gridLabels.find(key);
  return it == m_gridLabels.end() ? QString() : it->second;
}

void CDrawCurve::SetTitle(const wchar_t* text) {
  if (text) m_title = QString::fromWCharArray(text);
}

void CDrawCurve::AddPoint(ST_CurvePoint point) {
  CAutoLock hold(&m_lock);
  m_points.push_back(point);
}

void CDrawCurve::InsertPoint(ST_CurvePoint point) {
  // upper_bound puts a point after those with the same x, so equal times keep their order of
  // insertion: a second 20 in 10, 20, 30 lands just before 30. The list must already be sorted.
  auto at = std::upper_bound(m_points.begin(), m_points.end(), point.x,
                             [](int x, const ST_CurvePoint& p) { return x < p.x; });
  m_points.insert(at, point);
}

void CDrawCurve::Clear() {
  CAutoLock hold(&m_lock);
  m_points.clear();
}

// Points at x itself stay: trimming 40, 50, 60 at 50 leaves 40 and 50.
void CDrawCurve::TrimPoints(int x) {
  CAutoLock hold(&m_lock);
  m_points.erase(std::remove_if(m_points.begin(), m_points.end(), [x](const ST_CurvePoint& p) { return p.x > x; }),
                 m_points.end());
}

void CDrawCurve::Draw(QPainter* painter, RECT rect, int from, int to, int subdivisions) {
  if (!painter) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const double W = R - L;
  const double H = B - T;
  // At least 1, so that the row height below can be computed with no grid.
  const int grids = m_nGridCount > 0 ? m_nGridCount : 1;
  const double h = H / grids;
  painter->setFont(CreateUIFontOfHeight(static_cast<int>(std::min(h, 12.0)), 700));

  painter->setPen(SolidPen(kAxisColour));
  painter->drawLine(L, B, L, T);
  painter->drawLine(L, T, R, T);

  for (int i = 0; i < m_nGridCount; ++i) {
    // Rows count upwards from the bottom. With B = 200, a height of 100 and five rows the lines
    // lie at 200, 180, 160, 140 and 120; the top edge at 100 was drawn above.
    const int y = static_cast<int>(B - i * h);
    painter->setPen(SolidPen(kAxisColour));
    painter->drawLine(L, y, R, y);
    if (subdivisions > 0) {
      painter->setPen(DotPen(kDotColour));
      for (int j = 1; j < subdivisions; ++j) {
        const int yy = static_cast<int>(y - j * h / subdivisions);
        painter->drawLine(L, yy, R, yy);
      }
    }
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(L - 45, y - 8, L - 5, y + 8), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      GetLabel(i));
  }

  if (!m_title.isEmpty()) {
    // Kept for GetRect, which therefore reports the box of the last draw that had a title.
    m_titleRect = RECT{L - 45, T - 20, L - 5, static_cast<int>(T + h)};
    painter->setPen(Qt::black);
    // A text of several lines in the window system stays at the top of its
    // box whatever its bottom flag says: above the top row's label.
    painter->drawText(ToQRect(m_titleRect.left, m_titleRect.top, m_titleRect.right, m_titleRect.bottom),
                      Qt::AlignTop | Qt::AlignRight, m_title);
  }

  // from and to only choose which points are drawn. The scale below still spans the whole range,
  // so a narrower choice is not stretched to the full width.
  int lo = static_cast<int>(m_dHorzMin), hi = static_cast<int>(m_dHorzMax);
  if (from != -1) lo = from;
  if (to != -1) hi = to;
  if (W > 0 && H > 0) {
    const double sx = (m_dHorzMax - m_dHorzMin) / W;
    const double sy = (m_dVertMax - m_dVertMin) / H;
    painter->setPen(SolidPen(kAxisColour));
    bool drawn = false;
    QPoint last;
    for (const ST_CurvePoint& p : m_points) {
      if (p.x < lo) continue;
      if (p.x > hi) break;
      // With a range of 0 to 100 over 200 pixels, sx is 0.5 and x = 25 lands 50 pixels right of L.
      // The vertical term is subtracted because painter coordinates grow downwards.
      const QPoint at(static_cast<int>(L + (p.x - m_dHorzMin) / sx), static_cast<int>(B - (p.y - m_dVertMin) / sy));
      // The first visible point has no predecessor, so a single point shows as the marker alone.
      if (drawn) painter->drawLine(last, at);
      last = at;
      drawn = true;
    }
    if (drawn) DrawCurveMarker(painter, last.x(), last.y(), kAxisColour);
  }
  painter->restore();
  // Set after restore(), so the caller's painter comes back with a black pen and not with its
  // former one.
  painter->setPen(Qt::black);
}

// ---- CDrawPulse ----

void CDrawPulse::SetRange(unsigned begin, unsigned end) {
  if (begin < end) {
    m_nBegin = begin;
    m_nEnd = end;
  }
}

void CDrawPulse::SetItems(const ST_PulseItem* item) {
  if (item) m_items.push_back(*item);
}

void CDrawPulse::TrimItems(unsigned time) {
  m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [time](const ST_PulseItem& i) { return i.time > time; }),
                m_items.end());
}

void CDrawPulse::SetTitle(const wchar_t* text) {
  if (text) m_title = QString::fromWCharArray(text);
}

void CDrawPulse::SetTitleA(const char* text) {
  if (text) m_title = QString::fromUtf8(text).left(259);
}

void CDrawPulse::Draw(QPainter* painter, RECT rect, int from, int to) {
  const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  if (!painter || m_nEnd <= m_nBegin || R <= L || B <= T) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setFont(CreateUIFontOfHeight(std::min(B - T - 2, 9), 400));
  const int m = (T + B) / 2;
  painter->setPen(DotPen(kAxisColour));
  painter->drawLine(L, m, R, m);
  if (!m_title.isEmpty()) {
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(L - 66, T, L - 2, B), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
  }
  if (!m_items.empty()) {
    const double s = static_cast<double>(m_nEnd - m_nBegin) / (R - L);
    // The two levels lie a third of the height from the middle: for T = 0 and B = 30, m is 15 and
    // a is 9, so on is drawn at 6 and off at 24.
    const int a = static_cast<int>(0.33 * (B - T));
    unsigned lo = m_nBegin, hi = m_nEnd;
    if (from != -1) lo = static_cast<unsigned>(from);
    if (to != -1) hi = static_cast<unsigned>(to);
    painter->setPen(SolidPen(kSignalColour));
    bool drawn = false;
    QPoint last;
    bool lastOn = false;
    for (const ST_PulseItem& item : m_items) {
      if (item.time < lo) continue;
      if (item.time > hi) break;
      // A state of 0x100 counts as off, because its low byte is zero.
      const bool on = (item.state & 0xFF) != 0;
      const int x = static_cast<int>(L + (item.time - m_nBegin) / s);
      const int y = on ? m - a : m + a;
      if (!drawn) {
        // The first visible item's level is extended back to the left edge, as nothing earlier is
        // taken into account.
        painter->drawLine(L, y, x, y);
      } else {
        // A change is drawn at the previous item's x, so an item's level covers the stretch that
        // leads up to it. With on at x = 10 and off at x = 30 the line is high up to 10, drops
        // there and runs low to 30. Nothing but the marker is drawn past the last item.
        if (on != lastOn) painter->drawLine(last.x(), last.y(), last.x(), y);
        painter->drawLine(last.x(), y, x, y);
      }
      last = QPoint(x, y);
      lastOn = on;
      drawn = true;
    }
    if (drawn) DrawCurveMarker(painter, last.x(), last.y(), kSignalColour);
  }
  painter->restore();
}

// ---- CDrawColorCell ----

void CDrawColorCell::SetRange(double min, double max) {
  if (min < max) {
    m_dMin = min;
    m_dMax = max;
  }
}

void CDrawColorCell::SetCells(const ST_ColorCell* cell) {
  if (!cell) return;
  CAutoLock hold(&m_lock);
  // Sorted by start, which the early break in Draw relies on. Where cells overlap, the one with
  // the later start, or among equal starts the one inserted later, is painted on top.
  auto at = std::upper_bound(m_cells.begin(), m_cells.end(), cell->start,
                             [](int start, const ST_ColorCell& c) { return start < c.start; });
  m_cells.insert(at, *cell);
}

void CDrawColorCell::Clear() {
  CAutoLock hold(&m_lock);
  m_cells.clear();
}

void CDrawColorCell::SetTitle(const wchar_t* text) {
  if (text) m_title = QString::fromWCharArray(text);
}

void CDrawColorCell::DrawTitle(QPainter* painter, const RECT& rect) {
  if (m_title.isEmpty()) return;
  painter->save();
  painter->setFont(CreateUIFontOfHeight(12, 700));
  painter->drawText(ToQRect(rect.left - 102, rect.top - 3, rect.left - 2, rect.bottom + 3),
                    Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
  painter->restore();
}

void CDrawColorCell::Draw(QPainter* painter, RECT rect, int from, int to) {
  if (!painter) return;
  // Drawn before the checks below, so a strip without cells still shows its title.
  DrawTitle(painter, rect);
  CAutoLock hold(&m_lock);
  const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  if (m_cells.empty() || m_dMin >= m_dMax || R - L <= 0 || B - T <= 0) return;
  const double s = (m_dMax - m_dMin) / (R - L);
  const int lo = static_cast<int>(from == -1 ? m_dMin : from);
  const int hi = static_cast<int>(to == -1 ? m_dMax : to);
  for (const ST_ColorCell& cell : m_cells) {
    // Only a cell's start is in order, so one that ends too early is skipped and the search goes
    // on.
    if (cell.end < lo) continue;
    if (cell.start > hi) break;
    int start = cell.start, end = cell.end;
    if (start < lo) {
      start = lo;
      if (end > hi) end = hi;
    }
    double x1 = (start - m_dMin) / s + L;
    double x2 = (end - m_dMin) / s + L;
    // The end is inclusive, so once a unit is wider than two pixels the cell is stretched over its
    // last unit, less one pixel. At 10 pixels per unit a cell 3 to 5 runs from L + 30 to L + 59,
    // which leaves a thin gap before a cell that starts at 6.
    if (1 / s > 2) x2 += 1 / s - 1;
    x2 = std::ceil(x2);
    if (x1 < L) x1 = L;
    if (x2 > R) x2 = R;
    // A cell whose ends fall on the same pixel, such as start = end = m_dMin at a coarse scale,
    // would have no width; it gets one pixel so that it stays visible.
    if (static_cast<int>(x1) == static_cast<int>(x2)) x2 = x1 + 1;
    const int left = static_cast<int>(x1), right = static_cast<int>(x2);
    // The height stops one row short of the rectangle's own: T = 0 and B = 10 fill rows 0 to 8.
    if (right > left && B - 1 > T) painter->fillRect(QRect(left, T, right - left, B - 1 - T), ToQColor(cell.colour));
  }
}
