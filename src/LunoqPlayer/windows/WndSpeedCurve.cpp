/*
 * Turns GPS speed samples into points of one CDrawCurve, with seconds of the day across and speed
 * in the chosen unit upwards. AddSpeedInfo does the main work: it converts the sample, grows the
 * value axis if needed and then adds the point. Range changes from the base class are passed on to
 * the curve, which does the drawing.
 */
#include "LunoqPlayer/windows/WndSpeedCurve.h"

#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

int SecondOfDay(const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }

}  // namespace

CWndSpeedCurve::CWndSpeedCurve(QWidget* parent) : CWndCurveBase(parent) {
  SetAccessibleNameText(this, 10318);
  m_curve.SetTitle(L"km/h");
  m_curve.SetGridCount(5);
  m_curve.SetColumnCount(10);
  m_stBegin = lunoq::LocalNow();
  m_nBeginSecond = SecondOfDay(m_stBegin);
  // Matches the km/h title set above, so a first SetSpeedUnit(0) has nothing to change.
  m_nSpeedUnit = 0;
}

void CWndSpeedCurve::SetTimeRange(unsigned begin, unsigned end) {
  // Both ends are seconds of the day: the ruler takes its level from them.
  CWndCurveBase::SetTimeRange(begin, end);
  m_curve.SetHorzRange(begin, end);
  if (begin < end) InvalidatePlot();
}

void CWndSpeedCurve::SetSpeedRange(double min, double max) {
  // Written as a negation so that a NaN bound is refused too.
  if (!(min < max)) return;
  m_curve.SetVertRange(min, max);
  // One label per grid line, each the value the line stands at.
  const int rows = m_curve.GetGridCount() > 0 ? m_curve.GetGridCount() : 5;
  for (int i = 0; i < rows; ++i) {
    const std::wstring text = std::to_wstring(static_cast<int>(i * (max - min) / rows));
    m_curve.SetXLabel(i, text.c_str());
  }
}

void CWndSpeedCurve::AddSpeedInfo(int64_t timeStamp, int rawSpeed, int unit) {
  const int x = static_cast<int>(m_nBeginSecond + (timeStamp - m_llBaseTime) / 1000000.0);
  SetSpeedUnit(unit);
  const int v = static_cast<int>(SpeedToUnit(rawSpeed, unit == 1 ? 1 : 0));
  if (v > m_curve.GetVertMax() || m_curve.GetPointCount() == 0) {
    // Finds the fewest rows of 30, at least five, that hold v: 150 stays at 5 rows, 170 needs 6
    // and an axis up to 180. The grid count must be set before SetSpeedRange, which reads it to
    // space the labels.
    int n = 5;
    while (30 * n < v) ++n;
    m_curve.SetGridCount(n);
    m_curve.SetVertRange(0, 30 * n);
    SetSpeedRange(0, 30 * n);
    InvalidateAxes();
  }
  m_curve.AddPoint({x, v});
  InvalidatePlot();
}

void CWndSpeedCurve::ClearData() {
  m_curve.Clear();
  m_curve.SetVertRange(0, 150);
}

void CWndSpeedCurve::TrimToTime(int second) {
  m_curve.TrimPoints(second);
  InvalidatePlot();
}

void CWndSpeedCurve::SetSpeedUnit(int unit) {
  if (unit == m_nSpeedUnit) return;
  m_nSpeedUnit = unit;
  m_curve.SetTitle(unit == 1 ? L"mph" : L"km/h");
  RECT title{0, 0, 0, 0};
  m_curve.GetRect(&title);
  InvalidateRECT(title);
}

void CWndSpeedCurve::DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) {
  m_curve.Draw(painter, *graph, static_cast<int>(begin), static_cast<int>(end), 3);
}

void CWndSpeedCurve::OnXRangeChanged(double begin, double end) {
  m_curve.SetHorzRange(begin, end);
  InvalidatePlot();
}

// Counts from midnight of the day in m_stBegin and drops the fraction, so 36123.9 reads 10:02:03.
QString CWndSpeedCurve::FormatTimeText(double second, const QPoint*) {
  lunoq::SystemTime midnight = m_stBegin;
  midnight.wHour = midnight.wMinute = midnight.wSecond = 0;
  midnight.wMilliseconds = 0;
  const lunoq::SystemTime t = AddSecondsToSystemTime(midnight, static_cast<int>(second));
  return QString::asprintf("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}
