// The event panel, the status lamp, the tip strip, the calendar window and
// the progress slider, offscreen.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cwchar>

#include "MessageRecorder.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/services/Messages.h"
#include "ui/UiTestSupport.h"
#include "LunoqPlayer/windows/MyTipWnd.h"
#include "LunoqPlayer/windows/StaticProgress.h"
#include "LunoqPlayer/windows/WndCalendar.h"
#include "LunoqPlayer/windows/WndEvent.h"
#include "LunoqPlayer/windows/WndStaticIO.h"

namespace {

using lunoq::test::MessageRecorder;
using lunoq::test::RecordedMessage;

// ---- event panel ----

TEST(WndEventTest, CellsOfA206By86Client) {
  // A margin of 3 on each side leaves 200 by 80 for 2 columns and 8 rows, so a cell is 100 by 10.
  // Cells run row by row: cell 15 is column 1 of row 7, at x = 3 + 100 and y = 3 + 70.
  CWndEvent panel;
  panel.resize(206, 86);
  struct Case {
    int cell;
    QRect rect;
  } cases[] = {
      {0, QRect(3, 3, 100, 10)},
      {1, QRect(103, 3, 100, 10)},
      {6, QRect(3, 33, 100, 10)},
      {15, QRect(103, 73, 100, 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(panel.GetCellRect(c.cell), c.rect) << c.cell;
}

TEST(WndEventTest, ValuesAfterClearAndLamps) {
  CWndEvent panel;
  panel.SetDateTime(lunoq::SystemTime{2026, 5, 0, 14, 9, 8, 7, 0});
  EXPECT_EQ(panel.CellValue(0), "2026-05-14");
  EXPECT_EQ(panel.CellValue(1), "09:08:07");
  // The speed is given in tenths: 125 is 12.5 km/h, shown with two decimals.
  panel.SetSpeed(125);
  // 0x10000 + 1500 is 67036; without the cut to 16 bits the cell would start with that number
  // instead of 1500.
  panel.SetSpinValue(0x10000 + 1500);  // the low 16 bits
  EXPECT_EQ(panel.CellValue(6), "12.50 km/h");
  EXPECT_TRUE(panel.CellValue(7).startsWith("1500"));
  // Clearing blanks the date and time but leaves the speed and spin cells at zero with their text,
  // so an idle panel still shows "0.00 km/h".
  panel.Clear();
  EXPECT_TRUE(panel.CellValue(0).isEmpty());
  EXPECT_TRUE(panel.CellValue(1).isEmpty());
  EXPECT_EQ(panel.CellValue(6), "0.00 km/h");
  EXPECT_TRUE(panel.CellValue(7).startsWith("0"));
  for (int cell = 8; cell < CWndEvent::kCellCount; ++cell) EXPECT_FALSE(panel.IsLampOn(cell)) << cell;

  // Cells 8 and 9 follow the first two bytes, where a value other than 0 means on (the brake is 2
  // here). Bit n of the third byte lights cell n + 8: 0x04 is bit 2 and cell 10, 0x80 is bit 7 and
  // cell 15, and 0xFC lights 10 to 15.
  struct Case {
    uint8_t ignition, brake, turn;
    std::vector<int> on;
  } cases[] = {
      {0, 0, 0x03, {}},  // bits 0 and 1 are not shown
      {0, 0, 0x04, {10}}, {0, 0, 0x10, {12}}, {1, 0, 0x80, {8, 15}}, {0, 2, 0xFC, {9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    uint8_t status[CWndEvent::kStatusBytes] = {c.ignition, c.brake, c.turn};
    // Lamps lit by the case before are put out first, so each case stands alone.
    panel.Clear();
    panel.SetStatusInfo(status);
    for (int cell = 8; cell < CWndEvent::kCellCount; ++cell) {
      const bool on = std::find(c.on.begin(), c.on.end(), cell) != c.on.end();
      EXPECT_EQ(panel.IsLampOn(cell), on) << int(c.turn) << " cell " << cell;
    }
  }
}

TEST(WndEventTest, StatusChangesBeyondTheThirdByteAreNotCopied) {
  CWndEvent panel;
  uint8_t first[CWndEvent::kStatusBytes] = {1, 0, 0x04, 9, 9, 9};
  panel.SetStatusInfo(first);
  uint8_t later[CWndEvent::kStatusBytes] = {1, 0, 0x04, 7, 7, 7};
  // The first three bytes equal the stored ones, so the record counts as unchanged and is not
  // copied; bytes 3 to 5 keep the 9s of the first call.
  panel.SetStatusInfo(later);
  EXPECT_EQ(panel.StatusRecord()[3], 9);
  EXPECT_EQ(panel.StatusRecord()[5], 9);
}

TEST(WndEventTest, TerminalTextsAreCutToTheirField) {
  CWndEvent panel;
  // Cut by characters, not by bytes of the UTF-8 text.
  const char* forty = "粤ABCDEFGHIJKLMNOPQRSTUVWXYZ(0123456789a)";
  ASSERT_EQ(QString::fromUtf8(forty).size(), 40);
  panel.SetTerminalText(forty, "京B7");
  // One unit of the field is kept back, so at most kTerminalUnits - 1 characters remain. The first
  // character takes three bytes in UTF-8, so a cut by bytes would end two characters earlier.
  EXPECT_EQ(panel.TerminalTextA(), QString::fromUtf8(forty).left(CWndEvent::kTerminalUnits - 1));
  EXPECT_EQ(panel.TerminalTextB(), QString::fromUtf8("京B7"));
  // A null pointer and an empty string both clear their text, so nothing of the earlier call
  // stays.
  panel.SetTerminalText(nullptr, "");
  EXPECT_TRUE(panel.TerminalTextA().isEmpty());
  EXPECT_TRUE(panel.TerminalTextB().isEmpty());
}

TEST(WndEventTest, EnterAndEscapeDoNotReachTheDialog) {
  QDialog dialog;
  auto* panel = new CWndEvent(&dialog);
  panel->resize(206, 86);
  dialog.show();
  panel->setFocus();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // Qt passes a key press that a widget ignores on to its parent, and a QDialog closes on
    // Escape. The panel has to accept the key for the dialog to stay open.
    QApplication::sendEvent(panel, &press);
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);  // the dialog itself still closes on it
  EXPECT_FALSE(dialog.isVisible());
}

// ---- status lamp ----

struct Lamp {
  // A lamp with a clock set by hand. The clock function captures this object's address and reads
  // now on each call, so a Lamp must not be copied or moved.
  uint32_t now = 0;
  CWndStaticIO lamp;
  explicit Lamp(bool blink) {
    lamp.SetClock([this] { return now; });
    lamp.SetBlink(blink ? 1 : 0);
  }
  // Sets the time before the tick, because the lamp reads the clock while handling it. The tests
  // run no event loop while such a lamp flashes, so these calls are its only ticks.
  void TickAt(uint32_t t) {
    now = t;
    lamp.OnTimer(CWndStaticIO::kTimerBlink);
  }
};

TEST(WndStaticIOTest, WithoutBlinkTheStateShowsAsItIs) {
  Lamp l(false);
  // Only the low byte of the state counts: 0x101 has 1 there and shows as on.
  for (int state : {1, 0, 0x101}) {
    l.lamp.SetStatus(state);
    EXPECT_EQ(l.lamp.ShowsOnPicture(), (state & 0xFF) != 0) << state;
    EXPECT_FALSE(l.lamp.IsTimerRunning());
  }
}

TEST(WndStaticIOTest, BlinkLastsAtLeastTwoSeconds) {
  Lamp l(true);
  l.lamp.SetStatus(1);  // on at t = 0
  EXPECT_TRUE(l.lamp.IsTimerRunning());
  EXPECT_TRUE(l.lamp.ShowsOnPicture());
  // Only 300 ms of the 2000 have passed, so switching off is remembered but does not end the
  // flashing. The ticks go on swapping the picture: off at 500, on at 1000.
  l.now = 300;
  l.lamp.SetStatus(0);  // off soon after: the flashing goes on
  EXPECT_TRUE(l.lamp.IsBlinking());
  l.TickAt(500);
  EXPECT_FALSE(l.lamp.ShowsOnPicture());
  l.TickAt(1000);
  EXPECT_TRUE(l.lamp.ShowsOnPicture());
  l.TickAt(2000);  // not more than 2000 ms yet
  EXPECT_TRUE(l.lamp.IsBlinking());
  // Now 2500 ms have passed since the start and the state is off, so this tick ends the flashing,
  // stops the timer and leaves the off picture.
  l.TickAt(2500);  // the first tick after 2000 ms with the state off
  EXPECT_FALSE(l.lamp.IsBlinking());
  EXPECT_FALSE(l.lamp.IsTimerRunning());
  EXPECT_FALSE(l.lamp.ShowsOnPicture());
}

TEST(WndStaticIOTest, BlinkStopsAtOnceAfterTwoSecondsAndRepeatsDoNotRestart) {
  Lamp l(true);
  l.lamp.SetStatus(1);
  l.now = 1900;
  // If this call restarted the period, only 600 ms would have passed at 2500 and switching off
  // would not stop the flashing at once.
  l.lamp.SetStatus(1);  // the same state: no restart of the 2000 ms
  l.now = 2500;
  // The 2000 ms counted from t = 0 are over, so the call itself stops the timer without waiting
  // for another tick.
  l.lamp.SetStatus(0);
  EXPECT_FALSE(l.lamp.IsBlinking());
  EXPECT_FALSE(l.lamp.IsTimerRunning());
  EXPECT_FALSE(l.lamp.ShowsOnPicture());
  // The window timer itself ticks every 500 ms.
  Lamp real(true);
  real.lamp.SetClock([] { return lunoq::TickCount32(); });
  real.lamp.SetStatus(1);
  const bool first = real.lamp.ShowsOnPicture();
  // Here the event loop runs and the real timer has to fire. The test waits for a changed picture
  // and not for a fixed time, so a slow machine does not fail it.
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return real.lamp.ShowsOnPicture() != first; }, 30000));
}

// ---- tip strip ----

TEST(MyTipWndTest, AnEmptyTextPaintsNothing) {
  QWidget pane;
  pane.resize(200, 60);
  auto* tip = new CMyTipWnd(&pane);
  tip->setGeometry(0, 40, 200, 20);
  tip->show();
  QImage image(200, 20, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  // The empty render flags leave out the window background, which Qt would otherwise fill in. Only
  // the strip's own painting could change the magenta.
  tip->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  EXPECT_EQ(image.pixelColor(100, 10), QColor(Qt::magenta));
  tip->SetTextColor(0x0000FF);
  tip->SetWindowText("End of file");
  tip->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  // The last column lies beyond the short text, so it shows the strip's own background, which now
  // covers the magenta.
  EXPECT_EQ(image.pixelColor(199, 1), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(tip->Font().pixelSize(), 14);
}

// ---- calendar window ----

TEST(WndCalendarTest, ColumnsRowsAndHeadings) {
  const lunoq::SystemTime now{2019, 4, 0, 10, 12, 0, 0, 0};  // a 30-day month
  CWndCalendar calendar(now, nullptr);
  // The margins of 10 leave 280 for seven columns of 40. Rows are 22 apart and 20 high, and the
  // heading takes the first one at y = 2, so the days begin at 24.
  calendar.resize(300, 200);  // grid 280 wide
  calendar.show();
  // Indexes count from 0, so day d is at d - 1: the 10th is index 9.
  EXPECT_EQ(calendar.GetSelectedIndex(), 9);
  ASSERT_EQ(calendar.DayRects().size(), 30u);
  EXPECT_EQ(calendar.DayRects()[0], QRect(10, 2 + 22, 40, 20));  // below the month's own heading
  EXPECT_EQ(calendar.DayRects()[6].left(), 10 + 6 * 40);
  EXPECT_EQ(calendar.DayRects()[7], QRect(10, 2 + 44, 40, 20));
  EXPECT_EQ(calendar.DayRects()[29].top(), 2 + 5 * 22);  // five rows: 7, 7, 7, 7, 2
  EXPECT_EQ(calendar.DayRects()[29].left(), 10 + 40);
  EXPECT_FALSE(calendar.IsRecordDay(10));  // nothing to pick before a search

  // Two entries for the same date count once, leaving two dates in two months.
  std::vector<AVFILEDayItem_S> days(3);
  days[0] = {2019, 3, 5, ""};
  days[1] = {2019, 3, 5, ""};
  days[2] = {2019, 4, 2, ""};
  calendar.SetRecordDays(&days, nullptr);
  ASSERT_EQ(calendar.RecordDays().size(), 2u);
  // The selection goes to the first date in the list, day 5 and so index 4, although day 2 has the
  // smaller number.
  EXPECT_EQ(calendar.GetSelectedIndex(), 4);
  ASSERT_EQ(calendar.Headings().size(), 2u);
  EXPECT_EQ(calendar.HeadingRects()[0].top(), 2);
  EXPECT_EQ(calendar.HeadingRects()[1].top(), 24);
  // Each month shown has its own heading row, so a second month pushes the days down by one more
  // row: 2 + 2 * 22 = 46.
  EXPECT_EQ(calendar.DayRects()[0].top(), 46);
  EXPECT_TRUE(calendar.IsRecordDay(5));
  EXPECT_TRUE(calendar.IsRecordDay(2));
  EXPECT_EQ(calendar.GetSelectedDate(), (CWndCalendar::Date{2019, 4, 5}));

  calendar.SetRecordDays(nullptr, nullptr);  // two empty lists change nothing
  std::vector<ST_GroupInfo*> none;
  std::vector<AVFILEDayItem_S> noDays;
  calendar.SetRecordDays(&noDays, &none);
  EXPECT_EQ(calendar.RecordDays().size(), 2u);
  // The result orders dates and is no count of days: 20190405 - 20190331 = 74, though the dates
  // are five days apart. Only its sign and zero are fit for general use.
  EXPECT_EQ(CWndCalendar::CompareDates({2019, 4, 5}, {2019, 3, 31}), 74);
}

TEST(WndCalendarTest, APickOfAMarkedDayIsPostedToTheMainWindow) {
  MessageRecorder main({WM_CALENDAR_DAY_SELECTED});
  // Picks go to the application's main window, here the recorder. It is a local object, so the
  // registration is taken back at the end of the test.
  lunoq::ui::SetAppMainWnd(main.Handle());
  const lunoq::SystemTime now{2019, 4, 0, 10, 12, 0, 0, 0};
  CWndCalendar calendar(now, nullptr);
  calendar.resize(300, 200);
  calendar.show();
  ST_GroupInfo group{};
  group.item.stStart = {2019, 4, 0, 2, 8, 0, 0, 0};
  std::vector<ST_GroupInfo*> groups{&group};
  calendar.SetRecordDays(nullptr, &groups);
  EXPECT_EQ(calendar.GetSelectedIndex(), 1);
  QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DayRects()[9].center());  // no recordings
  QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DayRects()[1].center());  // already selected
  EXPECT_EQ(calendar.GetSelectedIndex(), 1);
  // The message is posted and would arrive only in the event loop, so the loop has to run before
  // an empty list proves anything.
  QTest::qWait(20);
  EXPECT_TRUE(main.got.empty());

  ST_GroupInfo second{};
  second.item.stStart = {2019, 4, 0, 20, 8, 0, 0, 0};
  groups.push_back(&second);
  calendar.SetRecordDays(nullptr, &groups);
  {
    // While the loading overlay is up a marked day cannot be picked.
    CShowLoading loading;
    loading.Show();
    loading.SetTextId(0);  // a phase begins: the overlay appears after its delay
    ASSERT_TRUE(lunoq::test::SpinUntil([&] { return loading.IsVisible(); }, 30000));
    // The 20th is marked by now, so the overlay is the only thing that holds back this click.
    QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DayRects()[19].center());
    EXPECT_EQ(calendar.GetSelectedIndex(), 1);
    loading.Finish();
    loading.Hide();
  }
  QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.DayRects()[19].center());
  EXPECT_EQ(calendar.GetSelectedIndex(), 19);
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return !main.got.empty(); }, 30000));
  // Comparing the whole list also shows that the clicks refused earlier posted nothing late.
  EXPECT_EQ(main.got, (std::vector<RecordedMessage>{{WM_CALENDAR_DAY_SELECTED, CWndCalendar::kPickId, 0}}));
  EXPECT_EQ(calendar.GetSelectedDate(), (CWndCalendar::Date{2019, 4, 20}));
  lunoq::ui::SetAppMainWnd(nullptr);
}

