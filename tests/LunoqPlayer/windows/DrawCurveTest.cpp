// The curve, pulse and cell drawings, read back from an image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <utility>
#include <vector>

#include "LunoqPlayer/windows/DrawCurve.h"

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kAxis = qRgb(0xAE, 0xAE, 0xAE);
const QRgb kSignal = ToQColor(0xFF5705).rgb();
const QRgb kMarker = ToQColor(0xFA8C64).rgb();

QImage Blank(int w = 200, int h = 160) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(DrawCurveTest, GridLinesLabelsAndRanges) {
  CDrawCurve curve;
  curve.SetXLabel(0, L"0");
  curve.SetXLabel(1, nullptr);
  EXPECT_EQ(curve.GetLabel(0), "0");
  EXPECT_TRUE(curve.GetLabel(1).isEmpty());
  curve.SetHorzRange(5, 5);
  curve.SetHorzRange(6, 5);
  EXPECT_DOUBLE_EQ(curve.GetHorzMin(), 0);
  EXPECT_DOUBLE_EQ(curve.GetHorzMax(), 100);
  curve.SetVertRange(0, 150);
  EXPECT_EQ(curve.GetXMax(), 150);

  QImage image = Blank();
  QPainter painter(&image);
  const RECT rect{50, 20, 150, 120};  // 100 px high, 5 bands of 20
  curve.Draw(&painter, rect, -1, -1, 0);
  painter.end();
  for (int y : {120, 100, 80, 60, 40, 20}) EXPECT_EQ(image.pixel(100, y), kAxis) << y;
  EXPECT_EQ(image.pixel(100, 110), kWhite);
  EXPECT_EQ(image.pixel(50, 70), kAxis);  // the left axis
}

// The unit above the value labels: the top row's label (at T + h) and the
// title (from T - 20 down) never share a pixel row.
TEST(DrawCurveTest, TitleStandsAboveTheTopRowLabel) {
  CDrawCurve curve;
  for (int i = 0; i < 5; ++i) curve.SetXLabel(i, std::to_wstring(i * 30).c_str());
  curve.SetTitle(L"km/h");
  QImage image = Blank(200, 200);
  QPainter painter(&image);
  const RECT rect{60, 40, 160, 190};  // 150 px high, 5 rows of 30: top label centred at y = 70
  curve.Draw(&painter, rect, -1, -1, 0);
  painter.end();
  // Runs of pixel rows with ink left of the curve, above the second row.
  std::vector<std::pair<int, int>> runs;
  for (int y = 10; y < 86; ++y) {
    bool ink = false;
    for (int x = 10; x < 58 && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
    else runs.push_back({y, y});
  }
  ASSERT_EQ(runs.size(), 2u);     // the title, then the top label
  EXPECT_LT(runs[0].second, 62);  // the title ends above the label's line
  EXPECT_GE(runs[1].first, 62);
  RECT box{};
  curve.GetRect(&box);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.bottom, 70);
}

TEST(DrawCurveTest, LineStopsAtTheFirstSampleAfterToAndMarksTheLastPoint) {
  CDrawCurve curve;  // 0..100 both ways in a 100 x 100 rectangle: one unit per pixel
  for (ST_CurvePoint p : {ST_CurvePoint{10, 50}, {40, 50}, {60, 50}, {20, 80}}) curve.AddPoint(p);
  QImage image = Blank();
  QPainter painter(&image);
  const RECT rect{50, 20, 150, 120};
  curve.Draw(&painter, rect, -1, 40, 0);
  painter.end();
  // The sample at x = to is drawn (marker at L + 40); 60 ends the line, so the later 20 is not drawn.
  EXPECT_EQ(image.pixel(50 + 40, 70), kMarker);
  EXPECT_EQ(image.pixel(50 + 25, 70), kAxis);
  EXPECT_EQ(image.pixel(50 + 60, 70), kWhite);
  EXPECT_NE(image.pixel(50 + 20, 40), kMarker);

  // All samples before from: grid only, no marker.
  QImage before = Blank();
  QPainter p2(&before);
  curve.Draw(&p2, rect, 70, 100, 0);
  p2.end();
  EXPECT_EQ(before.pixel(50 + 40, 70), kWhite);
}

TEST(DrawCurveTest, InsertKeepsOrderAndTrimKeepsTheEdge) {
  CDrawCurve curve;
  for (int x : {10, 30, 30}) curve.AddPoint({x, 0});
  curve.InsertPoint({30, 7});
  curve.InsertPoint({20, 1});
  ASSERT_EQ(curve.GetPointCount(), 5);
  EXPECT_EQ(curve.Points()[1].x, 20);
  EXPECT_EQ(curve.Points()[4].y, 7);  // after the samples with the same x
  curve.AddPoint({100, 0});
  curve.AddPoint({101, 0});
  curve.TrimPoints(100);
  EXPECT_EQ(curve.Points().back().x, 100);
  curve.Clear();
  EXPECT_EQ(curve.GetPointCount(), 0);
}

