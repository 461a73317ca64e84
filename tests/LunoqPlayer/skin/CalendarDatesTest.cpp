// The month calendar's date helpers and month grid.
#include <gtest/gtest.h>

#include "LunoqPlayer/skin/CalendarDates.h"

namespace {

TEST(CalendarDates, DaysOfMonthsAndYears) {
  const struct {
    int year, month, days;
  } cases[] = {{1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29},  {2023, 2, 28},
               {2023, 1, 31}, {2023, 4, 30}, {2023, 12, 31}, {2100, 2, 28}};
  for (const auto& c : cases) EXPECT_EQ(DaysInMonthTable(c.year, c.month), c.days) << c.year << "-" << c.month;
  EXPECT_EQ(DaysBeforeMonth(2023, 1), 0);
  EXPECT_EQ(DaysBeforeMonth(2023, 3), 59);
  EXPECT_EQ(DaysBeforeMonth(2024, 3), 60);
  EXPECT_EQ(DaysBeforeMonth(2024, 12), 335);
  EXPECT_EQ(DaysBeforeMonth(2023, 13), 365);
  EXPECT_EQ(DaysBeforeMonth(2023, 14), 0);
  EXPECT_EQ(DaysBeforeYear(1), 0);
  EXPECT_EQ(DaysBeforeYear(2), 365);
}

TEST(CalendarDates, WeekdaysAndMonthSteps) {
  const struct {
    int year, month, day, weekday;
  } cases[] = {{2001, 1, 1, 1}, {2000, 1, 1, 6}, {2021, 3, 5, 5}, {1970, 1, 1, 4}, {2023, 1, 1, 0}, {1900, 3, 1, 4}};
  for (const auto& c : cases) EXPECT_EQ(DayOfWeek(c.year, c.month, c.day), c.weekday) << c.year << "-" << c.month;
  int y = 2021, m = 12;
  NextMonth(y, m);  // the next-month button in December
  EXPECT_EQ(y, 2022);
  EXPECT_EQ(m, 1);
  PreviousMonth(y, m);
  EXPECT_EQ(y, 2021);
  EXPECT_EQ(m, 12);
}

TEST(CalendarDates, MonthGrid) {
  // March 2021 starts on a Monday: one day of February before it.
  const MonthGrid march = BuildMonthGrid(2021, 3);
  EXPECT_EQ(march[0].kind, -1);
  EXPECT_EQ(march[0].day, 28);
  EXPECT_EQ(march[1].kind, 0);
  EXPECT_EQ(march[1].day, 1);
  EXPECT_EQ(march[31].day, 31);
  EXPECT_EQ(march[32].kind, 1);
  EXPECT_EQ(march[32].day, 1);
  EXPECT_EQ(march[41].day, 10);
  // January 2023 starts on a Sunday: no previous-month cells; the previous
  // month is December of the year before.
  const MonthGrid january = BuildMonthGrid(2023, 1);
  EXPECT_EQ(january[0].kind, 0);
  EXPECT_EQ(january[0].day, 1);
  const MonthGrid feb = BuildMonthGrid(2024, 2);  // Thursday: 4 days of January
  EXPECT_EQ(feb[3].kind, -1);
  EXPECT_EQ(feb[3].day, 31);
  EXPECT_EQ(feb[4 + 28].day, 29);
}

}  // namespace
