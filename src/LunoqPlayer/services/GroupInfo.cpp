/*
 * Turns a group reported by a plug-in into the program's own records and keeps them free of
 * repeats. A reported group is built straight into the target vector: channels made distinct,
 * files merged and, for a .dat source, the start shifted and a part after midnight added.
 * CGroupVector lets that happen in its own vector first and then erases the new records whose
 * check value it already knows, so the vector and the set of check values must be filled and
 * cleared together. The other functions sort, mark and read finished records without touching the
 * check values.
 */
#include "LunoqPlayer/services/GroupInfo.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "helper/LogFile.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/GroupMerge.h"
#include "LunoqPlayer/services/UtilityEx.h"

namespace {

constexpr int kMaxGroupFiles = AVFILE_MAX_GROUP_FILES;
constexpr int kTimeZoneUnknown = 25;  // "UnKnow" in the settings' zone list
constexpr int kTimeZoneZeroIndex = 12;

// The count comes from outside the program, so it is clamped before it bounds a loop over the
// 16-entry arrays: -1 gives 0 files, 40 gives 16.
int FileCount(const AVFILEGroupItem_S& record) { return std::clamp(record.nCount, 0, kMaxGroupFiles); }

}  // namespace

bool GetTimeZoneShiftHours(int timeZoneValue, int* hours) {
  if (timeZoneValue < 0 || timeZoneValue >= kTimeZoneUnknown) return false;
  // Index 12 is no shift: 20 gives +8 hours, 0 gives -12. On failure the caller's value stays as
  // it was.
  if (hours) *hours = timeZoneValue - kTimeZoneZeroIndex;
  return true;
}

void ShiftGroupTimeZone(ST_GroupInfo* record, int hours) {
  if (!record) return;
  // The date moves along with the time: 23:30 shifted by +2 hours becomes 01:30 of the next day.
  lunoq::SystemTime t = AddSecondsToSystemTime(record->item.stStart, hours * 3600);
  t.wMilliseconds = 0;
  // AddSecondsToSystemTime gives the weekday of the new date.
  record->item.stStart = t;
}

namespace {

// A record that runs past midnight: its part on the next day is added to out.
void AddNextDayPart(const ST_GroupInfo& record, std::vector<ST_GroupInfo>* out) {
  const lunoq::SystemTime& start = record.item.stStart;
  const lunoq::SystemTime end = AddSecondsToSystemTime(start, record.item.nDuration / 1000);
  // A group whose duration is still 0 ends at its own start, so it gets no second part here.
  if (end.wDay == start.wDay) return;
  ST_GroupInfo& next = out->emplace_back(record);
  next.item.stStart.wYear = end.wYear;
  next.item.stStart.wMonth = end.wMonth;
  next.item.stStart.wDay = end.wDay;
  next.item.stStart.wHour = 0;
  next.item.stStart.wMinute = 0;
  next.item.stStart.wSecond = 0;
  // A group that starts at 23:50:00 and lasts 1,200,000 ms ends at 00:10:00; its second part lasts
  // 600 s, stored as 600,000 ms.
  next.item.nDuration = (end.wHour * 3600 + end.wMinute * 60 + end.wSecond) * 1000;
  next.bPlayed = kGroupContinuation;
}

// Each channel is looked up among those before it, hence the start at 1: in 0, 1, 1 the third file
// finds its channel at position 1. With no file or one the loop does not run.
bool HasDuplicateChannels(const AVFILEGroupItem_S& record) {
  const int n = FileCount(record);
  for (int i = 1; i < n; ++i)
    if (std::find(record.nChannels, record.nChannels + i, record.nChannels[i]) != record.nChannels + i) return true;
  return false;
}

}  // namespace

std::vector<ST_GroupInfo> SplitGroupAtMidnight(const ST_GroupInfo& record) {
  std::vector<ST_GroupInfo> out{record};
  AddNextDayPart(record, &out);
  return out;
}

void MakeChannelsUnique(AVFILEGroupItem_S* record) {
  if (!record) return;
  const int n = FileCount(*record);
  if (!HasDuplicateChannels(*record)) return;
  // All files are renumbered, not just the repeated ones, because a new number for one file could
  // collide with another's channel: 3, 3, 5 becomes 0, 1, 2.
  for (int i = 0; i < n; ++i) record->nChannels[i] = i;
}

