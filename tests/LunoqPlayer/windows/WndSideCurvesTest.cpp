// The temperature curve, the IO pulse rows and the channel record bars,
// offscreen: one time unit through them, markers, rows, bars and requests.
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>

#include "MessageRecorder.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/services/Messages.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/windows/WndChannelRecord.h"
#include "LunoqPlayer/windows/WndCurveTemplate.h"
#include "LunoqPlayer/windows/WndIO.h"

namespace {

using lunoq::test::MessageRecorder;

// The tests put known recordings, samples and events into the curve windows and read the ruler,
// rows, points or cells back through accessors, so only the double-click test has to show a
// window. For the time curves the order is SetTimeInfo, then UpdateTimeAxis for the ruler, then
// samples; for the channel bars the selected day and the group list must be set before BuildBars.
// Sample times are microseconds counted from kBase, which stands for the first moment of the
// recording, and the windows turn them into seconds of the day. The settings object and the file
// time reader are shared by the whole process, so a test that changes the reader has to put it
// back.
constexpr int64_t kBase = 1'000'000'000;

// llFirstTime ties the sample clock to the start time: with a start of 10:00, a sample at kBase +
// 3'000'000 belongs to 10:00:03, second 36003 of the day. The duration is in milliseconds.
AVFILEFileInfo_S RecordingAt(int hour, int minute, int durationMs) {
  AVFILEFileInfo_S info{};
  info.stStart = lunoq::SystemTime{2026, 5, 0, 14, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), 0, 0};
  info.nDuration = durationMs;
  info.llFirstTime = kBase;
  return info;
}

AVFILEEventItem_S EventAt(int hour, int minute, int second) {
  AVFILEEventItem_S e{};
  e.stTime = lunoq::SystemTime{
      2026, 5, 0, 14, static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
  e.nKind = 2;
  return e;
}

// Every curve keeps the duration in seconds: a recording of one hour opens
// at the level that fits one hour.
TEST(SideCurvesTest, TheRecordingsLengthPicksTheLevel) {
  // A length equal to a level's span still fits it, so 3600 s gives level 3, while one second more
  // moves on to level 4.
  struct Case {
    int durationMs;
    int level;
  } cases[] = {{3600 * 1000, 3}, {3601 * 1000, 4}, {300 * 1000, 0}, {20 * 60 * 1000, 2}};
  for (const Case& c : cases) {
    const AVFILEFileInfo_S info = RecordingAt(10, 0, c.durationMs);
    // Fresh windows in each case keep the level of one duration from carrying over into the next.
    CWndCurveTemplate temperature;
    temperature.resize(600, 160);
    temperature.ClearData();
    temperature.SetTimeInfo(&info);
    temperature.UpdateTimeAxis();
    EXPECT_EQ(temperature.TimeScale().GetLevel(), c.level) << c.durationMs;
    EXPECT_DOUBLE_EQ(temperature.TimeScale().GetBeginTime(), 36000);
    EXPECT_EQ(temperature.GetCursorText(), "10:00:00");

    CWndIO io;
    io.resize(600, 200);
    io.ClearData();
    io.SetTimeInfo(&info);
    io.UpdateTimeAxis();
    EXPECT_EQ(io.TimeScale().GetLevel(), c.level) << c.durationMs;
    EXPECT_EQ(io.Row(0).GetBegin(), 36000u);
    // The rows take both ends from the ruler: at level 3 the span is 3600 s, so they run from
    // 36000 to 39600.
    EXPECT_EQ(io.Row(0).GetEnd(), unsigned(36000 + CDrawTimeScale::LevelInfo(c.level).span));
  }
}

TEST(WndCurveTemplateTest, TemperaturesAreOrderedSignedSecondsOfTheDay) {
  CWndCurveTemplate wnd;
  EXPECT_EQ(wnd.GetMode(), CWndCurveTemplate::kModeEvents);
  wnd.SetMode(CWndCurveTemplate::kModeTemperature);
  const AVFILEFileInfo_S info = RecordingAt(10, 0, 3600 * 1000);
  wnd.ClearData();
  wnd.SetTimeInfo(&info);
  // The samples arrive out of order, 20 s, 10.5 s and 15 s, so the checks below hold only if the
  // curve sorts them by time.
  wnd.AddTemperature(kBase + 20'000'000, 30);
  // 0xFFFB is 65531, which as a signed 16-bit number is 65531 - 65536 = -5; the bit above is
  // dropped. The half second is cut, not rounded, which gives x = 36000 + 10.
  wnd.AddTemperature(kBase + 10'500'000, 0x1FFFB);  // low 16 bits: -5
  wnd.AddTemperature(kBase + 15'000'000, 25);
  const auto& points = wnd.Curve(1).Points();
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].x, 36010);
  EXPECT_EQ(points[0].y, -5);
  EXPECT_EQ(points[1].x, 36015);
  EXPECT_EQ(points[2].x, 36020);
  // Row labels of the temperature grid, from the bottom row up.
  EXPECT_EQ(wnd.Curve(1).GetLabel(0), "-10");
  // The labels rise by 11 a row: -10 + 11 = 1 for row 1 and -10 + 9 * 11 = 89 for row 9.
  EXPECT_EQ(wnd.Curve(1).GetLabel(1), "1");
  EXPECT_EQ(wnd.Curve(1).GetLabel(9), "89");
  EXPECT_EQ(wnd.Curve(1).GetTitle(), QString::fromUtf8("\u2103"));

  wnd.TrimToTime(36015);
  // Trimming keeps a point that lies exactly on the given second: 36010 and 36015 stay and 36020
  // goes.
  EXPECT_EQ(wnd.Curve(1).GetPointCount(), 2);
  wnd.SetCurveItems({EventAt(10, 0, 5)});  // a search result empties the curves
  EXPECT_EQ(wnd.Curve(1).GetPointCount(), 0);
  EXPECT_EQ(wnd.Items().size(), 1u);
}

