// The curve window base (zoom, scroll, cursor, clicks) and the speed curve,
// offscreen.
#include <gtest/gtest.h>

#include <QTest>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"

namespace {

// Drives a plain curve window and the speed curve with direct calls and synthetic mouse and wheel
// events, then reads back the time scale, the scroll bar and the stored points. A recording
// subclass catches the base's two hooks, so range changes and plot clicks can be checked by value.
// The scale counts seconds of the day, while samples carry microsecond stamps that the file
// information ties to a start time. The speed tests therefore set that information before they add
// samples. The constant is 10:07:30, or 36450 seconds, which lies between two whole hours.
constexpr int kTen0730 = 10 * 3600 + 7 * 60 + 30;

// Keeps what the base hands to its virtual hooks: clicks are counted with the time of the last
// one, and ranges are stored in call order, so back() is the newest window.
class ClickCurve : public CWndCurveBase {
 public:
  int clicks = 0;
  // -1 is no time of day, so a click at second 0 could still be told from no click.
  double clickSecond = -1;
  std::vector<std::pair<double, double>> ranges;

 protected:
  void OnPlotClick(double second, const QPoint*) override {
    ++clicks;
    clickSecond = second;
  }
  void OnXRangeChanged(double begin, double end) override { ranges.emplace_back(begin, end); }
};

// The start is the given hour on the 14th (the 0 before it is the weekday field), and llFirstTime
// is the stamp that belongs to that moment. With hour 10, a sample stamped 1'001'000'000 lies one
// second later, at 36001.
AVFILEFileInfo_S OneHourAt(int hour, int durationMs = 3600 * 1000) {
  AVFILEFileInfo_S info{};
  info.stStart = lunoq::SystemTime{2026, 5, 0, 14, static_cast<uint16_t>(hour), 0, 0, 0};
  info.nDuration = durationMs;
  info.llFirstTime = 1'000'000'000;
  return info;
}

TEST(WndCurveBaseTest, ZoomFromTheDayAtTheCursorStartsAtTheStep) {
  ClickCurve wnd;
  wnd.resize(600, 160);
  wnd.SetCursorTime(kTen0730);
  EXPECT_FALSE(wnd.IsHScrollShown());
  // The new 12-hour window begins at the cursor's time rounded down to the level's 3600 s step:
  // 36450 becomes 36000, and the end is 36000 + 43200 = 79200, or 22:00.
  wnd.ZoomIn();
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 6);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 10 * 3600);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetEndTime(), 22 * 3600);
  ASSERT_FALSE(wnd.ranges.empty());
  EXPECT_DOUBLE_EQ(wnd.ranges.back().first, 10 * 3600);
  EXPECT_TRUE(wnd.IsHScrollShown());  // finer than 24H: the bar is shown
  // The bar counts in steps, not seconds: 36000 / 3600 = 10.
  EXPECT_EQ(wnd.HScrollBar()->GetPos(), 10);
  // The level label shows for 500 ms.
  EXPECT_TRUE(wnd.IsHintVisible());
  EXPECT_EQ(wnd.TimeScale().GetLevelLabel(), "12H");
  QTRY_VERIFY_WITH_TIMEOUT(!wnd.IsHintVisible(), 30000);

  wnd.ZoomOut();
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 7);
  EXPECT_FALSE(wnd.IsHScrollShown());  // at 24H the page is the whole range
}

TEST(WndCurveBaseTest, ScrollBarMessagesMoveTheWindowByWholeSteps) {
  ClickCurve wnd;
  wnd.resize(600, 160);
  wnd.SetCursorTime(0);
  wnd.ZoomIn();  // 12H, step 3600
  EXPECT_EQ(wnd.OnCurveScrollSet(CWndCurveBase::kIdHScroll, 3), 0);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 3 * 3600);
  // Step 20 would begin at 72000 and end at 115200, past midnight. The window keeps its 12-hour
  // width, so its begin is pulled back to 86400 - 43200 = 43200.
  wnd.OnCurveScrollTrack(CWndCurveBase::kIdHScroll, 20);  // past the last page: the day's end holds
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetEndTime(), 86400);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 43200);

  // Through the window's message table and through the bar itself.
  EXPECT_EQ(SendMessage(lunoq::ui::HandleOf(&wnd), WM_CURVE_SCROLL_SET, CWndCurveBase::kIdHScroll, 5), 0);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 5 * 3600);
  // A click on the bar right of its thumb steps one unit.
  wnd.HScrollBar()->SetPos(5);
  QTest::mouseClick(wnd.HScrollBar(), Qt::LeftButton, {}, QPoint(wnd.HScrollBar()->width() - 3, 4));
  // One unit is one step of the level: from 5 * 3600 to 6 * 3600, with the end moving along to
  // 18:00.
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 6 * 3600);
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetEndTime(), 18 * 3600);
}

