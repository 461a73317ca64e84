// The speed curve of the playing group against the time of day: one line
// through a CDrawCurve, fed one point per GPS section of the side data. The
// value axis starts at 0..150 (5 rows of 30) and widens by rows of 30 to
// hold the fastest point. UI thread only.
#pragma once

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/windows/DrawCurve.h"
#include "LunoqPlayer/windows/WndCurveBase.h"

class CWndSpeedCurve : public CWndCurveBase {
 public:
  explicit CWndSpeedCurve(QWidget* parent = nullptr);

  // Seconds of the day.
  void SetTimeRange(unsigned begin, unsigned end) override;
  void SetSpeedRange(double min, double max);
  // rawSpeed in hundredths of km/h; unit 1 shows miles per hour.
  void AddSpeedInfo(int64_t timeStamp, int rawSpeed, int unit);
  void ClearData();
  void TrimToTime(int second);
  void SetSpeedUnit(int unit);

  const CDrawCurve& Curve() const { return m_curve; }

 protected:
  void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) override;
  void OnXRangeChanged(double begin, double end) override;
  QString FormatTimeText(double second, const QPoint* point) override;

 private:
  CDrawCurve m_curve;
  int m_nSpeedUnit = -1;
};
