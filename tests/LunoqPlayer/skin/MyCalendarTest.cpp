// The month calendar: turning months and years by its arrows and by grey
// days (across year ends, never below year 0), what it tells its owner, the
// table of marked days (at most 31 taken) and how the marks look; its
// picture is written as screenshots/month-calendar.png in the build folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QtTest/QTest>

#include <array>
#include <tuple>
#include <vector>

#include "LunoqPlayer/services/Language.h"
#include "platform/Codepage.h"
#include "LunoqPlayer/skin/MyCalendar.h"

namespace {

using Date = std::tuple<int, int, int>;

class Recorder : public IDateInfoChangedNotify {
 public:
  void OnDateInfoChanged(int year, int month, int day) override { dates.emplace_back(year, month, day); }
  std::vector<Date> dates;
};

lunoq::SystemTime Day(int y, int m, int d) {
  return lunoq::SystemTime{uint16_t(y), uint16_t(m), 0, uint16_t(d), 0, 0, 0, 0};
}

class MonthCalendar : public ::testing::Test {
 protected:
  MonthCalendar() {
    // The shipped English texts, as a person sees them in the picture.
    CLanguage::ReleaseInstance();
    CLanguage::GetInstance()->SetLanguageFile(LUNOQ_PROGRAM_FOLDER "/Language/english");
    host.resize(320, 240);
    EXPECT_TRUE(calendar.Create(&host, &recorder, 0));
    calendar.setGeometry(2, 2, 316, 222);
    host.show();
  }
  void Click(int index) { QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.HitRect(index).center()); }
  int CellOf(int kind, int day) const {
    for (int i = 0; i < 42; ++i)
      if (calendar.Cells()[i].kind == kind && calendar.Cells()[i].day == day) return i;
    return -1;
  }
  Date Shown() const { return {calendar.Year(), calendar.Month(), calendar.Day()}; }

  ~MonthCalendar() override { CLanguage::ReleaseInstance(); }

  QWidget host;
  Recorder recorder;
  CMyCalendar calendar;
};

TEST_F(MonthCalendar, GreyDaysAndArrowsTurnTheCalendarAcrossYearEnds) {
  calendar.SetDate(2023, 12, 20);
  Click(CellOf(1, 3));  // a grey day of January
  EXPECT_EQ(Shown(), Date(2024, 1, 3));
  Click(CellOf(-1, 31));  // a grey day of December
  EXPECT_EQ(Shown(), Date(2023, 12, 31));
  Click(CMyCalendar::kNextMonth);
  EXPECT_EQ(Shown(), Date(2024, 1, 31));  // the day number stays
  Click(CMyCalendar::kPrevYear);
  EXPECT_EQ(Shown(), Date(2023, 1, 31));
  Click(CMyCalendar::kNextYear);
  EXPECT_EQ(Shown(), Date(2024, 1, 31));
  Click(CellOf(0, 31));  // the selected day again: nothing
  Click(CellOf(0, 9));
  EXPECT_EQ(
      recorder.dates,
      (std::vector<Date>{{2024, 1, 3}, {2023, 12, 31}, {2024, 1, 31}, {2023, 1, 31}, {2024, 1, 31}, {2024, 1, 9}}));
}

TEST_F(MonthCalendar, NothingBelowYearZero) {
  calendar.SetDate(0, 1, 15);
  Click(CMyCalendar::kPrevMonth);
  Click(CMyCalendar::kPrevYear);
  for (int i = 0; i < 42; ++i)  // any grey day of the December before
    if (calendar.Cells()[i].kind < 0) Click(i);
  EXPECT_EQ(Shown(), Date(0, 1, 15));
  EXPECT_TRUE(recorder.dates.empty());
  Click(CMyCalendar::kNextMonth);
  EXPECT_EQ(Shown(), Date(0, 2, 15));
}

TEST_F(MonthCalendar, TheDateTableTakesAtMostThirtyOneDays) {
  calendar.SetDate(2024, 5, 1);
  calendar.SetDateInfo(nullptr, 496);
  calendar.SetDateInfo(nullptr, 0);
  EXPECT_EQ(Shown(), Date(2024, 5, 1));
  // 32 records: the 32nd is not taken.
  std::array<lunoq::SystemTime, 32> days{};
  for (int i = 0; i < 31; ++i) days[i] = Day(2024, 1, i + 1);
  days[31] = Day(2024, 2, 1);
  calendar.SetDateInfo(days.data(), sizeof days);
  EXPECT_EQ(Shown(), Date(2024, 1, 1));
  EXPECT_TRUE(calendar.HasRecord(2024, 1, 31));
  EXPECT_FALSE(calendar.HasRecord(2024, 2, 1));
  // A table whose first record holds no date keeps the month and clears the marks.
  const std::array<lunoq::SystemTime, 31> none{};
  calendar.SetDateInfo(none.data(), sizeof none);
  EXPECT_EQ(Shown(), Date(2024, 1, 1));
  EXPECT_FALSE(calendar.HasRecord(2024, 1, 31));
  EXPECT_TRUE(recorder.dates.empty());
}

TEST_F(MonthCalendar, MarkedDaysIncludingTheGreyOnesAndItsPicture) {
  // February 2024 starts on a Thursday: the grid begins with 28 January.
  const std::array<lunoq::SystemTime, 4> days{Day(2024, 2, 29), Day(2024, 1, 29), Day(2024, 2, 14), Day(2024, 3, 1)};
  calendar.SetDateInfo(days.data(), sizeof days);
  ASSERT_EQ(Shown(), Date(2024, 2, 29));
  ASSERT_EQ(calendar.Cells()[0].kind, -1);
  EXPECT_EQ(calendar.Cells()[0].day, 28);
  const QImage shot = calendar.grab().toImage();
  const QString folder = QStringLiteral(LUNOQ_PROGRAM_FOLDER "/../screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(shot.save(folder + "/month-calendar.png"));
  // A marked day is blue; an unmarked one keeps the light face.
  auto blueness = [&](int index) {
    const QRect r = calendar.HitRect(index);
    const QRgb p = shot.pixel(r.left() + 4, r.top() + r.height() / 2);
    return qBlue(p) - qRed(p);
  };
  EXPECT_GT(blueness(CellOf(-1, 29)), 60) << "a grey day of January with recordings";
  EXPECT_GT(blueness(CellOf(0, 14)), 60);
  EXPECT_GT(blueness(CellOf(1, 1)), 60);
  EXPECT_LT(blueness(CellOf(0, 13)), 20);
  EXPECT_LT(blueness(CellOf(-1, 30)), 20);
}

}  // namespace