TEST(WndCurveTemplateTest, EventMarkersStepAroundTheMiddleLine) {
  CWndCurveTemplate wnd;
  const RECT g{70, 33, 570, 255};  // 222 high: step (222 - 22) / 20 = 10
  const int mid = (33 + 255) / 2;
  const double begin = 36000, end = 39600;
  wnd.SetCurveItems({EventAt(10, 0, 0), EventAt(10, 30, 0), EventAt(11, 0, 0), EventAt(11, 0, 1), EventAt(9, 59, 59)});
  const auto rects = wnd.EventMarkerRects(g, begin, end);
  struct Want {
    // x spreads the 500 pixels of width over 3600 s, so 10:30 lies at 70 + 500 * 1800 / 3600 =
    // 320. With mid = 144 the three bottoms are 144, 134 and 164.
    int index, x, bottom;
  } want[] = {
      {0, 70, mid},        // on the middle line
      {1, 320, mid - 10},  // one step above
      {2, 570, mid + 20},  // at the range end: drawn, two steps below
  };
  ASSERT_EQ(rects.size(), 3u);  // a second past the end and one before the begin are not
  for (size_t i = 0; i < rects.size(); ++i) {
    // The first member of each pair is the event's index in the list that was set, so a marker can
    // be traced back to its event even when others are left out.
    EXPECT_EQ(rects[i].first, want[i].index);
    EXPECT_EQ(rects[i].second.left(), want[i].x) << i;
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to compare it with the edge the marker stands on.
    EXPECT_EQ(rects[i].second.bottom() + 1, want[i].bottom) << i;
    EXPECT_EQ(rects[i].second.height(), CWndCurveTemplate::kMarkerSize);
  }
  // A range that runs backwards and a graph without any area both give an empty list instead of
  // markers at meaningless places.
  EXPECT_TRUE(wnd.EventMarkerRects(g, end, begin).empty());
  EXPECT_TRUE(wnd.EventMarkerRects(RECT{0, 0, 0, 0}, begin, end).empty());
}

