// The channel file strip: the days that hold recordings in a sorted list on
// the left and, for the chosen day, one time bar per channel file in the
// record bar on the right. A group that runs past midnight is listed under
// its start day and its end day. The playback page's curve panel and the
// file page each hold one, over the main window's shown group vector. UI
// thread only; the pointers it keeps point into that vector and are valid
// until the next SetGroupList.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"

class CWndChannelRecord;
class QListWidget;
class QPainter;

class CDlgFileChannel : public QWidget {
 public:
  enum : int { kIdRecordBar = 401, kIdDayList = 402 };
  static constexpr int kMaxChannels = 16;

  // What the strip asks of the main window.
  class IHost {
   public:
    virtual ~IHost() = default;
    // Queues the day's groups that still lack their details for loading.
    virtual void QueueAllGroups(int year, int month, int day) = 0;
    // Reads one file's information into the main window's day lists
    // (a .dat source only).
    virtual void LoadFileInfo(const char* path, int channel) = 0;
  };

  explicit CDlgFileChannel(QWidget* parent = nullptr);
  ~CDlgFileChannel() override;

  // The main window's side (not owned); until it is set a selected day
  // loads nothing and says so in the log.
  void SetHost(IHost* host) { m_pHost = host; }

  void SetGroupList(std::vector<ST_GroupInfo>* groups);
  // "YYYY-MM-DD" (8-bit text) selects that day.
  void SetDate(const std::string& dayText);
  void SelectNextDay(const std::string& dayText);
  void LoadDayFiles(const std::string& dayText, int knownCount);
  // 1 when it switched to the day; 0 when it is already current or not listed.
  int SelectDay(int year, int month, int day);

  // What the record bar shows and the day list holds.
  int CurrentDay() const { return m_nCurrentDay; }
  int ChannelCount() const { return m_nChannelCount; }
  const std::vector<ST_GroupInfo*>* DayGroups() const { return m_pBarGroups; }
  std::vector<int> DayKeys() const;
  const std::vector<ST_GroupInfo*>* GroupsOfDay(int key) const;
  QListWidget* DayList() const { return m_pDayList; }
  CWndChannelRecord* RecordBar() const { return m_pRecordBar; }
  int BarRebuilds() const { return m_nBarRebuilds; }

 protected:
  void OnPaint(QPainter* painter);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ArrangeChildren();
  void AddGroupToDay(int dayKey, ST_GroupInfo* group);
  int AddGroupEndDay(ST_GroupInfo* group);
  void OnDayListSelChange();
  // The record bar takes the day's groups and rebuilds its bars.
  void SetBarGroups(const std::vector<ST_GroupInfo*>* groups);
  intptr_t OnRefreshChannelBars(uintptr_t, intptr_t);

  QListWidget* m_pDayList = nullptr;
  std::map<int, std::vector<ST_GroupInfo*>> m_dayMap;
  CWndChannelRecord* m_pRecordBar = nullptr;
  int m_nCurrentDay = 0;
  int m_nChannelCount = 1;
  const std::vector<ST_GroupInfo*>* m_pBarGroups = nullptr;
  int m_nBarRebuilds = 0;
  bool m_bSelecting = false;
  IHost* m_pHost = nullptr;
};

// year * 10000 + month * 100 + day of a calendar time.
int DayKeyOf(const lunoq::SystemTime& t);
// Reads "%d-%d-%d" (at least three parts split at "-"); false otherwise.
bool ParseDayText(const std::string& text, int* year, int* month, int* day);
