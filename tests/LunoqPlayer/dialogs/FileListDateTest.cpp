// The recording-days calendar: the month masks and the day table built from
// groups, the 31-entry bound, and the dates posted to the window two levels
// up (WM_DATE_CHANGED with a text the receiver frees) when a day with
// recordings is picked in the calendar.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <cstring>

#include "LanguageFixture.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/dialogs/DlgFileListDate.h"
#include "LunoqPlayer/ui/WindowLayer.h"

namespace {

using lunoq::test::ScopedLanguage;

ST_GroupInfo Group(int year, int month, int day, int hour = 10) {
  ST_GroupInfo g{};
  g.item.stStart = lunoq::SystemTime{static_cast<uint16_t>(year),
                                     static_cast<uint16_t>(month),
                                     0,
                                     static_cast<uint16_t>(day),
                                     static_cast<uint16_t>(hour),
                                     0,
                                     0,
                                     0};
  return g;
}

// The video panel two levels above the dialog, recording what it is posted.
class DateHost : public ::testing::Test {
 protected:
  DateHost() {
    panel.resize(600, 400);
    selector = new QWidget(&panel);
    selector->resize(500, 300);
    dates = new CDlgFileListDate(selector);
    dates->resize(400, 260);
    lunoq::ui::HandleOf(&panel)->SetHandler(WM_DATE_CHANGED, [this](uintptr_t w, intptr_t l) {
      auto* text = reinterpret_cast<char*>(w);
      posted.emplace_back(text);
      lParams.push_back(l);
      delete[] text;
      return 0;
    });
    panel.show();
    dates->show();  // the source selector shows its child dialog
  }
  std::vector<std::string> Posted() {
    QCoreApplication::processEvents();
    return posted;
  }
  // Clicks the calendar cell of a day of the shown month.
  void ClickDay(int day) {
    CMyCalendar* c = dates->Calendar();
    for (int i = 0; i < 42; ++i) {
      if (c->Cells()[i].kind == 0 && c->Cells()[i].day == day) {
        QTest::mouseClick(c, Qt::LeftButton, {}, c->HitRect(i).center());
        return;
      }
    }
    ADD_FAILURE() << "no cell for day " << day;
  }

  ScopedLanguage language{{{11133, 11134}, {440004, 440010}}};
  QWidget panel;
  QWidget* selector = nullptr;
  CDlgFileListDate* dates = nullptr;
  std::vector<std::string> posted;
  std::vector<intptr_t> lParams;
};

TEST_F(DateHost, LeapDayAndTheFirstOfMarch) {
  const std::vector<ST_GroupInfo> groups{Group(2024, 3, 1), Group(2024, 2, 29), Group(2024, 2, 29, 18)};
  dates->SetFileList(&groups);
  const auto& months = dates->MonthDays();
  ASSERT_EQ(months.size(), 2u);
  EXPECT_EQ(months.at("2024-02"), 1u << 28);
  EXPECT_EQ(months.at("2024-03"), 1u << 0);
  const auto& table = dates->DayTable();
  EXPECT_EQ((std::array<int, 3>{table[0].wYear, table[0].wMonth, table[0].wDay}), (std::array<int, 3>{2024, 2, 29}));
  EXPECT_EQ((std::array<int, 3>{table[1].wYear, table[1].wMonth, table[1].wDay}), (std::array<int, 3>{2024, 3, 1}));
  for (size_t i = 2; i < table.size(); ++i) EXPECT_EQ(table[i].wYear, 0) << i;
  EXPECT_EQ(table[0].wHour, 0);  // dates only
  // The calendar opens on February 2024 and marks both days.
  CMyCalendar* calendar = dates->Calendar();
  EXPECT_EQ(calendar->Year(), 2024);
  EXPECT_EQ(calendar->Month(), 2);
  EXPECT_TRUE(calendar->HasRecord(2024, 2, 29));
  EXPECT_TRUE(calendar->HasRecord(2024, 3, 1));
  EXPECT_EQ(calendar->geometry(), QRect(2, 2, 400 - 4, 224 - 2));
}

TEST_F(DateHost, PickingDaysPostsTheDatesThatHaveRecordings) {
  const std::vector<ST_GroupInfo> groups{Group(2024, 2, 29), Group(2024, 3, 1), Group(2024, 3, 15)};
  dates->SetFileList(&groups);
  ASSERT_EQ(dates->Calendar()->Day(), 29);
  ClickDay(10);  // no recordings
  EXPECT_TRUE(Posted().empty());
  ClickDay(29);
  EXPECT_EQ(Posted(), std::vector<std::string>({"2024-02-29"}));
  ClickDay(29);  // the same day again
  EXPECT_EQ(Posted().size(), 1u);
  EXPECT_EQ(lParams, std::vector<intptr_t>({0}));
  static_assert(WM_DATE_CHANGED == 0x1453);
  // Turning to March keeps day 29: no recordings there.
  CMyCalendar* c = dates->Calendar();
  QTest::mouseClick(c, Qt::LeftButton, {}, c->HitRect(CMyCalendar::kNextMonth).center());
  EXPECT_EQ(c->Month(), 3);
  EXPECT_EQ(Posted().size(), 1u);
  ClickDay(15);
  ASSERT_EQ(Posted().size(), 2u);
  EXPECT_EQ(Posted().back(), "2024-03-15");
  // Back to February with day 15 chosen: nothing there either.
  QTest::mouseClick(c, Qt::LeftButton, {}, c->HitRect(CMyCalendar::kPrevMonth).center());
  EXPECT_EQ(Posted().size(), 2u);
}

TEST_F(DateHost, MoreThanThirtyOneDaysKeepTheEarliestAndNothingPastTheTable) {
  std::vector<ST_GroupInfo> groups;
  for (int d = 1; d <= 29; ++d) groups.push_back(Group(2024, 2, d));  // after January in date order
  for (int d = 1; d <= 31; ++d) groups.push_back(Group(2024, 1, d));
  groups.push_back(Group(2024, 2, 0));  // dates no calendar has: skipped
  groups.push_back(Group(2024, 13, 5));
  groups.push_back(Group(2024, 4, 32));
  dates->SetFileList(groups.data(), groups.size());
  const auto& table = dates->DayTable();
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(table[i].wMonth, 1) << i;
    EXPECT_EQ(table[i].wDay, i + 1) << i;
  }
  EXPECT_EQ(dates->MonthDays().size(), 2u);
  EXPECT_EQ(dates->MonthDays().at("2024-02"), (1u << 29) - 1);
  // A February day is not marked but still has recordings when picked.
  dates->OnDateInfoChanged(2024, 2, 5);
  EXPECT_EQ(Posted(), std::vector<std::string>({"2024-02-05"}));
}

TEST_F(DateHost, AnEmptyListClearsTheMarksAndKeepsTheMonth) {
  const std::vector<ST_GroupInfo> groups{Group(2023, 7, 4)};
  dates->SetFileList(&groups);
  ASSERT_EQ(dates->Calendar()->Month(), 7);
  dates->SetFileList(nullptr, 0);
  EXPECT_TRUE(dates->MonthDays().empty());
  for (const auto& d : dates->DayTable()) EXPECT_EQ(d.wYear, 0);
  EXPECT_FALSE(dates->Calendar()->HasRecord(2023, 7, 4));
  EXPECT_EQ(dates->Calendar()->Year(), 2023);
  EXPECT_EQ(dates->Calendar()->Month(), 7);
  dates->OnDateInfoChanged(2023, 7, 4);
  EXPECT_TRUE(Posted().empty());
}

}  // namespace