void AppendReportedGroups(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone, int timeZoneValue,
                          std::vector<ST_GroupInfo>* out) {
  // Left before anything is appended, so an empty report adds no blank record to out.
  if (reported.nCount <= 0) return;
  // Built in place (a record is some 9 KB): the reported group is copied
  // only when its channels must be made unique. Room for both parts, so
  // that the first stays where it is while the second is added.
  if (out->capacity() - out->size() < 2) out->reserve(std::max(2 * out->capacity(), out->size() + 2));
  // Value-initialised, so thumbnail, played mark and load state start at zero and the merge begins
  // with an empty record.
  ST_GroupInfo& record = out->emplace_back();
  if (HasDuplicateChannels(reported)) {
    auto unique = std::make_unique<AVFILEGroupItem_S>(reported);
    MakeChannelsUnique(unique.get());
    MergeGroupRecords(&record, unique.get());
  } else {
    MergeGroupRecords(&record, &reported);
  }
  if (!datPlugin) return;
  int hours = 0;
  // The shift comes before the split because it decides where midnight falls: 20 minutes from
  // 23:50 cross it, but shifted by +1 hour they run from 00:50 to 01:10 and stay whole.
  if (enableTimeZone && GetTimeZoneShiftHours(timeZoneValue, &hours)) ShiftGroupTimeZone(&record, hours);
  AddNextDayPart(record, out);
}

std::vector<ST_GroupInfo> BuildReportedGroups(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone,
                                              int timeZoneValue) {
  std::vector<ST_GroupInfo> out;
  AppendReportedGroups(reported, datPlugin, enableTimeZone, timeZoneValue, &out);
  return out;
}

bool CGroupVector::IsNew(const ST_GroupInfo& record) {
  // The check value covers the raw bytes, including the 4 padding bytes before nLastLoadTick, so
  // records must be built in zeroed memory for equal ones to match. It is taken once, on adding:
  // marking a record played later does not make the same report count as new.
  return m_crcs.insert(CalcCrc32Msb(&record, sizeof record)).second;
}

bool CGroupVector::Add(const ST_GroupInfo& record) {
  if (!IsNew(record)) return false;
  m_groups.push_back(record);
  return true;
}

int CGroupVector::AddReported(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone,
                              int timeZoneValue) {
  // A search lists many groups: the vector starts with room for a day's
  // worth of them rather than moving every record as it doubles.
  if (m_groups.capacity() < kFirstCapacity) m_groups.reserve(kFirstCapacity);
  // An index rather than an iterator, as the append may move the whole vector.
  const size_t first = m_groups.size();
  AppendReportedGroups(reported, datPlugin, enableTimeZone, timeZoneValue, &m_groups);
  int added = 0;
  // After an erase the next record slides into position i, so i advances only past a record that
  // is kept. Records before first are not looked at again.
  for (size_t i = first; i < m_groups.size();) {
    if (IsNew(m_groups[i])) {
      ++i;
      ++added;
    } else {
      m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return added;
}

void CGroupVector::SortByStart() { SortGroupsByStart(m_groups); }

void CGroupVector::Clear() {
  m_groups.clear();
  // If the check values stayed, a repeated search would have its groups turned away as already
  // known.
  m_crcs.clear();
}

int64_t CalendarSeconds(const lunoq::SystemTime& t) {
  return lunoq::DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

void SortGroupsByStart(std::vector<ST_GroupInfo>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const ST_GroupInfo& a, const ST_GroupInfo& b) {
    // Milliseconds are included so that starts within one second keep their true order:
    // 10:00:00.200 comes before 10:00:00.700.
    return CalendarSeconds(a.item.stStart) * 1000 + a.item.stStart.wMilliseconds <
           CalendarSeconds(b.item.stStart) * 1000 + b.item.stStart.wMilliseconds;
  });
}

int MarkGroupPlayed(std::vector<ST_GroupInfo>& groups, const char* path) {
  if (!path) return -1;
  for (size_t i = 0; i < groups.size(); ++i) {
    // The comparison stops at the array's size, so a path that fills it without a terminator is
    // not read past. Both parts of a group split at midnight carry the same path; the one standing
    // first gets the mark.
    if (std::strncmp(groups[i].item.szFiles[0], path, AVFILE_MAX_PATH) == 0) {
      groups[i].bPlayed = kGroupPlayed;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int GetGroupFileTypeFlags(const AVFILEGroupItem_S& record) {
  int flags = 0;
  for (int i = 0; i < FileCount(record); ++i) flags |= record.nFlags[i];
  return flags;
}

void GetRecordTimeRange(const AVFILEGroupItem_S& record, int64_t* beginSeconds, int64_t* endSeconds,
                        lunoq::SystemTime* end) {
  const int64_t begin = CalendarSeconds(record.stStart);
  if (beginSeconds) *beginSeconds = begin;
  // Part seconds are dropped: a start of 10:00:00 with 90,500 ms ends at 10:01:30. Each of the
  // three results may be null when it is not wanted.
  if (endSeconds) *endSeconds = begin + record.nDuration / 1000;
  if (end) *end = AddSecondsToSystemTime(record.stStart, record.nDuration / 1000);
}

bool NeedsGroupInfo(const ST_GroupInfo& record, uint64_t nowUpTimeMs) {
  // Only a test: whoever makes the attempt has to advance nLoadTries and nLastLoadTick, or the
  // answer stays true while the duration is missing.
  return record.item.nDuration <= 0 && record.nLoadTries < kGroupMaxLoadTries &&
         IsTickElapsed64At(kGroupLoadRetryMs, static_cast<uint64_t>(record.nLastLoadTick), nowUpTimeMs);
}