TEST(WndIOTest, AlarmBitsGiveTheRowsStates) {
  CWndIO wnd;
  const AVFILEFileInfo_S info = RecordingAt(10, 0, 3600 * 1000);
  wnd.SetTimeInfo(&info);
  // 0x105 has bits 0, 2 and 8 set. Bits 0 and 2 switch on rows 0 and 2, and bit 8 lies outside the
  // low byte and is ignored.
  wnd.AddIOStatus(kBase + 3'000'000, 0x105, 7);  // only the low byte counts
  for (int row = 0; row < CWndIO::kFedRows; ++row) {
    // One call adds an item to every fed row, also where the bit is 0, because a pulse row needs
    // the low states as well to draw its line.
    ASSERT_EQ(wnd.Row(row).GetItemCount(), 1) << row;
    const ST_PulseItem& item = wnd.Row(row).Items()[0];
    EXPECT_EQ(item.state, row == 0 || row == 2 ? 1 : 0) << row;
    EXPECT_EQ(item.time, 36003u);
    EXPECT_EQ(item.value, 7);
  }
  // Rows from kFedRows on exist and can be shown, but a status never adds items to them.
  for (int row = CWndIO::kFedRows; row < CWndIO::kRowMax; ++row) EXPECT_EQ(wnd.Row(row).GetItemCount(), 0);

  // This second item, at 36004, is the one that the trim to 36003 has to remove.
  wnd.AddIOStatus(kBase + 4'000'000, 0, 0);
  wnd.TrimToTime(36003);  // the item at the second stays
  EXPECT_EQ(wnd.Row(0).GetItemCount(), 1);
  wnd.ClearData();
  EXPECT_EQ(wnd.Row(0).GetItemCount(), 0);
}

TEST(WndIOTest, NamesSetTheRowsAndThePages) {
  CWndIO wnd;
  wnd.resize(600, 200);
  AVFILEIOName_S names{};
  wnd.SetIONames(&names);  // a count of 0 changes nothing
  // Eight rows is the state before any names arrive, and they fit one page, so there is no scroll
  // bar.
  EXPECT_EQ(wnd.GetRowCount(), 8);
  EXPECT_FALSE(wnd.IsVScrollShown());

  names.nCount = 12;
  // The names count from 1 and the rows from 0, which is why row 11 carries "door 12".
  for (int i = 0; i < 12; ++i) snprintf(names.szName[i], sizeof names.szName[i], "door %d", i + 1);
  wnd.SetIONames(&names);
  EXPECT_EQ(wnd.GetRowCount(), 12);
  EXPECT_EQ(wnd.Row(11).GetTitle(), "door 12");
  EXPECT_TRUE(wnd.IsVScrollShown());
  // With 12 rows and 8 on a page the last valid first row is 12 - 8 = 4, so a request for 9 is
  // held at 4.
  wnd.VScrollBar()->SetPos(9);
  EXPECT_EQ(wnd.VScrollBar()->GetPos(), 4);  // first rows 0 to 4
  // The same limit holds when the position comes in through the scroll handler: 6 is accepted as a
  // call but the first row stays 4.
  EXPECT_EQ(wnd.OnCurveScrollSet(CWndCurveBase::kIdVScroll, 6), 0);
  EXPECT_EQ(wnd.GetFirstRow(), 4);  // rows 4 to 11

  // A recorder that stores its names in GBK.
  names.nCount = 1;
  // C3 opens a two-byte UTF-8 character, but C5 can't continue one, so these bytes are not valid
  // UTF-8 and give the right title only when read as GBK.
  const char gbk[] = "\xC3\xC5";  // 门
  // sizeof counts the closing zero too, so three bytes are copied and the rest of the old "door 1"
  // is cut off.
  std::memcpy(names.szName[0], gbk, sizeof gbk);
  wnd.SetIONames(&names);
  EXPECT_EQ(wnd.Row(0).GetTitle(), QString::fromUtf8("门"));
  EXPECT_EQ(wnd.GetRowCount(), 1);
}

