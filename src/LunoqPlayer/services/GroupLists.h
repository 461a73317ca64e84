// The main window's lists of what a search found: the full group list (every
// group, unique by check value, sorted by start once the search is done),
// the shown list (the full list or the part of it that passes the file
// page's filter, with the full-list index of every shown group), the log
// events, the day folders, the alarm-type table and the per-day maps of
// recording files that the grid and the channel bars ask for.
//
// One lock (the group lock) guards the group lists and the day maps; the
// folder worker and the group loader use them as well as the UI thread. The
// event list, day list and alarm-type table are written by the folder
// worker before its job's messages are posted and read on the UI thread
// after them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LunoqPlayer/services/RecordLayouts.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "helper/Lock.h"
#include "platform/SystemTime.h"

// The first and last time of a day's recordings, microseconds.
struct ST_DayRange {
  int64_t llBegin = 0;
  int64_t llEnd = 0;
};

// "YYYY-MM-DD".
std::string MakeDayKey(const lunoq::SystemTime& date);

// The file page's filter: alarm-type ids, a time range and channels; an
// empty filter shows every group.
struct GroupFilter {
  std::vector<int> alarmIds;
  bool hasRange = false;
  lunoq::SystemTime begin{}, end{};
  std::vector<int> channels;
  bool IsEmpty() const { return alarmIds.empty() && !hasRange && channels.empty(); }
};

// The files of the selected channels, in their order, the rest cleared;
// false (group dropped) when none is selected.
bool KeepGroupChannels(ST_GroupInfo& group, const std::vector<int>& channels);
// The alarm codes of a group: the event codes of its event recording names
// and the kind-2 events within its time; none when there is no event.
std::set<int> CollectGroupAlarmCodes(const ST_GroupInfo& group, const std::vector<AVFILEEventItem_S>& events);
// An alarm group: an event recording name, a recorder alarm name ('A' at
// index 18) or a file with the alarm bit.
bool IsAlarmGroup(const ST_GroupInfo& group);

// The local zone's offset in whole hours on that date (the C library's zone
// with daylight saving).
int GetLocalZoneHours(const lunoq::SystemTime& date);
int GetLocalZoneHours();
// The time moved by whole hours on the calendar; weekday recomputed,
// milliseconds 0.
void ConvertToTimeZone(lunoq::SystemTime& time, int hours);

class CGroupLists {
 public:
  CMutexLock& GroupLock() { return m_groupLock; }

  // ---- written by the search (folder worker) ----
  // Appends a group unless the same record was added before; the number of
  // groups afterwards, or 0 when it was a duplicate.
  int AddGroupRecord(const ST_GroupInfo& group);
  // The records a reported search group becomes (CGroupVector::AddReported);
  // the number of groups afterwards, or 0 when none was new.
  int AddReportedGroup(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone, int timeZoneValue);
  void AddDay(const AVFILEDayItem_S& day) { m_days.push_back(day); }
  void ClearDays() { m_days.clear(); }
  void AddEvent(const AVFILEEventItem_S& event) { m_events.push_back(event); }
  // By event time, earliest first, equal times in arrival order.
  void SortEvents();
  std::map<int, std::string>& AlarmTypes() { return m_alarmTypes; }
  // The groups, the check values, the events, the day maps and the alarm
  // types; the days only with clearDays.
  void ClearAll(bool clearDays);

  // ---- the UI thread's views of them ----
  const std::vector<AVFILEEventItem_S>& Events() const { return m_events; }
  const std::vector<AVFILEDayItem_S>& Days() const { return m_days; }
  // The day folder of a date, or null.
  const AVFILEDayItem_S* FindDay(int year, int month, int day) const;

  // Full list by start, earliest first, equal starts in arrival order.
  void SortFullList();
  // Every channel (0..16) of every file of every group, once, ascending.
  std::vector<int> FoundChannels();
  // The earliest and latest group start; false for an empty list.
  bool GetDateRange(lunoq::SystemTime* first, lunoq::SystemTime* last);

  // The shown list: the full list, or the groups that pass the filter (each
  // rebuilt fresh, so its played mark and load state start at 0).
  void ShowAll();
  void ApplyFilter(const GroupFilter& filter);
  void ClearShown();

  int GetGroupCount();
  int GetShownCount();
  std::vector<ST_GroupInfo> CopyFullList();
  std::vector<ST_GroupInfo> CopyShownList();
  bool GetShownGroup(int index, ST_GroupInfo* out);
  // The shown group's index in the full list, and the first shown group of a
  // full-list group; -1 when there is none.
  int ShownToFullIndex(int shown);
  int FullToShownIndex(int full);
  // Marks the first full-list group whose first file is the path as played; its index or -1.
  int MarkPlayed(const char* firstFile);

  // Group durations and file kinds found later (group loader, grid).
  void SetFullDuration(int full, int durationMs);
  void SetShownDuration(int shown, int durationMs);
  void SetFileKind(int shown, int file, int kind);

  // Direct access for the loader and tests, under GroupLock().
  std::vector<ST_GroupInfo>& FullList() { return m_full.Groups(); }
  std::vector<ST_GroupInfo>& ShownList() { return m_shown; }

  // ---- day maps ----
  void AddDaySearchResult(const ST_DayRecord& record);
  void AddDaySearchResultEx(const ST_DayRecord& record);
  int GetDayRecordCount(const std::string& dayKey);
  DayChannelMap GetDayRecordList(const std::string& dayKey);
  DayChannelMap GetNextChannelDayRecordList(const std::string& dayKey);
  void FindDayRecordByTime(const std::string& dayKey, int64_t time, std::vector<ST_DayRecord>& out);
  bool FindNextChannelRecord(const ST_DayRecord& record, ST_DayRecord* out);
  ST_DayRange GetDayTimeRange(const std::string& dayKey);
  int64_t GetDaySpanMs(const std::string& dayKey);

 private:
  std::vector<ST_GroupInfo>& Full() { return m_full.Groups(); }
  bool PassesFilter(const ST_GroupInfo& group, const GroupFilter& filter) const;

  CMutexLock m_groupLock;
  CGroupVector m_full;  // with the check values of its records
  std::vector<ST_GroupInfo> m_shown;
  std::vector<int> m_shownToFull;  // full-list index of every shown group
  std::vector<AVFILEEventItem_S> m_events;
  std::vector<AVFILEDayItem_S> m_days;
  std::map<int, std::string> m_alarmTypes;
  std::map<std::string, DayChannelMap> m_dayRecords;
  std::map<std::string, ST_DayRange> m_dayRanges;
};