TEST(WndCurveBaseTest, ClicksMoveTheCursorInsideThePlotOnly) {
  ClickCurve wnd;
  wnd.resize(600, 160);
  wnd.show();
  wnd.SetCursorTime(0);
  wnd.ZoomIn();
  wnd.OnCurveScrollSet(CWndCurveBase::kIdHScroll, 2);  // [7200, 50400]
  const RECT plot = wnd.PlotRect();
  const RECT graph = wnd.GraphRect();
  struct Case {
    QPoint at;
    int cursor;
  } cases[] = {
      {QPoint(plot.left - 10, 80), 7200},
      {QPoint(plot.right + 5, 80), 50400},
      {QPoint((plot.left + plot.right) / 2, 1), 50400},  // above the plot: unchanged
  };
  // The cases depend on their order. Clicks beside the plot at its height hold the cursor at the
  // window's begin or end, and the third click, above the plot, must leave the 50400 set by the
  // second.
  for (const Case& c : cases) {
    QTest::mouseClick(&wnd, Qt::LeftButton, {}, c.at);
    EXPECT_EQ(wnd.TimeScale().GetCursorTime(), c.cursor) << c.at.x() << "," << c.at.y();
  }
  // Inside: the time at the x; the text follows.
  const int mid = (plot.left + plot.right) / 2;
  QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(mid, 80));
  // The middle of [7200, 50400] is 28800. One pixel stands for 43200 / (width - 1) seconds, so the
  // tolerance is one pixel's worth of time plus a second for rounding.
  EXPECT_NEAR(wnd.TimeScale().GetCursorTime(), 28800, 43200 / (plot.right - plot.left - 1) + 1);
  EXPECT_EQ(wnd.GetCursorX(), mid);
  EXPECT_EQ(wnd.GetCursorText(), wnd.TimeScale().GetCursorText());

  // The double click on the ruler is tried first, while the count is still 0, so the later count
  // of 1 can only come from the graph area.
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(mid, wnd.RulerRect().top + 2));
  EXPECT_EQ(wnd.clicks, 0);  // on the ruler
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(mid, (graph.top + graph.bottom) / 2));
  EXPECT_EQ(wnd.clicks, 1);
  EXPECT_DOUBLE_EQ(wnd.clickSecond, wnd.TimeScale().GetCursorTime());
}

TEST(WndCurveBaseTest, CursorTextStaysInsideTheClient) {
  ClickCurve wnd;
  wnd.resize(400, 160);
  wnd.show();
  const RECT plot = wnd.PlotRect();
  QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(plot.right - 2, 80));
  wnd.grab();  // paint
  EXPECT_LE(wnd.CursorTextRect().right, 400 - 1);
  // The full width of 80 shows that the text was moved to the left to fit, not narrowed at the
  // client's edge.
  EXPECT_EQ(wnd.CursorTextRect().right - wnd.CursorTextRect().left, 80);
}

TEST(WndCurveBaseTest, WheelZoomsExceptOverAShownBar) {
  ClickCurve wnd;
  wnd.resize(600, 160);
  wnd.show();
  auto wheel = [&wnd](QPoint at, int delta) {
    // sendEvent does no hit test, so the child under the point is looked up here, as for a real
    // wheel turn. The window itself is the target where no child lies.
    QWidget* target = wnd.childAt(at) ? wnd.childAt(at) : &wnd;
    QWheelEvent event(target->mapFrom(&wnd, QPointF(at)), wnd.mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  };
  wheel(QPoint(300, 80), 120);
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 6);
  wheel(QPoint(300, 80), 120);
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 5);
  ASSERT_TRUE(wnd.IsHScrollShown());
  const QPoint onBar = wnd.HScrollBar()->geometry().center();
  // Over the shown bar the turn must not zoom, so the level stays 5. The same turn over the plot
  // afterwards goes back to 6, which shows that the delta itself would have worked.
  wheel(onBar, -120);
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 5);
  wheel(QPoint(300, 80), -120);
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 6);
}

