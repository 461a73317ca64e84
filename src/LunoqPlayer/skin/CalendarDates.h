// Gregorian date helpers of the month calendar (proleptic, counted from
// 1 January of year 1) and its 6 x 7 grid of days.
#pragma once

#include <array>

// Days of a month (1 to 12); February has 29 in leap years.
int DaysInMonthTable(int year, int month);
// Days from 1 January of year 1 to 1 January of the year.
long DaysBeforeYear(int year);
// Days from 1 January to the first of the month; 13 gives the year's length,
// any month outside 2 to 13 gives 0.
int DaysBeforeMonth(int year, int month);
// 0 Sunday, 1 Monday, ... 6 Saturday.
int DayOfWeek(int year, int month, int day);

// The months before and after a month, across year ends.
void PreviousMonth(int& year, int& month);
void NextMonth(int& year, int& month);

// One cell of the month grid: kind -1 previous month, 0 the month, 1 next month.
struct CalendarCell {
  signed char kind;
  unsigned char day;
};
using MonthGrid = std::array<CalendarCell, 42>;
// The last days of the previous month up to the weekday of the first, the
// month's days, then the next month's days up to cell 41.
MonthGrid BuildMonthGrid(int year, int month);
