/*
 * Keeps three time-stamped value series and paints them as coloured lines over a labelled value
 * grid. The Scale given to the constructor sets that grid, so the gyro window shares storage and
 * drawing and differs in its scale, its labels and how it reads a section. Samples arrive through
 * AddPoint, which asks for a repaint; DrawPlot then places the visible ones by the x range and
 * ValueToY. No curve shows until m_nTotalMs is above zero.
 */
#include "LunoqPlayer/windows/WndSensor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/DrawHelpers.h"

namespace {

// A COLORREF is 0x00BBGGRR, so these are blue, red and green. The index is the one used for
// m_series and Scale::legend.
constexpr COLORREF kSeriesColour[3] = {0xE61414, 0x201AEB, 0x327C1C};
constexpr COLORREF kGridColour = 0xAEAEAE;

const CWndSensor::Scale& GSensorScale() {
  static const CWndSensor::Scale scale{30, 15, 7, {"x", "y", "z"}};
  return scale;
}
const CWndSensor::Scale& GyroScale() {
  static const CWndSensor::Scale scale{50, 50, 5, {"gx", "gy", "gz"}};
  return scale;
}

// QRect counts both corner points as inside, while r and b are the first pixels outside, hence the
// - 1.
QRect ToQRect(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

}  // namespace

CWndSensor::CWndSensor(QWidget* parent) : CWndSensor(parent, GSensorScale()) { SetAccessibleNameText(this, 10316); }

CWndSensor::CWndSensor(QWidget* parent, const Scale& scale)
    : CWndCurveBase(parent), m_scale(scale), m_labelFont(CreateUIFontOfHeight(12, 700)) {}

void CWndSensor::AddGSensorInfo(int64_t timeStamp, const ST_BFrameGSensor* section) {
  if (!section || section->Unit == 0) return;  // no defined quotient: no point
  const double unit = section->Unit;
  // Drops the fraction toward zero: with a Unit of 1000, 1900 becomes 1 and -1900 becomes -1.
  auto axis = [unit](int16_t a) { return static_cast<int>(std::trunc(a / unit)); };
  AddPoint(timeStamp, axis(section->AccelerateX), axis(section->AccelerateY), axis(section->AccelerateZ));
}

void CWndSensor::AddPoint(int64_t timeStamp, int x, int y, int z) {
  m_series[0].push_back({timeStamp, x});
  m_series[1].push_back({timeStamp, y});
  m_series[2].push_back({timeStamp, z});
  InvalidatePlot();
}

void CWndSensor::ClearData() {
  m_nTotalMs = 0;
  for (auto& series : m_series) series.clear();
  InvalidatePlot();
}

void CWndSensor::TrimToTime(int) {
  for (auto& series : m_series) series.clear();
  InvalidatePlot();
}

void CWndSensor::SetTimeRange(unsigned begin, unsigned end) {
  CWndCurveBase::SetTimeRange(begin, end);
  SetXRange(begin, end);
  if (begin < end) InvalidatePlot();
}

// An empty or reversed range is ignored and the last one stays, which keeps perPixel in DrawPlot
// above zero.
void CWndSensor::SetXRange(double min, double max) {
  if (min < max) {
    m_dXMin = min;
    m_dXMax = max;
  }
}

void CWndSensor::OnXRangeChanged(double begin, double end) {
  SetXRange(begin, end);
  InvalidatePlot();
}

// Zero lies at mid-height. With topValue 15 and a graph 300 high, 15 gives offset 0, 0 gives 150
// and -15 gives 300; -30 would give 450 and is held at 300, the bottom edge.
int CWndSensor::ValueToY(int value) const {
  const RECT& g = GraphRect();
  const int limit = m_scale.clampLimit;
  const double v = std::clamp(value, -limit, limit);
  const int h = g.bottom - g.top;
  int offset = static_cast<int>((m_scale.topValue - v) * h / (2.0 * m_scale.topValue));
  if (v <= 0) offset = std::min(offset, h);
  return g.top + offset;
}

QString CWndSensor::GridLabel(int line) const {
  const int v = (m_nScaleMax - line * ((m_nScaleMax - m_nScaleMin) / 6)) * 5;
  return v > 0 ? QString::asprintf("+%dG", v) : QString::asprintf("%dG", v);
}

void CWndSensor::DrawPlot(QPainter* painter, const RECT* graph, double beginTime, double endTime) {
  const RECT g = *graph;
  const int begin = static_cast<int>(beginTime);
  const int end = static_cast<int>(endTime);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setFont(m_labelFont);
  const int textHeight = painter->fontMetrics().height();
  const int bands = m_scale.gridLines - 1;
  for (int i = 0; i < m_scale.gridLines; ++i) {
    const int y = g.top + i * ((g.bottom - g.top) / bands);
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(g.left - 42, y - textHeight / 2, g.left - 2, y - textHeight / 2 + textHeight),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, GridLabel(i));
    painter->setPen(QPen(ToQColor(kGridColour), 0, Qt::DotLine));
    painter->drawLine(g.left - 2, y, g.right, y);
  }
  for (int k = 0; k < 3; ++k) {
    const int top = 10 + 20 * k;
    FillRectColor(painter, QRect(5, top, 20, 4), kSeriesColour[k]);
    painter->setPen(Qt::black);
    painter->drawText(ToQRect(28, top - 8, 48, top + 4 + 8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QString::fromUtf8(m_scale.legend[k]));
  }
  const int width = g.right - g.left;
  if (m_nTotalMs > 0 && width > 0 && m_dXMax > m_dXMin) {
    const double perPixel = (m_dXMax - m_dXMin) / width;
    for (int k = 0; k < 3; ++k) {
      painter->setPen(QPen(ToQColor(kSeriesColour[k]), 0));
      bool started = false;
      QPoint last;
      for (const SensorPoint& p : m_series[k]) {
        // Time stamps are microseconds and x is whole seconds of the day: a sample 2500000 after
        // m_llBaseTime lands on m_nBeginSecond + 2.
        const int s = static_cast<int>(m_nBeginSecond + (p.timeStamp - m_llBaseTime) / 1000000.0);
        if (s < begin) continue;
        // Stopping here relies on samples being added in time order.
        if (s > end) break;
        const QPoint at(static_cast<int>(g.left + (s - m_dXMin) / perPixel), ValueToY(p.value));
        if (started) painter->drawLine(last, at);
        else painter->drawPoint(at);
        last = at;
        started = true;
      }
    }
  }
  painter->restore();
}

// ---- gyro ----

CWndAngle::CWndAngle(QWidget* parent) : CWndSensor(parent, GyroScale()) { SetAccessibleNameText(this, 10330); }

void CWndAngle::AddGyroSensorInfo(int64_t timeStamp, const ST_BFrameGyro* section) {
  if (section) AddPoint(timeStamp, section->GyroX, section->GyroY, section->GyroZ);
}

// The texts fit GyroScale's five lines from +50 to -50; a change there needs a change here.
QString CWndAngle::GridLabel(int line) const {
  static const char* const kLabels[5] = {"+50", "+25", "0", "-25", "-50"};
  return line >= 0 && line < 5 ? QString::fromLatin1(kLabels[line]) : QString();
}