// ---- progress slider ----

TEST(StaticProgressTest, PositionFromPointCountsTheSpanFromZero) {
  CStaticProgress bar(nullptr, 507);
  bar.resize(200, 12);
  // The span counts from 0 to 100 over 200 pixels: x = 99 is 49.5 and gives 50, x = 3 is 1.5 and
  // gives 2. Results are held in the range 1 to 100, so x = 0 and x = -30 give 1 and x = 400 gives
  // 100.
  struct Case {
    int x, pos;
  } cases[] = {{0, 1}, {99, 50}, {200, 100}, {400, 100}, {-30, 1}, {1, 1}, {3, 2}};
  for (const Case& c : cases) EXPECT_EQ(bar.PosFromPoint(c.x, 5), c.pos) << c.x;
  CStaticProgress empty;
  empty.resize(0, 12);
  // A bar without width yields 0, which lies outside the range, instead of dividing by zero.
  EXPECT_EQ(empty.PosFromPoint(10, 0), 0);

  int lo = 0, hi = 0;
  bar.SetPos(40);
  // A range with equal ends is refused and 1 to 100 stays; ends in the wrong order, as in the next
  // call, are swapped.
  bar.SetRange(5, 5);
  bar.GetRange(&lo, &hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 100);
  bar.SetRange(10, 3);
  bar.GetRange(&lo, &hi);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 10);
  EXPECT_EQ(bar.GetPos(), 40);  // the range does not move the position
  // The position is held in the range only when it is set, even if the value is the one already
  // stored: 40 becomes 10, and the call still returns 1.
  EXPECT_EQ(bar.SetPos(40), 1);
  EXPECT_EQ(bar.GetPos(), 10);
}

