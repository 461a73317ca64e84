// The small month view of the file panel and the file-type dialog: the days
// of the month current when the window object is built, the days the last
// search found recordings on marked, and a pick among those posted to the
// main window (WM_CALENDAR_DAY_SELECTED, wParam 1026). Day 1 always stands
// in the first column. UI thread only.
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"
#include "LunoqPlayer/services/RecordLayouts.h"

class CWndCalendar : public QWidget {
 public:
  static constexpr uintptr_t kPickId = 1026;
  static constexpr int kRowStep = 22;
  static constexpr int kRowHeight = 20;

  struct Date {
    int year, month, day;
    bool operator==(const Date&) const = default;
  };
  static int CompareDates(const Date& a, const Date& b);

  // The month of the local time now; the second form takes "now" as given.
  explicit CWndCalendar(QWidget* parent = nullptr);
  CWndCalendar(const lunoq::SystemTime& now, QWidget* parent);

  // The dates from the day records, or from the groups' starts when there
  // are none; two empty lists change nothing.
  void SetRecordDays(const std::vector<AVFILEDayItem_S>* days, const std::vector<ST_GroupInfo*>* groups);
  Date GetSelectedDate() const;
  bool IsRecordDay(int day) const;

  int GetSelectedIndex() const { return m_nSelected; }
  const std::vector<Date>& RecordDays() const { return m_recordDays; }
  const std::vector<Date>& Headings() const { return m_headings; }
  const std::vector<QRect>& DayRects() const { return m_dayRects; }
  const std::vector<QRect>& HeadingRects() const { return m_headingRects; }
  const QRect& GridRect() const { return m_rcGrid; }

 protected:
  void Layout();
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<Date> m_monthDays;
  std::vector<Date> m_recordDays;
  std::vector<Date> m_headings;
  std::vector<QRect> m_dayRects;
  std::vector<QRect> m_headingRects;
  QRect m_rcGrid;
  QRect m_rcClient;
  int m_nSelected = 0;
  Date m_today{};
};
