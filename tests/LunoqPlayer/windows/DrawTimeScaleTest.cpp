// The day ruler: level table, refitting to the cursor, scrolling, ticks.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "LunoqPlayer/windows/DrawTimeScale.h"

namespace {

// The upper limit of a level belongs to it: 300 s is still level 0 and 301 s is level 1. Each pair
// in the table tests both sides of one limit.
TEST(DrawTimeScaleTest, LevelForSpanTakesTheLevelWhoseSpanFits) {
  struct Case {
    int seconds;
    int level;
  } cases[] = {{0, 0},    {300, 0},   {301, 1},   {600, 1},   {601, 2},   {1800, 2},  {1801, 3},  {3600, 3},
               {3601, 4}, {10800, 4}, {10801, 5}, {21600, 5}, {21601, 6}, {43200, 6}, {43201, 7}, {86400, 7}};
  for (const Case& c : cases) EXPECT_EQ(CDrawTimeScale::LevelForSpan(c.seconds), c.level) << c.seconds;
  EXPECT_EQ(CDrawTimeScale::MajorStep(4), 1200);
  EXPECT_EQ(CDrawTimeScale::MajorStep(7), 7200);
  // A level past the last one, 7, answers a step of 1, not 0.
  EXPECT_EQ(CDrawTimeScale::MajorStep(9), 1);
}

// The window keeps its hour and starts at the cursor where it can. Cursor 1000 leaves it at
// 0..3600, while 1800 moves the start to 1800. From 85000 it would end at 88600, past the day, so
// it is pushed back to 82800..86400.
TEST(DrawTimeScaleTest, FitToCursorPlacesTheWindowAtTheCursorInsideTheDay) {
  struct Case {
    int cursor;
    double begin, end;
  } cases[] = {{1000, 0, 3600}, {1800, 1800, 5400}, {85000, 82800, 86400}, {0, 0, 3600}};
  for (const Case& c : cases) {
    CDrawTimeScale scale;
    scale.SetRange(0, 3600);  // level 3
    ASSERT_EQ(scale.GetLevel(), 3);
    scale.SetCursorTime(c.cursor);
    EXPECT_DOUBLE_EQ(scale.GetBeginTime(), c.begin) << c.cursor;
    EXPECT_DOUBLE_EQ(scale.GetEndTime(), c.end) << c.cursor;
  }
}

TEST(DrawTimeScaleTest, ZoomStopsAtBothEndsWithoutRefitting) {
  CDrawTimeScale scale;
  scale.SetCursorValue(5000);
  scale.ZoomOut();  // already at 24H
  EXPECT_EQ(scale.GetLevel(), 7);
  EXPECT_DOUBLE_EQ(scale.GetBeginTime(), 0);
  EXPECT_DOUBLE_EQ(scale.GetEndTime(), 86400);

  scale.SetRange(1000, 1300);  // level 0, cursor not refitted
  // The cursor is still at 0 here, outside 1000..1300, so a refit would move the window. The
  // unchanged start shows that zooming in at the last level does nothing.
  scale.ZoomIn();
  EXPECT_EQ(scale.GetLevel(), 0);
  EXPECT_DOUBLE_EQ(scale.GetBeginTime(), 1000);

  // 24H -> 12H at 10:07:30 starts at the cursor.
  CDrawTimeScale day;
  // Second 36450. Twelve hours from there end at 79650, inside the day, so the start need not be
  // pushed back.
  day.SetCursorTime(10 * 3600 + 450);
  day.ZoomIn();
  EXPECT_EQ(day.GetLevel(), 6);
  EXPECT_EQ(day.GetLevelLabel(), "12H");
  EXPECT_DOUBLE_EQ(day.GetBeginTime(), 10 * 3600 + 450);
}

// A step is a tenth of the window, 360 s for an hour. From 82500 the end would reach 86460, so the
// window stops at 82800..86400; from 100 backwards it stops at 0.
TEST(DrawTimeScaleTest, ScrollingKeepsTheLengthInsideTheDay) {
  struct Case {
    double begin, end;
    bool forward;
    double newBegin, newEnd;
  } cases[] = {{82000, 85600, true, 82360, 85960},
               {82500, 86100, true, 82800, 86400},
               {100, 3700, false, 0, 3600},
               {0, 3600, false, 0, 3600}};
  for (const Case& c : cases) {
    CDrawTimeScale scale;
    scale.SetRange(c.begin, c.end);
    const double length = c.end - c.begin;
    if (c.forward) scale.ScrollForward();
    else scale.ScrollBack();
    // Cutting only the end that crosses the limit would shorten the window and so change the zoom;
    // both ends have to move together.
    EXPECT_DOUBLE_EQ(scale.GetEndTime() - scale.GetBeginTime(), length) << c.begin;
    EXPECT_DOUBLE_EQ(scale.GetBeginTime(), c.newBegin) << c.begin;
    EXPECT_DOUBLE_EQ(scale.GetEndTime(), c.newEnd) << c.begin;
  }
  CDrawTimeScale edge;
  edge.SetRange(0, 3600);
  edge.ScrollBack();
  EXPECT_TRUE(edge.IsAtEdge(true));
  // The whole day does not scroll.
  CDrawTimeScale day;
  day.ScrollForward();
  EXPECT_DOUBLE_EQ(day.GetBeginTime(), 0);
  EXPECT_DOUBLE_EQ(day.GetEndTime(), 86400);
}

TEST(DrawTimeScaleTest, ScrollToEndEndsTheWindowAtTheSecond) {
  CDrawTimeScale scale;
  scale.SetRange(82800, 86400);
  // The argument becomes the end of the window, and the start follows from the kept length: 7200 -
  // 3600 = 3600.
  scale.ScrollToEnd(7200);
  EXPECT_DOUBLE_EQ(scale.GetBeginTime(), 3600);
  EXPECT_DOUBLE_EQ(scale.GetEndTime(), 7200);
}

TEST(DrawTimeScaleTest, SetRangeAndSpanLevels) {
  CDrawTimeScale scale;
  // Setting a range also picks the level from its length: 3600 s gives level 3, one second more
  // gives level 4.
  scale.SetRange(7200, 10800);
  EXPECT_EQ(scale.GetLevel(), 3);
  scale.SetRange(7200, 10801);
  EXPECT_EQ(scale.GetLevel(), 4);
  // This range and the next two are refused (start below 0, end past 86400, no length), and the
  // earlier window stays as it was.
  scale.SetRange(-1, 100);
  scale.SetRange(100, 86401);
  scale.SetRange(500, 500);
  EXPECT_DOUBLE_EQ(scale.GetBeginTime(), 7200);
  EXPECT_DOUBLE_EQ(scale.GetEndTime(), 10801);

  // Milliseconds are cut to whole seconds; seconds are taken as they are.
  scale.ZoomLevelForSpan(0, 3601000 - 1);
  EXPECT_EQ(scale.GetLevel(), 3);
  // The call above passed 3600999 ms, which is cut to 3600 s and stays at level 3. This one is
  // 3601 s, the first length of level 4.
  scale.ZoomLevelForSpan(0, 3601000);
  EXPECT_EQ(scale.GetLevel(), 4);
  scale.ZoomLevelForSeconds(36000, 36000 + 3600);
  EXPECT_EQ(scale.GetLevel(), 3);
  scale.ZoomLevelForSeconds(5, 5);  // no span: unchanged
  EXPECT_EQ(scale.GetLevel(), 3);
  EXPECT_DOUBLE_EQ(scale.GetBeginTime(), 7200);  // the window is not touched
}

TEST(DrawTimeScaleTest, LabelsAndMapping) {
  // The time is rounded to a whole second before the minutes are cut: 3599.6 becomes 3600, but
  // 3599.4 becomes 3599 and still shows minute 59.
  EXPECT_EQ(CDrawTimeScale::FormatMinuteLabel(3599.6), "01:00");
  EXPECT_EQ(CDrawTimeScale::FormatMinuteLabel(3599.4), "00:59");
  EXPECT_EQ(CDrawTimeScale::FormatSecondLabel(36000 + 450), "10:07:30");

  CDrawTimeScale scale;
  EXPECT_DOUBLE_EQ(scale.XToTime(50), 0);  // no drawing yet
  EXPECT_EQ(scale.TimeToX(), 0);

  QImage image(500, 40, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const RECT rect{0, 10, 433, 30};  // ruler 432 px: 200 s per pixel over the day
  // Drawing stores the ruler's place, which the mapping between pixels and seconds needs. With 200
  // s per pixel, 216 px is 43200 s, 21600 s is 108 px and 324 px is 64800 s, or 18:00:00.
  scale.Draw(&painter, &rect);
  EXPECT_DOUBLE_EQ(scale.XToTime(216), 43200);
  scale.SetCursorValue(21600);
  EXPECT_EQ(scale.TimeToX(), 108);
  const QPoint at(324, 0);
  // Only x counts: y = 0 lies above the ruler's rectangle and the cursor is still set.
  scale.SetCursorFromX(&at);
  EXPECT_EQ(scale.GetCursorTime(), 64800);
  EXPECT_EQ(scale.GetCursorText(), "18:00:00");
}

TEST(DrawTimeScaleTest, FirstTickAndTicksOfTheSixHourLevel) {
  CDrawTimeScale scale;
  scale.SetRange(5000, 5000 + 21600);
  ASSERT_EQ(scale.GetLevel(), 5);
  QImage image(700, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const RECT rect{10, 20, 10 + 601, 50};  // ruler 600 px: 36 s per pixel
  scale.Draw(&painter, &rect);
  painter.end();
  int t0 = 0, x0 = 0;
  scale.GetFirstTick(&t0, &x0);
  // The first whole hour after 5000. Its offset, 2200 / 36 = 61.1, is cut to 61 pixels, so the
  // tick stands at x = 71.
  EXPECT_EQ(t0, 7200);
  EXPECT_EQ(x0, 10 + (7200 - 5000) / 36);
  // A major tick is 10 pixels high, a minor one 5; 5 minor ticks per hour.
  const QRgb grey = qRgb(0x7B, 0x7B, 0x7B);
  // Nine pixels above the bottom is a height that only a major tick reaches.
  EXPECT_EQ(image.pixel(x0, 50 - 9), grey);
  int minors = 0;
  // An hour is 100 pixels wide here, so the loop ends just before the next major tick. Grey at 4
  // pixels above the bottom but not at 7 marks a minor tick.
  for (int x = x0 + 1; x < x0 + 100; ++x)
    if (image.pixel(x, 50 - 4) == grey && image.pixel(x, 50 - 7) != grey) ++minors;
  EXPECT_EQ(minors, 5);
  // The base line runs along the bottom edge.
  EXPECT_EQ(image.pixel(300, 50), grey);
}

}  // namespace