TEST(StaticProgressTest, ClickDragAndRestMessages) {
  MessageRecorder grid({WM_SLIDER_CLICK, WM_SLIDER_CHANGED, WM_SLIDER_HOVER});
  CStaticProgress bar(nullptr, 507);
  bar.resize(200, 12);
  bar.show();
  bar.SetNotifyWnd(grid.Handle());
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(99, 5));
  EXPECT_EQ(grid.got, (std::vector<RecordedMessage>{{WM_SLIDER_CLICK, 507, 50}}));  // sent: here already
  // A move with the left button held is a drag. Its events name no button of their own, since only
  // the held buttons matter for a move.
  QMouseEvent drag(QEvent::MouseMove, QPointF(300, 5), QPointF(300, 5), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&bar, &drag);  // beyond the right edge
  QMouseEvent back(QEvent::MouseMove, QPointF(-50, 5), QPointF(-50, 5), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&bar, &back);  // beyond the left edge, captured
  EXPECT_EQ(bar.GetPos(), 1);
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(-50, 5));
  // Changes are posted, unlike the click, so they arrive only once the loop runs. The exact count
  // of 3 also shows that the release had added no message by then.
  ASSERT_TRUE(lunoq::test::SpinUntil([&] { return grid.got.size() == 3; }, 30000));
  EXPECT_EQ(grid.got[1], (RecordedMessage{WM_SLIDER_CHANGED, 507, 100}));
  EXPECT_EQ(grid.got[2], (RecordedMessage{WM_SLIDER_CHANGED, 507, 1}));

  // A rest of 2000 ms reports once the position under the point; the event
  // loop runs meanwhile (a posted message still arrives).
  grid.got.clear();
  // No button is held, so this move starts the wait for a rest and not a drag.
  QMouseEvent rest(QEvent::MouseMove, QPointF(150, 5), QPointF(150, 5), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(&bar, &rest);
  EXPECT_TRUE(bar.IsHoverWaiting());
  PostMessage(grid.Handle(), WM_SLIDER_CLICK, 1, 2);
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return grid.got.size() == 1; }, 1000));
  EXPECT_TRUE(lunoq::test::SpinUntil([&] { return grid.got.size() == 2; }, 5000));
  // x = 150 of 200 is 75 percent of the span, so position 75 is reported.
  EXPECT_EQ(grid.got[1], (RecordedMessage{WM_SLIDER_HOVER, 507, 75}));
  EXPECT_EQ(bar.GetPos(), 1);  // not applied to the bar
  // Longer than another full wait of 2000 ms, so a repeated report would show up here.
  lunoq::test::Spin(2300);
  EXPECT_EQ(grid.got.size(), 2u);  // one per rest

  // Without a notify window it moves and sends nothing.
  CStaticProgress quiet;
  quiet.resize(200, 12);
  quiet.show();
  QTest::mouseClick(&quiet, Qt::LeftButton, {}, QPoint(199, 5));
  EXPECT_EQ(quiet.GetPos(), 100);
}

