// The owner-drawn month calendar of the recording-days panel: a navigation
// band (year and month, each with back and forward arrows), the weekday
// names, and a 6 x 7 grid of days with the days of the neighbouring months
// greyed. Days that have recordings (a table of at most 31 dates handed in
// by the owner) are marked. Whenever the user changes the date with the
// left button the owner's IDateInfoChangedNotify hears the new year, month
// and day: after another day is picked (a grey day turns the month), and
// after an arrow turns the year or the month (the day number stays; the
// year never goes below 0). Picking the selected day again says nothing.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>

#include "platform/SystemTime.h"
#include "LunoqPlayer/skin/CalendarDates.h"
#include "LunoqPlayer/skin/SkinColor.h"

class IDateInfoChangedNotify {
 public:
  virtual ~IDateInfoChangedNotify() = default;
  virtual void OnDateInfoChanged(int year, int month, int day) = 0;
};

class CMyCalendar : public QWidget {
 public:
  static constexpr int kMaxDates = 31;
  static constexpr int kDateTableBytes = kMaxDates * static_cast<int>(sizeof(lunoq::SystemTime));  // 496
  // Indexes of the hit rectangles after the 42 day cells.
  enum { kPrevYear = 42, kNextYear = 43, kPrevMonth = 44, kNextMonth = 45, kRectCount = 46 };

  explicit CMyCalendar(QWidget* parent = nullptr);
  ~CMyCalendar() override;

  // Makes it a visible child of parent telling notify (may be null); false
  // without a parent. The owner places it.
  bool Create(QWidget* parent, IDateInfoChangedNotify* notify, unsigned style = 0);
  void SetDate(int year, int month, int day);
  // Copies at most 496 bytes (31 records) of dates and marks those days;
  // when the first record holds a year, a month and a day, shows its month.
  // Nothing for null data or a length of 0 or less.
  void SetDateInfo(const void* data, int length);

  int Year() const { return m_wYear; }
  int Month() const { return m_wMonth; }
  int Day() const { return m_wDay; }
  const std::array<lunoq::SystemTime, kMaxDates>& DateInfo() const { return m_DateInfo; }
  // Whether the day of that year and month is one of the marked days.
  bool HasRecord(int year, int month, int day) const;
  // The hit rectangles of the last layout (the layout runs before each paint
  // and on resize).
  QRect HitRect(int index) const { return index >= 0 && index < kRectCount ? m_rects[index] : QRect(); }
  const MonthGrid& Cells() const { return m_cells; }
  int HitTest(const QPoint& point) const;
  // The left button at a point (the mouse handler).
  void OnLButtonDown(const QPoint& point);

  COLORREF m_crBkTop = RGB(232, 235, 241);
  COLORREF m_crBkBottom = RGB(232, 235, 241);
  COLORREF m_crBorder = RGB(33, 33, 33);
  COLORREF m_crDay = RGB(232, 235, 241);
  COLORREF m_crHover = RGB(188, 188, 188);
  COLORREF m_crSelected = RGB(200, 200, 200);
  COLORREF m_crOtherMonth = RGB(232, 235, 241);
  COLORREF m_crRecord = RGB(0, 0, 255);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void Layout();
  void OnPaint(QPainter& painter);
  void Changed();

  IDateInfoChangedNotify* m_pNotify = nullptr;
  int m_wYear = 0, m_wMonth = 0, m_wDay = 0;
  MonthGrid m_cells{};
  std::array<QRect, kRectCount> m_rects{};
  int m_nHover = -1;
  QFont m_font;
  std::array<lunoq::SystemTime, kMaxDates> m_DateInfo{};
};
