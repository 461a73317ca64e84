// The G-sensor curve (CWndSensor: three acceleration axes on a -15..+15 G
// grid) and the gyro curve (CWndAngle: three rates on a -50..+50 grid),
// each three coloured lines against the time of day. Negative values lie
// below the middle line. UI thread only.
#pragma once

#include <QFont>

#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/windows/WndCurveBase.h"

class CWndSensor : public CWndCurveBase {
 public:
  struct SensorPoint {
    int64_t timeStamp;  // microseconds
    int value;
  };
  // The value grid of a sensor window.
  struct Scale {
    int clampLimit;  // values are limited to +-clampLimit
    int topValue;    // the value on the graph's top edge (the bottom is -topValue)
    int gridLines;
    const char* legend[3];
  };

  explicit CWndSensor(QWidget* parent = nullptr);

  // Each axis in G (axis / Unit); a section with a zero unit adds no point.
  void AddGSensorInfo(int64_t timeStamp, const ST_BFrameGSensor* section);
  void AddPoint(int64_t timeStamp, int x, int y, int z);
  void ClearData();
  void TrimToTime(int second);
  // Seconds of the day.
  void SetTimeRange(unsigned begin, unsigned end) override;
  void SetXRange(double min, double max);
  // The y of a value in the graph area of the last layout.
  int ValueToY(int value) const;

  // The playing group's duration; the lines are drawn only while it is > 0.
  int m_nTotalMs = 0;

  const std::vector<SensorPoint>& Series(int axis) const { return m_series[axis]; }
  double GetXMin() const { return m_dXMin; }
  double GetXMax() const { return m_dXMax; }

 protected:
  CWndSensor(QWidget* parent, const Scale& scale);
  virtual QString GridLabel(int line) const;

  void DrawPlot(QPainter* painter, const RECT* graph, double begin, double end) override;
  void OnXRangeChanged(double begin, double end) override;

 private:
  Scale m_scale;
  int m_nScaleMin = -3;
  int m_nScaleMax = 3;
  QFont m_labelFont;
  std::vector<SensorPoint> m_series[3];
  double m_dXMax = 100;
  double m_dXMin = 0;
};

class CWndAngle : public CWndSensor {
 public:
  explicit CWndAngle(QWidget* parent = nullptr);
  // The three rates as they stand; the section's unit is not used.
  void AddGyroSensorInfo(int64_t timeStamp, const ST_BFrameGyro* section);

 protected:
  QString GridLabel(int line) const override;
};