TEST(StaticProgressTest, ThumbStaysInsideAndIsSqueezed) {
  // The process id keeps the folders of test programs running side by side apart.
  const std::string dir = ::testing::TempDir() + "progress_" + std::to_string(::getpid());
  QDir().mkpath(QString::fromStdString(dir));
  QImage thumb(10, 30, QImage::Format_RGB32);  // taller than the bar
  thumb.fill(Qt::red);
  const std::string path = dir + "/滑块.bmp";
  ASSERT_TRUE(thumb.save(QString::fromStdString(path)));
  CStaticProgress bar;
  bar.resize(200, 12);
  bar.SetThumbBitmap(path.c_str());
  bar.SetThumbBitmap("/nonexistent/thumb.bmp");  // keeps the loaded one
  // The thumb is centred on the end of the filled part, (pos - 1) * 200 / 99 pixels long: position
  // 50 gives 98, and 98 - 5 = 93. At the ends it is held inside the bar, at 0 and at 200 - 10 =
  // 190. Its height of 30 is squeezed to the bar's 12.
  struct Case {
    int pos;
    QRect rect;
  } cases[] = {{1, QRect(0, 0, 10, 12)}, {100, QRect(190, 0, 10, 12)}, {50, QRect(93, 0, 10, 12)}};
  for (const Case& c : cases) {
    bar.SetPos(c.pos);
    EXPECT_EQ(bar.ThumbRect(), c.rect) << c.pos;
  }
  QDir(QString::fromStdString(dir)).removeRecursively();
}

