/*
 * Fills the plot area of the curve window with one of eight preset value grids or with event
 * markers, chosen by m_nMode at each paint. The constructor sets up the curves from kSetup;
 * samples go into curve 1 alone, while events are kept in m_items and placed anew for each paint.
 * The visible range comes from the base window's ruler, and DrawPlot hands it to every curve
 * before drawing. Samples are placed relative to the base's begin second and first time stamp, so
 * SetTimeInfo has to come before AddTemperature.
 */
#include "LunoqPlayer/windows/WndCurveTemplate.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "helper/Helpers.h"

namespace {

int SecondOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

QRect ToQRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

// One row of the table: value range, number of grid rows, and the labels as first value and step.
// For curve 1 the ten labels run from -10 by 11 up to 89, and the top value 100 has no label.
struct CurveSetup {
  double min, max;
  int rows;
  int firstLabel, labelStep;
  bool timeRange;
};

// Curve 1's labels are trunc(11 x i) - 10; the others first + i x step.
constexpr CurveSetup kSetup[CWndCurveTemplate::kCurveCount] = {
    {0, 9, 8, 1, 1, false},      {-10, 100, 10, -10, 11, true}, {0, 400, 5, 0, 80, true},
    {0, 10, 5, 0, 2, true},      {0, 10000, 10, 0, 1000, true}, {0, 80, 8, 0, 10, true},
    {0, 5000, 5, 0, 1000, true}, {0, 10000, 5, 0, 2000, true},
};

}  // namespace

CWndCurveTemplate::CWndCurveTemplate(QWidget* parent) : CWndCurveBase(parent) {
  SetAccessibleNameText(this, 10319);
  // Until SetTimeInfo supplies a group, the current local time stands in, so FormatTimeText has a
  // valid date to count from.
  m_stBegin = lunoq::LocalNow();
  m_nBeginSecond = SecondOfDay(m_stBegin);
  for (int c = 0; c < kCurveCount; ++c) {
    const CurveSetup& s = kSetup[c];
    m_curves[c].SetVertRange(s.min, s.max);
    m_curves[c].SetGridCount(s.rows);
    for (int i = 0; i < s.rows; ++i) {
      const std::wstring label = std::to_wstring(s.firstLabel + i * s.labelStep);
      m_curves[c].SetXLabel(i, label.c_str());
    }
    if (s.timeRange) m_curves[c].SetHorzRange(0, CDrawTimeScale::kDaySeconds);
  }
  m_curves[1].SetTitle(L"\u2103");
}

void CWndCurveTemplate::SetMode(int code) {
  m_nMode = code;
  update();
}

void CWndCurveTemplate::SetTimeRange(unsigned begin, unsigned end) {
  CWndCurveBase::SetTimeRange(begin, end);
  m_curves[1].SetHorzRange(begin, end);
  if (begin < end) InvalidatePlot();
}

void CWndCurveTemplate::SetCurveItems(const std::vector<AVFILEEventItem_S>& items) {
  // Items() returns a reference to m_items, so a caller may pass the same list back; the copy is
  // then skipped, but the curves are still emptied.
  if (&items != &m_items) m_items = items;
  for (CDrawCurve& curve : m_curves) curve.Clear();
  update();
}

void CWndCurveTemplate::AddTemperature(int64_t timeStamp, int temperature) {
  // Time stamps are in microseconds: with a begin of 30615, a stamp 2500000 after the base gives
  // 30617.5, stored as second 30617.
  const int x = static_cast<int>(m_nBeginSecond + (timeStamp - m_llBaseTime) / 1000000.0);
  // The cast restores the sign of the 16-bit value: 0xFFF6 becomes -10.
  const int value = static_cast<int16_t>(temperature & 0xFFFF);
  m_curves[1].InsertPoint({x, value});
  InvalidatePlot();
}

void CWndCurveTemplate::ClearData() {
  m_curves[1].Clear();
  m_curves[1].SetVertRange(-10, 100);
}

void CWndCurveTemplate::TrimToTime(int second) {
  m_curves[1].TrimPoints(second);
  InvalidatePlot();
}

