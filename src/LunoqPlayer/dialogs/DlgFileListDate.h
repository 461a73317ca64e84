// The recording-days calendar of the source selector: a child dialog holding
// a month calendar in which the days that have recordings are marked. It
// turns the groups' start dates into a day mask per month, hands the marked
// days to the calendar (at most 31: when the groups fall on more days, the
// earliest 31 in date order, and a log line says so) and opens the month of
// the earliest. When the user picks a day with recordings it posts
// WM_DATE_CHANGED with the date text "yyyy-mm-dd" (a new char array the
// receiver frees with delete[]) to the window two levels above it.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "helper/Lock.h"
#include "platform/SystemTime.h"
#include "LunoqPlayer/services/RecordLayouts.h"
#include "LunoqPlayer/skin/MyCalendar.h"

class CDlgFileListDate : public QDialog, public IDateInfoChangedNotify {
 public:
  static constexpr unsigned kTemplateId = 239;
  static constexpr int kMaxCalendarHeight = 222;

  explicit CDlgFileListDate(QWidget* parent = nullptr);
  ~CDlgFileListDate() override;

  // The caller's groups (kept, not owned; may be null with count 0).
  void SetFileList(const ST_GroupInfo* groups, size_t count);
  void SetFileList(const std::vector<ST_GroupInfo>* groups);
  void OnDateInfoChanged(int year, int month, int day) override;

  CMyCalendar* Calendar() { return &m_calendar; }
  const std::map<std::string, uint32_t>& MonthDays() const { return m_mapMonthDays; }
  const std::array<lunoq::SystemTime, CMyCalendar::kMaxDates>& DayTable() const { return m_dayTable; }
  void accept() override {}
  void reject() override {}

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  bool OnInitDialog();
  void Layout();

  int m_bInited = 0;
  const ST_GroupInfo* m_pGroups = nullptr;
  size_t m_nGroups = 0;
  CMutexLock m_lock;
  std::map<std::string, uint32_t> m_mapMonthDays;
  CMyCalendar m_calendar;
  std::array<lunoq::SystemTime, CMyCalendar::kMaxDates> m_dayTable{};
};