TEST(StaticProgressTest, AShortFilledPartShowsItsTwoOuterHalves) {
  const std::string dir = ::testing::TempDir() + "slices_" + std::to_string(::getpid());
  QDir().mkpath(QString::fromStdString(dir));
  QImage filled(20, 8, QImage::Format_RGB32);  // left half red, right half blue
  filled.fill(Qt::red);
  for (int x = 10; x < 20; ++x)
    for (int y = 0; y < 8; ++y) filled.setPixelColor(x, y, Qt::blue);
  QImage track(20, 8, QImage::Format_RGB32);
  track.fill(Qt::darkGray);
  const QString filledPath = QString::fromStdString(dir + "/filled.bmp");
  const QString trackPath = QString::fromStdString(dir + "/track.bmp");
  ASSERT_TRUE(filled.save(filledPath));
  ASSERT_TRUE(track.save(trackPath));
  CStaticProgress bar;
  bar.resize(200, 12);
  bar.SetBkBitmaps(trackPath.toStdString().c_str(), filledPath.toStdString().c_str());
  // The filled length L is (pos - 1) * 200 / 99, cut to whole pixels: position 6 gives 10, 51
  // gives 101, and 1 gives 0, so not even the first column is filled. With L = 10 the right half
  // must still show, so x = 7 is blue.
  struct Case {
    int pos;
    std::vector<std::pair<int, QColor>> samples;  // x, colour at the bar's middle row
  } cases[] = {
      {6, {{2, Qt::red}, {7, Qt::blue}, {12, Qt::darkGray}}},                     // L = 10 < 20: 5 + 5 columns
      {51, {{5, Qt::red}, {50, Qt::blue}, {95, Qt::blue}, {105, Qt::darkGray}}},  // L = 101: the middle stretched
      {1, {{0, Qt::darkGray}}},
  };
  for (const Case& c : cases) {
    bar.SetPos(c.pos);
    const QImage shot = bar.grab().toImage();
    for (const auto& [x, colour] : c.samples) EXPECT_EQ(shot.pixelColor(x, 6), colour) << c.pos << " x " << x;
    // Bitmaps 8 high sit centred in the 12 rows, from row 2 to row 9, so row 0 keeps the bar's
    // background colour.
    EXPECT_EQ(shot.pixelColor(100, 0), QColor(196, 196, 196));  // above the 8-pixel bitmaps
  }
  QDir(QString::fromStdString(dir)).removeRecursively();
}