// A zoom or a scroll keeps the range the user chose, and the rows follow it.
TEST(WndIOTest, RowsFollowTheRulerAfterZoomAndScroll) {
  CWndIO wnd;
  wnd.resize(600, 200);
  const AVFILEFileInfo_S info = RecordingAt(10, 0, 3600 * 1000);
  wnd.SetTimeInfo(&info);
  wnd.UpdateTimeAxis();                                  // 1H at 10:00
  // The horizontal position counts ruler steps from midnight, not from the recording's start: 105
  // * 360 = 37800, which is 10:30.
  wnd.OnCurveScrollSet(CWndCurveBase::kIdHScroll, 105);  // 105 x 360 s
  EXPECT_DOUBLE_EQ(wnd.TimeScale().GetBeginTime(), 37800);
  EXPECT_EQ(wnd.Row(3).GetBegin(), 37800u);
  EXPECT_EQ(wnd.Row(3).GetEnd(), 41400u);
  wnd.ZoomOut();  // 3H from the cursor (10:00), not from a reset
  EXPECT_EQ(wnd.TimeScale().GetLevel(), 4);
  // The rows are compared with the ruler itself, not with fixed numbers, so this check is about
  // the two agreeing wherever the zoom places the range.
  EXPECT_EQ(wnd.Row(0).GetBegin(), static_cast<unsigned>(wnd.TimeScale().GetBeginTime()));
  EXPECT_EQ(wnd.Row(0).GetEnd(), static_cast<unsigned>(wnd.TimeScale().GetEndTime()));
  wnd.OnCurveScrollSet(CWndCurveBase::kIdHScroll, 13);  // 13 x 1200 s
  // Row 15 is beyond the eight rows in use, yet its range moves too, so rows that are shown later
  // already have the right times.
  EXPECT_EQ(wnd.Row(15).GetBegin(), 15600u);
  EXPECT_EQ(wnd.Row(15).GetEnd(), 15600u + 10800u);
}

// ---- channel record bars ----

struct Day {
  // groups owns the data and list only points into it, so a Day has to outlive the use of the list
  // it gives out.
  std::vector<ST_GroupInfo> groups;
  std::vector<ST_GroupInfo*> list;
  // Each pair is a channel number and its record kind, stored at the same index as the file. There
  // must not be more pairs than the item has slots.
  void Add(lunoq::SystemTime start, int durationMs, std::vector<std::pair<int, int>> channelKinds) {
    ST_GroupInfo g{};
    g.item.stStart = start;
    g.item.nDuration = durationMs;
    g.item.nCount = static_cast<int>(channelKinds.size());
    for (size_t f = 0; f < channelKinds.size(); ++f) {
      g.item.nChannels[f] = channelKinds[f].first;
      g.item.nFlags[f] = channelKinds[f].second;
      // The channel number is part of the path, which lets a file time reader pick out a channel
      // by its name, as "ch3" does below.
      snprintf(g.item.szFiles[f], sizeof g.item.szFiles[f], "/rec/ch%d_%zu.dat", channelKinds[f].first, f);
    }
    groups.push_back(g);
  }
  const std::vector<ST_GroupInfo*>* List() {
    // The pointers are gathered anew on each call because push_back may move the groups; a list
    // taken before a later Add would point at freed memory.
    list.clear();
    for (ST_GroupInfo& g : groups) list.push_back(&g);
    return &list;
  }
};