TEST(DrawPulseTest, LevelBetweenItemsIsTheLaterItemsState) {
  CDrawPulse pulse;
  for (ST_PulseItem item : {ST_PulseItem{1, 10, 0}, {1, 20, 0}, {0x100, 30, 0}}) pulse.SetItems(&item);
  QImage image = Blank();
  QPainter painter(&image);
  const RECT rect{50, 20, 150, 50};  // m = 35, amplitude 9
  pulse.Draw(&painter, rect, -1, -1);
  painter.end();
  EXPECT_EQ(image.pixel(50 + 1, 35 - 9), kSignal);  // high from L
  EXPECT_EQ(image.pixel(50 + 15, 35 - 9), kSignal);
  EXPECT_EQ(image.pixel(50 + 20, 35), kSignal);      // vertical edge at L + 20
  EXPECT_EQ(image.pixel(50 + 25, 35 + 9), kSignal);  // low (state 0x100 has a zero low byte)
  EXPECT_EQ(image.pixel(50 + 25, 35 - 9), kWhite);
  EXPECT_EQ(image.pixel(50 + 30, 35 + 9), kMarker);  // marker at L + 30
  EXPECT_EQ(image.pixel(50 + 40, 35 + 9), kWhite);

  pulse.TrimItems(20);
  EXPECT_EQ(pulse.GetItemCount(), 2);
  pulse.SetRange(50, 50);
  EXPECT_EQ(pulse.GetEnd(), 100u);
}

TEST(DrawPulseTest, WithoutItemsOnlyTheMiddleLine) {
  CDrawPulse pulse;
  pulse.SetTitleA("IN1");
  EXPECT_EQ(pulse.GetTitle(), "IN1");
  QImage image = Blank();
  QPainter painter(&image);
  pulse.Draw(&painter, RECT{70, 20, 170, 50}, -1, -1);
  painter.end();
  int dots = 0;
  for (int x = 70; x < 170; ++x) dots += image.pixel(x, 35) == kAxis;
  EXPECT_GT(dots, 20);
  EXPECT_LT(dots, 100);  // dotted
  for (int x = 70; x < 170; ++x) ASSERT_EQ(image.pixel(x, 35 - 9), kWhite);
}

TEST(DrawColorCellTest, SpansOverTheRange) {
  struct Case {
    double min, max;
    int width;
    ST_ColorCell cell;
    int from, to;
    int x1, x2;  // filled [x1, x2) relative to L
  } cases[] = {
      {0, 86400, 864, {3600, 7199, 0x0000FF}, -1, -1, 36, 72},
      {0, 10, 100, {3, 3, 0x0000FF}, -1, -1, 30, 39},
      {0, 10, 100, {4, 4, 0x0000FF}, -1, -1, 40, 49},
      {0, 100, 100, {10, 90, 0x0000FF}, 20, 60, 20, 60},    // starts before from: cut to both
      {0, 100, 100, {30, 150, 0x0000FF}, 20, 60, 30, 100},  // starts inside: only the right edge cuts
  };
  for (const Case& c : cases) {
    CDrawColorCell cells;
    cells.SetRange(c.min, c.max);
    cells.SetCells(&c.cell);
    QImage image = Blank(c.width + 20, 40);
    QPainter painter(&image);
    cells.Draw(&painter, RECT{10, 10, 10 + c.width, 30}, c.from, c.to);
    painter.end();
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_EQ(image.pixel(10 + c.x1, 20), red) << c.cell.start;
    EXPECT_EQ(image.pixel(10 + c.x2 - 1, 20), red) << c.cell.start;
    EXPECT_EQ(image.pixel(10 + c.x1 - 1, 20), kWhite) << c.cell.start;
    if (10 + c.x2 < image.width()) {
      EXPECT_EQ(image.pixel(10 + c.x2, 20), kWhite) << c.cell.start;
    }
    EXPECT_EQ(image.pixel(10 + c.x1, 29), kWhite);  // one short of the bottom
  }
}

TEST(DrawColorCellTest, CellsKeepStartOrder) {
  CDrawColorCell cells;
  EXPECT_TRUE(cells.IsEmpty());
  for (ST_ColorCell c : {ST_ColorCell{50, 60, 1}, {10, 20, 2}, {50, 55, 3}}) cells.SetCells(&c);
  ASSERT_EQ(cells.Cells().size(), 3u);
  EXPECT_EQ(cells.Cells()[0].colour, 2u);
  EXPECT_EQ(cells.Cells()[2].colour, 3u);
  cells.SetRange(5, 5);  // kept 0..100
  cells.Clear();
  EXPECT_TRUE(cells.IsEmpty());
}

}  // namespace