TEST(WndEventTest, LampsUseTheThemePictures) {
  CWndEvent panel;
  panel.resize(206, 86);
  // 0x14 has bits 2 and 4 set, which light cells 10 and 12; cell 11 between them stays off for
  // comparison.
  uint8_t status[CWndEvent::kStatusBytes] = {0, 0, 0x14};  // cells 10 (red) and 12 (green)
  panel.SetStatusInfo(status);
  const QImage shot = panel.grab().toImage();
  // The lamp is a square as high as the cell, starting at two thirds of its width. Cell 10 starts
  // at (3, 53), so its lamp starts at x = 69 and the sampled centre is (74, 58).
  auto lampCentre = [&panel](int cell) {
    const QRect r = panel.GetCellRect(cell);
    const int s = r.left() + 2 * r.width() / 3;
    return QPoint(s + r.height() / 2, r.top() + r.height() / 2);
  };
  const QColor red = shot.pixelColor(lampCentre(10));
  const QColor green = shot.pixelColor(lampCentre(12));
  const QColor off = shot.pixelColor(lampCentre(11));
  // The colours come from pictures, so the checks ask for a clear lead of one channel and not for
  // exact values. An unlit lamp has to be fairly dark and close to grey.
  EXPECT_GT(red.red(), red.green() + 60);
  EXPECT_GT(green.green(), green.red() + 60);
  EXPECT_LT(off.red(), 140);
  EXPECT_LT(std::abs(off.red() - off.green()), 30);
}

}  // namespace