TEST(WndChannelRecordTest, RecordingsAcrossMidnightAreCutAtIt) {
  struct Case {
    // The day is written as the decimal digits of year, month and day. 23:50 is second 85800, and
    // 20 minutes more make 87000: the first day keeps 85800 to 86400 and the next gets the
    // remaining 600 s, starting at 0.
    int selectedDay;
    lunoq::SystemTime start;
    int begin, end;  // -1: no cell
  } cases[] = {
      {20260514, {2026, 5, 0, 14, 23, 50, 0, 0}, 85800, 86400},
      {20260515, {2026, 5, 0, 14, 23, 50, 0, 0}, 0, 600},
      {20260516, {2026, 5, 0, 14, 23, 50, 0, 0}, -1, -1},
      {20260601, {2026, 5, 0, 31, 23, 50, 0, 0}, 0, 600},  // across the end of a month
      {20260531, {2026, 5, 0, 31, 23, 50, 0, 0}, 85800, 86400},
      {20260514, {2026, 5, 0, 14, 8, 0, 0, 0}, 28800, 30000},  // inside the day
  };
  for (const Case& c : cases) {
    Day day;
    day.Add(c.start, 20 * 60 * 1000, {{2, 0}});
    CWndChannelRecord wnd;
    wnd.m_nSelectedDay = c.selectedDay;
    wnd.SetGroupList(day.List());
    wnd.BuildBars();
    // The summary row collects the cells of the channels, so an empty summary is enough to show
    // that the recording doesn't touch this day.
    if (c.begin < 0) {
      EXPECT_TRUE(wnd.Summary().IsEmpty()) << c.selectedDay;
      continue;
    }
    // The channel number is the row's index, so channel 2 fills row 2 and leaves row 1 empty.
    ASSERT_EQ(wnd.Row(2).Cells().size(), 1u) << c.selectedDay;
    EXPECT_EQ(wnd.Row(2).Cells()[0].start, c.begin) << c.selectedDay;
    EXPECT_EQ(wnd.Row(2).Cells()[0].end, c.end) << c.selectedDay;
    EXPECT_EQ(wnd.Summary().Cells().size(), 1u);
    EXPECT_TRUE(wnd.Row(1).IsEmpty());
  }
}

TEST(WndChannelRecordTest, KindsColourTheCellsInOrderOfBegin) {
  CSetting* setting = CSetting::GetInstance();
  Day day;
  // The later recording is added first, so the order checked below has to come from sorting by
  // begin time and not from the order of the groups.
  day.Add({2026, 5, 0, 14, 9, 0, 0, 0}, 60 * 1000, {{1, 1}, {17, 0}, {-1, 0}});  // alarm; two channels skipped
  day.Add({2026, 5, 0, 14, 8, 0, 0, 0}, 60 * 1000, {{1, 0}, {3, 2}});            // normal, encrypted
  CWndChannelRecord wnd;
  wnd.m_nSelectedDay = 20260514;
  wnd.SetGroupList(day.List());
  wnd.BuildBars();
  const auto& row = wnd.Row(1).Cells();
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].start, 8 * 3600);
  EXPECT_EQ(row[0].colour, setting->GetNormalRecordColor());
  EXPECT_EQ(row[1].start, 9 * 3600);
  EXPECT_EQ(row[1].colour, setting->GetAlarmRecordColor());
  ASSERT_EQ(wnd.Row(3).Cells().size(), 1u);
  EXPECT_EQ(wnd.Row(3).Cells()[0].colour, setting->GetEncryptRecordColor());
  // The summary gets one cell for each accepted channel of each group: channel 1 twice and channel
  // 3 once. The two skipped channels add nothing, and equal times are not merged.
  EXPECT_EQ(wnd.Summary().Cells().size(), 3u);

  // The engine's reading of a file replaces the group's times (the .dat plug-in).
  CWndChannelRecord::SetFileTimeReader([](const char* path, int, lunoq::SystemTime* start, int* duration) {
    // Returning false keeps the group's own times for that file, so channel 1 is not affected.
    if (std::strstr(path, "ch3") == nullptr) return false;
    // Only the hour is replaced, so the date and the other parts are those already in start. The
    // duration is in seconds here, unlike the milliseconds of the group, and the cell ends at
    // 12:00:30.
    start->wHour = 12;
    *duration = 30;
    return true;
  });
  wnd.BuildBars();
  // The reader is static, so it is reset before the next assertion: a failing ASSERT leaves the
  // test at once and would otherwise keep it set for later tests.
  CWndChannelRecord::SetFileTimeReader(nullptr);
  ASSERT_EQ(wnd.Row(3).Cells().size(), 1u);
  EXPECT_EQ(wnd.Row(3).Cells()[0].start, 12 * 3600);
  EXPECT_EQ(wnd.Row(3).Cells()[0].end, 12 * 3600 + 30);
}