void CWndCurveTemplate::OnXRangeChanged(double begin, double end) {
  m_curves[1].SetHorzRange(begin, end);
  InvalidatePlot();
}

QString CWndCurveTemplate::FormatTimeText(double second, const QPoint*) {
  lunoq::SystemTime midnight = m_stBegin;
  midnight.wHour = midnight.wMinute = midnight.wSecond = midnight.wMilliseconds = 0;
  const lunoq::SystemTime t = AddSecondsToSystemTime(midnight, static_cast<int>(second));
  return QString::asprintf("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

void CWndCurveTemplate::DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) {
  for (CDrawCurve& curve : m_curves) curve.SetHorzRange(begin, end);
  const int from = static_cast<int>(begin), to = static_cast<int>(end);
  int curve = -1;
  switch (m_nMode) {
    case 2100:
    case 2200:
      DrawEventView(painter, *graph, begin, end);
      return;
    case 2500:
      curve = 0;
      break;
    case 2600:
    case 3100:
      curve = 1;
      break;
    case 3200:
      curve = 2;
      break;
    case 4100:
      curve = 3;
      break;
    case 4200:
      curve = 4;
      break;
    case 4300:
      curve = 5;
      break;
    case 4400:
      curve = 6;
      break;
    case 4500:
      curve = 7;
      break;
    default:
      return;
  }
  m_curves[curve].Draw(painter, *graph, from, to, 0);
}

std::vector<std::pair<int, QRect>> CWndCurveTemplate::EventMarkerRects(const RECT& g, double begin, double end) const {
  std::vector<std::pair<int, QRect>> out;
  if (g.right <= g.left || g.bottom <= g.top || !(begin < end)) return out;
  // Markers are staggered around the middle so that close events overlap less. In a graph 242
  // high, step is (242 - 22) / 20 = 11: event 1 is moved up by 11, events 2 to 5 down by 22 to 55,
  // and event 6 starts again at 0. The index counts hidden events too, so zooming does not change
  // an event's height.
  const int step = (g.bottom - g.top - kMarkerSize) / 20;
  const int mid = (g.top + g.bottom) / 2;
  for (size_t k = 0; k < m_items.size(); ++k) {
    const lunoq::SystemTime& t = m_items[k].stTime;
    const int s = SecondOfDay(t);
    if (s < begin || s > end) continue;
    int offset = static_cast<int>(k % 6) * step;
    if (k < 2) offset = -offset;
    const int x = ValueToPixelX(g.left, g.right, s, begin, end);
    out.emplace_back(static_cast<int>(k), ToQRect(x, mid + offset - kMarkerSize, x + kMarkerSize, mid + offset));
  }
  return out;
}

void CWndCurveTemplate::DrawEventView(QPainter* painter, const RECT& g, double begin, double end) {
  if (g.right <= g.left || g.bottom <= g.top || !(begin < end)) return;
  const double r = (g.bottom - g.top) / 9.0;
  painter->save();
  const QFont font = CreateUIFontOfHeight(static_cast<int>(std::min(r, 12.0)), 700);
  painter->setFont(font);
  const int th = QFontMetrics(font).boundingRect(QString::fromUtf8("ABC中文")).height();
  for (int i = 0; i <= 8; ++i) {
    const int y = static_cast<int>(g.bottom - i * r);
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(g.left - 40, y + th / 2 - th, g.left - 2, y + th / 2),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(i));
    painter->setPen(QPen(ToQColor(0xAEAEAE), 0));
    painter->drawLine(g.left, y, g.right, y);
  }
  painter->restore();
  if (m_items.empty()) return;
  // The image is loaded at the first paint that has events; while it is not valid, each such paint
  // tries again and draws the grid alone.
  if (!m_imgMarker.IsValid()) m_imgMarker.Load(std::string(GetModuleFolder()) + "Theme/curve/round_point.png");
  if (!m_imgMarker.IsValid()) return;
  for (const auto& [k, rect] : EventMarkerRects(g, begin, end)) m_imgMarker.Draw(painter, rect);
}
