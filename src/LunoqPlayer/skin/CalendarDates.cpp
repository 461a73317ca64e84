/*
 * Works out weekdays by counting days from 1 January of year 1, and uses them to fill a six-week
 * calendar page with the ends of the neighbouring months.
 */
#include "LunoqPlayer/skin/CalendarDates.h"

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

int DaysInMonthTable(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

long DaysBeforeYear(int year) {
  // Only completed years count: for 2024, y is 2023 and the leap days are 505 - 20 + 5 = 490.
  const long y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

int DaysBeforeMonth(int year, int month) {
  if (month < 2 || month > 13) return 0;
  int days = 0;
  for (int m = 1; m < month; ++m) days += DaysInMonthTable(year, m);
  return days;
}

int DayOfWeek(int year, int month, int day) {
  // Day 1 of year 1 gives 1, a Monday, so the count needs no offset.
  return static_cast<int>((DaysBeforeYear(year) + DaysBeforeMonth(year, month) + day) % 7);
}

void PreviousMonth(int& year, int& month) {
  if (--month < 1) {
    month = 12;
    --year;
  }
}

void NextMonth(int& year, int& month) {
  if (++month > 12) {
    month = 1;
    ++year;
  }
}

MonthGrid BuildMonthGrid(int year, int month) {
  MonthGrid grid{};
  int prevYear = year, prevMonth = month;
  PreviousMonth(prevYear, prevMonth);
  const int before = DayOfWeek(year, month, 1);
  const int prevDays = DaysInMonthTable(prevYear, prevMonth);
  int cell = 0;
  for (int i = 0; i < before; ++i, ++cell) {
    // With before = 3 and a previous month of 31 days the cells get 29, 30 and 31.
    grid[cell] = {-1, static_cast<unsigned char>(prevDays - before + 1 + i)};
  }
  const int days = DaysInMonthTable(year, month);
  for (int d = 1; d <= days && cell < 42; ++d, ++cell) grid[cell] = {0, static_cast<unsigned char>(d)};
  // At most 6 + 31 = 37 cells are filled by now, so at least five remain.
  for (int d = 1; cell < 42; ++d, ++cell) grid[cell] = {1, static_cast<unsigned char>(d)};
  return grid;
}