TEST(WndChannelRecordTest, DoubleClickPostsThePlayRequest) {
  MessageRecorder grid({WM_PLAY_CHANNEL_RECORD});
  std::vector<ST_ChannelPlayRequest> requests;
  grid.onMessage = [&requests](const lunoq::test::RecordedMessage& m) {
    // The message carries only a pointer, so the request is copied before it is freed and the
    // checks can run after delivery.
    auto* request = reinterpret_cast<ST_ChannelPlayRequest*>(m.lParam);
    requests.push_back(*request);
    delete request;  // the receiver owns it
  };
  Day day;
  day.Add({2026, 5, 0, 14, 10, 0, 0, 0}, 3600 * 1000, {{0, 0}, {5, 0}});
  CWndChannelRecord wnd;
  wnd.resize(700, 240);
  wnd.show();
  wnd.SetChannelCount(12);
  EXPECT_TRUE(wnd.IsVScrollShown());
  wnd.m_nSelectedDay = 20260514;
  wnd.SetPlayWindow(grid.Handle());
  wnd.SetGroupList(day.List());
  wnd.BuildBars();
  wnd.OnCurveScrollSet(CWndCurveBase::kIdVScroll, 4);
  EXPECT_EQ(wnd.GetFirstRow(), 4);

  const RECT g = wnd.GraphRect();
  // The graph holds one summary row above the channel rows, hence the + 1. Half a height is added
  // to each click to hit the middle of a row.
  const int h = (g.bottom - g.top) / (wnd.GetRowsPerPage() + 1);
  const int x = (g.left + g.right) / 2;
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(x, g.top + h / 2));          // summary row
  // With row 4 scrolled to the top, the rows below the summary are channels 4, 5 and 6, so the
  // third is channel 6. It has no recording of its own, and the request is posted all the same.
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(x, g.top + 3 * h + h / 2));  // third channel row
  // The requests are posted, not sent, so they arrive only once the event loop runs.
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return requests.size() == 2; }, 30000));
  ASSERT_EQ(grid.got.size(), 2u);
  EXPECT_EQ(grid.got[0].wParam, CWndChannelRecord::kPlayRequestId);
  // A click on the summary row names no single channel, which the request expresses as -1.
  EXPECT_EQ(requests[0].nChannel, -1);
  EXPECT_EQ(requests[1].nChannel, 6);
  // The double click also moves the cursor, and the last one sets the time here, so only the
  // second request is compared with it.
  const int t = wnd.TimeScale().GetCursorTime();
  EXPECT_EQ(requests[1].stTime.wYear, 2026);
  EXPECT_EQ(requests[1].stTime.wMonth, 5);
  EXPECT_EQ(requests[1].stTime.wDay, 14);
  EXPECT_EQ(requests[1].stTime.wHour * 3600 + requests[1].stTime.wMinute * 60 + requests[1].stTime.wSecond, t);

  // Rows alternate their greys by channel number: channel 4 (even) on top.
  const QImage shot = wnd.grab().toImage();
  EXPECT_EQ(shot.pixelColor(g.left + 2, g.top + h + h / 2), ToQColor(0xFAFAFA));
  EXPECT_EQ(shot.pixelColor(g.left + 2, g.top + 2 * h + h / 2), ToQColor(0xE3E3E3));

  // Without data nothing is posted.
  wnd.ClearBars();
  QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(x, g.top + h / 2));
  // A posted message would need the event loop to arrive, so the loop runs for a while before the
  // count is checked.
  QTest::qWait(50);
  EXPECT_EQ(requests.size(), 2u);
}

}  // namespace
