// The value curve of the curve panel chosen by a mode code: the temperature
// of the status sections (mode 3100, the panel's choice), six further value
// grids that only show their axes, or the recorder's events as markers on
// the time axis (modes 2100 and 2200). Positions are seconds of the day;
// the group's duration is kept in seconds like every curve's. UI thread only.
#pragma once

#include <QRect>

#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/DrawCurve.h"
#include "LunoqPlayer/windows/WndCurveBase.h"

class CWndCurveTemplate : public CWndCurveBase {
 public:
  static constexpr int kCurveCount = 8;
  static constexpr int kModeTemperature = 3100;
  static constexpr int kModeEvents = 2200;
  static constexpr int kMarkerSize = 22;

  explicit CWndCurveTemplate(QWidget* parent = nullptr);

  void SetMode(int code);
  int GetMode() const { return m_nMode; }
  // Seconds of the day.
  void SetTimeRange(unsigned begin, unsigned end) override;
  // Replaces the events and empties every curve.
  void SetCurveItems(const std::vector<AVFILEEventItem_S>& items);
  // The low 16 bits of temperature as a signed value, in order of its second.
  void AddTemperature(int64_t timeStamp, int temperature);
  void ClearData();
  void TrimToTime(int second);

  const CDrawCurve& Curve(int index) const { return m_curves[index]; }
  const std::vector<AVFILEEventItem_S>& Items() const { return m_items; }
  // The marker rectangles of the event view in a graph area for the visible
  // range: (event index, rectangle) of each event inside the range.
  std::vector<std::pair<int, QRect>> EventMarkerRects(const RECT& graph, double begin, double end) const;

 protected:
  void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) override;
  void OnXRangeChanged(double begin, double end) override;
  QString FormatTimeText(double second, const QPoint* point) override;

 private:
  void DrawEventView(QPainter* painter, const RECT& graph, double begin, double end);

  int m_nMode = kModeEvents;
  std::vector<AVFILEEventItem_S> m_items;
  CDrawCurve m_curves[kCurveCount];
  CCxImg m_imgMarker;
};
