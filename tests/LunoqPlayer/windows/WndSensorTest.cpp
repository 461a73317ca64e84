// The G-sensor and gyro curves: value mapping, negative values, undefined
// quotients and the drawing of the series, read back offscreen.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "LunoqPlayer/skin/SkinColor.h"
#include "LunoqPlayer/windows/WndSensor.h"

namespace {

constexpr int64_t kBase = 5'000'000'000;

AVFILEFileInfo_S TenOClockHour() {
  AVFILEFileInfo_S info{};
  info.stStart = lunoq::SystemTime{2026, 5, 0, 14, 10, 0, 0, 0};
  info.nDuration = 3600 * 1000;
  info.llFirstTime = kBase;
  return info;
}

template <class W>
void Open(W& wnd) {
  wnd.resize(640, 200);
  const AVFILEFileInfo_S info = TenOClockHour();
  wnd.m_nTotalMs = info.nDuration;
  wnd.SetTimeInfo(&info);
  wnd.UpdateTimeAxis();
}

int64_t At(int second) { return kBase + int64_t(second) * 1'000'000; }

TEST(WndSensorTest, ValuesMapAroundTheMiddleLine) {
  CWndSensor g;
  CWndAngle gyro;
  Open(g);
  Open(gyro);
  const RECT r = g.GraphRect();
  const int h = r.bottom - r.top;
  struct Case {
    CWndSensor* wnd;
    int value;
    int y;
  } cases[] = {
      {&g, 15, r.top},
      {&g, -15, r.bottom},
      {&g, 0, r.top + h / 2},
      {&g, -5, r.top + int(20 * h / 30)},
      {&g, 20, r.top + int(-5.0 * h / 30)},  // one sixth above the top
      {&g, 40, r.top - h / 2},               // limited to 30
      {&g, -25, r.bottom},
      {&gyro, 50, r.top},
      {&gyro, 80, r.top},
      {&gyro, -80, r.bottom},
      {&gyro, -25, r.top + int(75.0 * h / 100)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.wnd->ValueToY(c.value), c.y) << c.value;
}

TEST(WndSensorTest, QuotientsKeepTheirSignAndAZeroUnitGivesNoPoint) {
  CWndSensor g;
  Open(g);
  struct Case {
    ST_BFrameGSensor section;
    bool point;
    int x, y, z;
  } cases[] = {
      {{-2000, 500, 20000, 1000, {}}, true, -2, 0, 20},
      {{-32768, 32767, 0, 1, {}}, true, -32768, 32767, 0},
      {{100, -100, 0, 0, {}}, false, 0, 0, 0},  // a zero unit
      {{0, 0, 0, 0, {}}, false, 0, 0, 0},       // 0 / 0
  };
  for (const Case& c : cases) {
    g.ClearData();
    g.AddGSensorInfo(At(10), &c.section);
    ASSERT_EQ(g.Series(0).size(), c.point ? 1u : 0u) << c.section.AccelerateX;
    if (!c.point) continue;
    EXPECT_EQ(g.Series(0)[0].value, c.x);
    EXPECT_EQ(g.Series(1)[0].value, c.y);
    EXPECT_EQ(g.Series(2)[0].value, c.z);
  }
  // The gyro takes the rates as they stand.
  CWndAngle gyro;
  const ST_BFrameGyro rates{-80, 25, 7, 0, {}};
  gyro.AddGyroSensorInfo(At(1), &rates);
  EXPECT_EQ(gyro.Series(0)[0].value, -80);
}

// Column of a second of the open hour in the graph area.
int ColumnOf(const CWndSensor& wnd, int second) {
  const RECT r = wnd.GraphRect();
  return static_cast<int>(r.left +
                          (36000 + second - wnd.GetXMin()) / ((wnd.GetXMax() - wnd.GetXMin()) / (r.right - r.left)));
}

TEST(WndSensorTest, NegativeValuesAreDrawnBelowTheMiddleInArrivalOrder) {
  CWndSensor g;
  Open(g);
  for (int s = 0; s < 1800; s += 10) g.AddPoint(At(s), -5, 10, 10);
  g.AddPoint(At(4000), -5, 10, 10);  // past the hour: ends the series
  g.AddPoint(At(2400), -5, 10, 10);  // back inside, but after the end: not drawn
  const QImage image = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb x = ToQColor(0xE61414).rgb();
  const RECT r = g.GraphRect();
  const int middle = r.top + (r.bottom - r.top) / 2;
  const int yMinus5 = g.ValueToY(-5);
  ASSERT_GT(yMinus5, middle);
  EXPECT_EQ(image.pixel(ColumnOf(g, 900), yMinus5), x);
  EXPECT_NE(image.pixel(ColumnOf(g, 2400), yMinus5), x);
  EXPECT_NE(image.pixel(ColumnOf(g, 900), g.ValueToY(0)), x);
  EXPECT_EQ(image.pixel(ColumnOf(g, 900), g.ValueToY(10)), ToQColor(0x327C1C).rgb());  // z drawn last

  // No duration: grid and legend, no line.
  g.ClearData();
  for (int s = 0; s < 1800; s += 10) g.AddPoint(At(s), -5, 10, 10);
  const QImage empty = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(empty.pixel(ColumnOf(g, 900), yMinus5), x);
  EXPECT_EQ(empty.pixel(10, 11), x);  // the legend's x box
  // A seek empties the series whatever the second.
  g.TrimToTime(86000);
  EXPECT_TRUE(g.Series(0).empty());
}

TEST(WndSensorTest, SevenDottedGridLines) {
  CWndSensor g;
  Open(g);
  const QImage image = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const RECT r = g.GraphRect();
  // The 7 dotted lines of the G grid, 6 bands of (h / 6) pixels.
  int lines = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    int grey = 0;
    for (int px = r.left + 1; px < r.left + 40; ++px) grey += image.pixel(px, y) == qRgb(0xAE, 0xAE, 0xAE);
    lines += grey > 5;
  }
  EXPECT_EQ(lines, 7);
}

}  // namespace