TEST(WndSpeedCurveTest, AOneHourRecordingOpensAtTheOneHourLevel) {
  // The opening level is the finest one whose window holds the whole recording. 3600 s just fits
  // one hour (level 3) and one second more needs level 4; likewise 43201 s is a second too long
  // for 12H and opens at 24H.
  struct Case {
    int durationMs;
    int level;
  } cases[] = {{3600 * 1000, 3}, {3601 * 1000, 4}, {300 * 1000, 0}, {86400 * 1000 / 2 + 1000, 7}};
  for (const Case& c : cases) {
    CWndSpeedCurve wnd;
    wnd.resize(600, 160);
    const AVFILEFileInfo_S info = OneHourAt(10, c.durationMs);
    wnd.ClearData();
    wnd.SetTimeInfo(&info);
    wnd.UpdateTimeAxis();
    EXPECT_EQ(wnd.TimeScale().GetLevel(), c.level) << c.durationMs;
    if (c.level == 3) {
      EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 36000);
      EXPECT_DOUBLE_EQ(wnd.TimeScale().GetEndTime(), 39600);
      EXPECT_DOUBLE_EQ(wnd.Curve().GetHorzMin(), 36000);
      EXPECT_EQ(wnd.GetCursorText(), "10:00:00");
    }
  }
}

TEST(WndSpeedCurveTest, TheAxisWidensByRowsOfThirty) {
  // A row is 30 km/h and there are at least 5 rows, so the axis starts at 150. A value above the
  // maximum adds just enough rows: 151 needs 6 (180), 200 needs 7 (210).
  struct Case {
    std::vector<int> kmh;  // whole km/h, in arrival order
    int rows;
    int max;
    std::vector<const char*> labels;
  } cases[] = {
      {{100}, 5, 150, {"0", "30", "60", "90", "120"}},
      {{151}, 6, 180, {"0", "30", "60", "90", "120", "150"}},
      {{100, 150}, 5, 150, {"0", "30", "60", "90", "120"}},  // equal to the max: not widened
      {{100, 200}, 7, 210, {"0", "30", "60", "90", "120", "150", "180"}},
      {{0}, 5, 150, {"0", "30", "60", "90", "120"}},
  };
  for (const Case& c : cases) {
    CWndSpeedCurve wnd;
    const AVFILEFileInfo_S info = OneHourAt(10);
    wnd.ClearData();
    wnd.SetTimeInfo(&info);
    int64_t t = info.llFirstTime;
    // Speeds arrive in hundredths of km/h. The stamp is raised before the call, so the first
    // sample lies one second after the start, which is the 36001 checked below.
    for (int v : c.kmh) wnd.AddSpeedInfo(t += 1'000'000, v * 100, 0);
    const CDrawCurve& curve = wnd.Curve();
    EXPECT_EQ(curve.GetGridCount(), c.rows) << c.kmh.back();
    EXPECT_EQ(curve.GetXMax(), c.max) << c.kmh.back();
    for (size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(curve.GetLabel(int(i)), c.labels[i]) << i;
    EXPECT_EQ(curve.Points().front().x, 36001);
  }
}

TEST(WndSpeedCurveTest, MilesPerHourAndTrimming) {
  CWndSpeedCurve wnd;
  const AVFILEFileInfo_S info = OneHourAt(10);
  wnd.SetTimeInfo(&info);
  // 16093 is 160.93 km/h, and unit 1 asks for miles: 160.93 / 1.609 is about 100. The title
  // follows the unit of the newest sample.
  wnd.AddSpeedInfo(info.llFirstTime + 5'000'000, 16093, 1);
  EXPECT_EQ(wnd.Curve().Points().back().y, 100);
  EXPECT_EQ(wnd.Curve().GetTitle(), "mph");
  wnd.AddSpeedInfo(info.llFirstTime + 9'000'000, 5000, 0);
  EXPECT_EQ(wnd.Curve().GetTitle(), "km/h");
  EXPECT_EQ(wnd.Curve().Points().back().y, 50);
  // The points lie at 36005 and 36009. Trimming drops those later than the given time, so the one
  // exactly at 36005 stays; a time before both empties the curve.
  wnd.TrimToTime(36005);
  EXPECT_EQ(wnd.Curve().GetPointCount(), 1);
  wnd.TrimToTime(100);
  EXPECT_EQ(wnd.Curve().GetPointCount(), 0);
}

}  // namespace
