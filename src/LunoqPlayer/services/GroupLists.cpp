/*
 * Holds the results of a search and derives from them what the window shows. Groups enter the full
 * list, which ShowAll or ApplyFilter copies into the shown list along with each copy's full-list
 * index; later finds made on a shown group are written back through that index. Sorting the full
 * list does not adjust those indexes, so it has to come before the shown list is built. Recording
 * files take a separate path: they are laid out by calendar day into one map of records and one of
 * time ranges. Methods that use the group lists or day maps take the group lock themselves and
 * hand out copies.
 */
#include "LunoqPlayer/services/GroupLists.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "LunoqPlayer/services/GPSTool.h"  // GetRecorderFileName
#include "LunoqPlayer/services/GroupMerge.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "LunoqPlayer/services/UtilityEx.h"
#include "helper/Helpers.h"
#include "helper/LogFile.h"
#include "utility/StringUtil.h"

namespace {

constexpr int64_t kMicros = 1000000;
constexpr int64_t kDayMicros = 86400 * kMicros;
constexpr int kMaxChannel = 16;
// FindDayRecordByTime takes a record that begins this little after the time.
constexpr int64_t kBeginSlackMicros = 2;

int FileCount(const ST_GroupInfo& g) { return std::clamp(g.item.nCount, 0, AVFILE_MAX_GROUP_FILES); }

lunoq::SystemTime DateOnly(const lunoq::SystemTime& t) {
  lunoq::SystemTime d = t;
  d.wHour = d.wMinute = d.wSecond = d.wMilliseconds = 0;
  return d;
}

// Microseconds of a date's midnight in the engine's file-time base.
int64_t MidnightMicros(const lunoq::SystemTime& date) { return lunoq::UtcToMicros(DateOnly(date)); }

std::string EndDayKey(const ST_DayRecord& r) { return MakeDayKey(lunoq::MicrosToUtc(r.info.llLastTime)); }

// The copy of a record that starts at the midnight of the date of `micros`.
ST_DayRecord MidnightCopy(const ST_DayRecord& r, int64_t micros) {
  ST_DayRecord copy = r;
  copy.info.stStart = DateOnly(lunoq::MicrosToUtc(micros));
  // Both forms of the start are set together so that they name the same moment; llLastTime still
  // holds the end of the whole recording.
  copy.info.llFirstTime = MidnightMicros(copy.info.stStart);
  return copy;
}

}  // namespace

std::string MakeDayKey(const lunoq::SystemTime& date) {
  // The zero padding makes text order equal date order, which the day maps rely on when they step
  // from one key to the next.
  return FormatStdString("%04d-%02d-%02d", date.wYear, date.wMonth, date.wDay);
}

bool KeepGroupChannels(ST_GroupInfo& group, const std::vector<int>& channels) {
  AVFILEGroupItem_S& g = group.item;
  const int count = FileCount(group);
  // kept never exceeds i, so files can move down in place without overwriting one not yet
  // examined. With channels 0, 2, 5 and a selection of 2 and 5, files 1 and 2 move to 0 and 1, and
  // slot 2 is cleared.
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (std::find(channels.begin(), channels.end(), g.nChannels[i]) == channels.end()) continue;
    if (kept != i) {
      std::memcpy(g.szFiles[kept], g.szFiles[i], AVFILE_MAX_PATH);
      std::memcpy(g.szPictures[kept], g.szPictures[i], AVFILE_MAX_PATH);
      g.nChannels[kept] = g.nChannels[i];
      g.nFlags[kept] = g.nFlags[i];
    }
    ++kept;
  }
  // Clears every slot behind the kept files, so that no path or channel of a dropped file remains
  // beyond the new count.
  for (int i = kept; i < AVFILE_MAX_GROUP_FILES; ++i) {
    std::memset(g.szFiles[i], 0, AVFILE_MAX_PATH);
    std::memset(g.szPictures[i], 0, AVFILE_MAX_PATH);
    g.nChannels[i] = 0;
    g.nFlags[i] = 0;
  }
  g.nCount = kept;
  return kept > 0;
}

std::set<int> CollectGroupAlarmCodes(const ST_GroupInfo& group, const std::vector<AVFILEEventItem_S>& events) {
  std::set<int> codes;
  // Without events the result is empty even if the file names carry codes.
  if (events.empty()) return codes;
  for (int i = 0; i < FileCount(group); ++i) {
    RecordFileNameParts parts;
    // A name that does not parse adds no code; the group's other files still count.
    if (ParseRecordFileName(group.item.szFiles[i], &parts)) codes.insert(parts.code);
  }
  const int32_t begin = DateTimeToSeconds(group.item.stStart);
  const int32_t end = DateTimeToSeconds(AddSecondsToTime(group.item.stStart, group.item.nDuration / 1000));
  for (const AVFILEEventItem_S& e : events) {
    if (e.nKind != AVFILE_EVENT_ALARM) continue;
    const int32_t at = DateTimeToSeconds(e.stTime);
    // Both ends are included: an event in the very second the group ends belongs to it. While the
    // duration is 0, only events in the start second match.
    if (at >= begin && at <= end) codes.insert(e.nCode);
  }
  return codes;
}

bool IsAlarmGroup(const ST_GroupInfo& group) {
  if (FileCount(group) == 0) return false;
  // Names are judged by the first file only, whereas the alarm bit further down is looked for in
  // every file.
  if (IsRecordFileName(group.item.szFiles[0])) return true;
  const char* recorder = GetRecorderFileName(group.item.szFiles[0]);
  // The length is tested first because index 18 exists only in a name of at least 19 characters.
  if (recorder && std::strlen(recorder) > 18 && recorder[18] == 'A') return true;
  for (int i = 0; i < FileCount(group); ++i)
    if (group.item.nFlags[i] & AVFILE_GROUP_FLAG_ALARM) return true;
  return false;
}

int GetLocalZoneHours(const lunoq::SystemTime& date) {
  std::tm tm{};
  tm.tm_year = date.wYear - 1900;
  tm.tm_mon = date.wMonth - 1;
  // Day 0 would make mktime fall back to the last day of the previous month, so the first is used
  // instead.
  tm.tm_mday = date.wDay ? date.wDay : 1;
  tm.tm_hour = 12;  // midday: clear of the hour a clock change skips or repeats
  // A negative value lets the C library decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return 0;
  // The division drops part hours: an offset of 19,800 s, five and a half hours, gives 5.
  return static_cast<int>(tm.tm_gmtoff / 3600);
}

int GetLocalZoneHours() { return GetLocalZoneHours(lunoq::LocalNow()); }

void ConvertToTimeZone(lunoq::SystemTime& time, int hours) {
  const int64_t micros = lunoq::UtcToMicros(time);
  // Widened before multiplying, as 12 hours are already 43,200,000,000 microseconds, too many for
  // 32 bits.
  time = lunoq::MicrosToUtc(micros + static_cast<int64_t>(hours) * 3600 * kMicros);
  time.wMilliseconds = 0;
}

// ---- Groups ---------------------------------------------------------------------------------

int CGroupLists::AddGroupRecord(const ST_GroupInfo& group) {
  CAutoLock guard(&m_groupLock);
  // 0 can't be mistaken for a count, since the list holds at least one group after a successful
  // add.
  return m_full.Add(group) ? m_full.Size() : 0;
}

int CGroupLists::AddReportedGroup(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone,
                                  int timeZoneValue) {
  CAutoLock guard(&m_groupLock);
  // One report can add two records when it is split at midnight, so the returned count may rise by
  // 2.
  return m_full.AddReported(reported, datPlugin, enableTimeZone, timeZoneValue) > 0 ? m_full.Size() : 0;
}

void CGroupLists::SortEvents() {
  std::stable_sort(m_events.begin(), m_events.end(), [](const AVFILEEventItem_S& a, const AVFILEEventItem_S& b) {
    return lunoq::UtcToMicros(a.stTime) < lunoq::UtcToMicros(b.stTime);
  });
}

// The shown list and its indexes are not touched here; ClearShown empties those.
void CGroupLists::ClearAll(bool clearDays) {
  CAutoLock guard(&m_groupLock);
  m_full.Clear();
  m_events.clear();
  m_dayRecords.clear();
  m_dayRanges.clear();
  if (clearDays) m_days.clear();
  m_alarmTypes.clear();
}

// The pointer leads into the day list itself and is good only until a day is added or the list is
// cleared.
const AVFILEDayItem_S* CGroupLists::FindDay(int year, int month, int day) const {
  for (const AVFILEDayItem_S& d : m_days)
    if (d.nYear == year && d.nMonth == month && d.nDay == day) return &d;
  return nullptr;
}

void CGroupLists::SortFullList() {
  CAutoLock guard(&m_groupLock);
  m_full.SortByStart();
}

std::vector<int> CGroupLists::FoundChannels() {
  CAutoLock guard(&m_groupLock);
  // The set drops repeats and yields the channels in ascending order.
  std::set<int> found;
  for (const ST_GroupInfo& g : Full())
    for (int i = 0; i < FileCount(g); ++i)
      if (g.item.nChannels[i] >= 0 && g.item.nChannels[i] <= kMaxChannel) found.insert(g.item.nChannels[i]);
  return {found.begin(), found.end()};
}

bool CGroupLists::GetDateRange(lunoq::SystemTime* first, lunoq::SystemTime* last) {
  CAutoLock guard(&m_groupLock);
  if (Full().empty()) return false;
  auto key = [](const ST_GroupInfo& g) { return lunoq::UtcToMicros(g.item.stStart); };
  // Searches the whole list, so it need not be sorted yet. The last value is the start of the
  // latest group, not its end.
  auto [lo, hi] = std::minmax_element(Full().begin(), Full().end(),
                                      [&](const ST_GroupInfo& a, const ST_GroupInfo& b) { return key(a) < key(b); });
  if (first) *first = lo->item.stStart;
  if (last) *last = hi->item.stStart;
  return true;
}

void CGroupLists::ShowAll() {
  CAutoLock guard(&m_groupLock);
  // These are plain copies that keep their played marks and load state, unlike the rebuilt records
  // of ApplyFilter.
  m_shown = Full();
  m_shownToFull.resize(Full().size());
  for (size_t i = 0; i < Full().size(); ++i) m_shownToFull[i] = static_cast<int>(i);
}

bool CGroupLists::PassesFilter(const ST_GroupInfo& group, const GroupFilter& filter) const {
  if (filter.hasRange) {
    // A group is kept when any part of it lies in the range, bounds
    // included: one that began before the range and runs into it too.
    const int64_t start = DateTimeToSeconds(group.item.stStart);
    // A negative duration counts as 0, so a group not loaded yet is judged by its start alone.
    const int64_t end = start + std::max<int64_t>(0, group.item.nDuration) / 1000;
    // For a range of 10:00 to 11:00, a group from 09:50 to 10:05 stays and one that ends at
    // 09:59:59 goes.
    if (end < DateTimeToSeconds(filter.begin) || start > DateTimeToSeconds(filter.end)) return false;
  }
  if (!filter.alarmIds.empty()) {
    if (!IsAlarmGroup(group)) return false;
    // The codes depend on the event list, so events must be in place before filtering: with none
    // loaded, no group passes an alarm filter. One matching id is enough.
    const std::set<int> codes = CollectGroupAlarmCodes(group, m_events);
    bool any = false;
    for (int id : filter.alarmIds) any = any || codes.count(id);
    if (!any) return false;
  }
  return true;
}

void CGroupLists::ApplyFilter(const GroupFilter& filter) {
  // Handed over before the lock is taken, because ShowAll takes it itself.
  if (filter.IsEmpty()) return ShowAll();
  CAutoLock guard(&m_groupLock);
  m_shown.clear();
  m_shownToFull.clear();
  for (size_t i = 0; i < Full().size(); ++i) {
    if (!PassesFilter(Full()[i], filter)) continue;
    ST_GroupInfo fresh;
    // The merge needs an empty record to start from, and zeroing the whole of it also clears the
    // thumbnail, played mark and load state.
    std::memset(&fresh, 0, sizeof fresh);
    MergeGroupRecords(&fresh, &Full()[i].item);
    // Channels trim a group rather than just pass or reject it: with channels 0, 1, 2 and a
    // selection of 1, it is shown with a single file. File positions in the shown list can
    // therefore differ from those in the full list.
    if (!filter.channels.empty() && !KeepGroupChannels(fresh, filter.channels)) continue;
    m_shown.push_back(fresh);
    // Pushed in step with m_shown, so that the same position in both vectors means the same group.
    m_shownToFull.push_back(static_cast<int>(i));
  }
}

void CGroupLists::ClearShown() {
  CAutoLock guard(&m_groupLock);
  m_shown.clear();
  m_shownToFull.clear();
}

int CGroupLists::GetGroupCount() {
  CAutoLock guard(&m_groupLock);
  return static_cast<int>(Full().size());
}

int CGroupLists::GetShownCount() {
  CAutoLock guard(&m_groupLock);
  return static_cast<int>(m_shown.size());
}

std::vector<ST_GroupInfo> CGroupLists::CopyFullList() {
  CAutoLock guard(&m_groupLock);
  return Full();
}

std::vector<ST_GroupInfo> CGroupLists::CopyShownList() {
  CAutoLock guard(&m_groupLock);
  return m_shown;
}

bool CGroupLists::GetShownGroup(int index, ST_GroupInfo* out) {
  CAutoLock guard(&m_groupLock);
  // On false the output is left as it was; on true it is written without a null test, so out must
  // point to a record.
  if (index < 0 || index >= static_cast<int>(m_shown.size())) return false;
  *out = m_shown[index];
  return true;
}

int CGroupLists::ShownToFullIndex(int shown) {
  CAutoLock guard(&m_groupLock);
  if (shown < 0 || shown >= static_cast<int>(m_shownToFull.size())) return -1;
  const int full = m_shownToFull[shown];
  // The full list may have been cleared since the shown list was built, so the stored index is
  // checked against its present size.
  return full < static_cast<int>(Full().size()) ? full : -1;
}

int CGroupLists::FullToShownIndex(int full) {
  CAutoLock guard(&m_groupLock);
  for (size_t i = 0; i < m_shownToFull.size(); ++i)
    if (m_shownToFull[i] == full) return static_cast<int>(i);
  return -1;
}

int CGroupLists::MarkPlayed(const char* firstFile) {
  CAutoLock guard(&m_groupLock);
  // Marks the full list only; a copy in the shown list keeps its old mark until ShowAll copies it
  // again.
  return MarkGroupPlayed(m_full.Groups(), firstFile);
}

void CGroupLists::SetFullDuration(int full, int durationMs) {
  CAutoLock guard(&m_groupLock);
  // The shown copy of this group is not updated here, whereas SetShownDuration writes to both
  // lists.
  if (full >= 0 && full < static_cast<int>(Full().size())) Full()[full].item.nDuration = durationMs;
}

void CGroupLists::SetShownDuration(int shown, int durationMs) {
  CAutoLock guard(&m_groupLock);
  if (shown < 0 || shown >= static_cast<int>(m_shown.size())) return;
  m_shown[shown].item.nDuration = durationMs;
  // The check against m_shown covers this vector too, as both are filled and cleared together.
  const int full = m_shownToFull[shown];
  if (full >= 0 && full < static_cast<int>(Full().size())) Full()[full].item.nDuration = durationMs;
}

void CGroupLists::SetFileKind(int shown, int file, int kind) {
  CAutoLock guard(&m_groupLock);
  if (shown < 0 || shown >= static_cast<int>(m_shown.size()) || file < 0 || file >= FileCount(m_shown[shown])) return;
  ST_GroupInfo& s = m_shown[shown];
  s.item.nFlags[file] = kind;
  const int full = m_shownToFull[shown];
  if (full < 0 || full >= static_cast<int>(Full().size())) return;
  ST_GroupInfo& f = Full()[full];
  // The file is found again by path because the channel filter may have moved it: file 0 of a
  // shown group can be file 2 of the full one. The kind replaces the old bits rather than being
  // added to them.
  for (int i = 0; i < FileCount(f); ++i)
    if (std::strncmp(f.item.szFiles[i], s.item.szFiles[file], AVFILE_MAX_PATH) == 0) f.item.nFlags[i] = kind;
}

// ---- Day maps -------------------------------------------------------------------------------

void CGroupLists::AddDaySearchResult(const ST_DayRecord& record) {
  CAutoLock guard(&m_groupLock);
  ST_DayRecord r = record;
  // A record that spans several days appears under each of them.
  for (int day = 0; day < 366; ++day) {
    const std::string key = MakeDayKey(r.info.stStart);
    auto& list = m_dayRecords[key][r.info.nChannel];
    // Within a channel's day the begin time identifies a record, so adding the same file twice
    // leaves one entry.
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const ST_DayRecord& x) { return x.info.llFirstTime == r.info.llFirstTime; });
    // Appended as it arrives, without sorting: a channel's list is in begin order only if earlier
    // recordings are added first.
    if (!known) list.push_back(r);
    // The second test ends the loop for a record whose end is not after its begin, which might
    // never reach its end day.
    if (EndDayKey(r) == key || r.info.llLastTime <= r.info.llFirstTime) break;
    // A recording from 1 March 23:00 to 3 March 01:00 is listed under all three days, beginning at
    // 23:00, 00:00 and 00:00; each entry keeps the end of 3 March 01:00.
    r = MidnightCopy(r, MidnightMicros(r.info.stStart) + kDayMicros);
  }
}

void CGroupLists::AddDaySearchResultEx(const ST_DayRecord& record) {
  CAutoLock guard(&m_groupLock);
  ST_DayRecord r = record;
  for (int day = 0; day < 366; ++day) {
    const std::string key = MakeDayKey(r.info.stStart);
    const bool sameDay = EndDayKey(r) == key || r.info.llLastTime <= r.info.llFirstTime;
    // A record running past midnight ends its first day at that day's last second.
    const int64_t end = sameDay ? r.info.llLastTime : MidnightMicros(r.info.stStart) + kDayMicros - kMicros;
    auto it = m_dayRanges.find(key);
    if (it == m_dayRanges.end()) {
      m_dayRanges[key] = {r.info.llFirstTime, end};
    } else {
      const int64_t begin = r.info.llFirstTime;  // copied: the file information is packed
      it->second.llBegin = std::min(it->second.llBegin, begin);
      // A record that runs on past midnight fills the day to 23:59:59, so its end simply replaces
      // the old one; otherwise the later end wins. A recording from 1 March 23:00 to 3 March 01:00
      // gives 2 March the range 00:00:00 to 23:59:59.
      it->second.llEnd = sameDay ? std::max(it->second.llEnd, end) : end;
    }
    if (sameDay) break;
    r = MidnightCopy(r, MidnightMicros(r.info.stStart) + kDayMicros);
  }
}

int CGroupLists::GetDayRecordCount(const std::string& dayKey) {
  CAutoLock guard(&m_groupLock);
  auto it = m_dayRecords.find(dayKey);
  // This is the number of channels that have records on the day, not of the records: three
  // channels with 40 files give 3.
  return it == m_dayRecords.end() ? 0 : static_cast<int>(it->second.size());
}

DayChannelMap CGroupLists::GetDayRecordList(const std::string& dayKey) {
  CAutoLock guard(&m_groupLock);
  auto it = m_dayRecords.find(dayKey);
  return it == m_dayRecords.end() ? DayChannelMap{} : it->second;
}

DayChannelMap CGroupLists::GetNextChannelDayRecordList(const std::string& dayKey) {
  CAutoLock guard(&m_groupLock);
  auto it = m_dayRecords.find(dayKey);
  // Steps to the next later day that has records, passing over days without any; the result is not
  // another channel of the same day. Empty when the given day is unknown or is the last one.
  if (it == m_dayRecords.end() || ++it == m_dayRecords.end()) return {};
  GetLogFile()->WriteLog(kLogError, "GetNextChannelDayRecordList ");
  return it->second;
}

void CGroupLists::FindDayRecordByTime(const std::string& dayKey, int64_t time, std::vector<ST_DayRecord>& out) {
  CAutoLock guard(&m_groupLock);
  auto it = m_dayRecords.find(dayKey);
  if (it == m_dayRecords.end()) return;
  for (const auto& [channel, list] : it->second) {
    for (const ST_DayRecord& r : list) {
      // The slack applies to the begin only: for time 1000 a record that begins at 1002 still
      // matches, one that begins at 1003 does not.
      if (r.info.llFirstTime <= time + kBeginSlackMicros && r.info.llLastTime >= time) {
        out.push_back(r);
        // At most one record per channel is added, in ascending channel order. out is not cleared
        // first, so earlier contents stay.
        break;
      }
    }
  }
}

bool CGroupLists::FindNextChannelRecord(const ST_DayRecord& record, ST_DayRecord* out) {
  CAutoLock guard(&m_groupLock);
  auto day = m_dayRecords.find(MakeDayKey(record.info.stStart));
  if (day == m_dayRecords.end()) return false;
  auto channel = day->second.find(record.info.nChannel);
  if (channel == day->second.end()) return false;
  for (const ST_DayRecord& r : channel->second) {
    // Stays within the record's own channel and day. The strict comparison skips the record
    // itself, which need not be in the list; only its begin time is used.
    if (r.info.llFirstTime > record.info.llFirstTime) {
      if (out) *out = r;
      return true;
    }
  }
  return false;
}

ST_DayRange CGroupLists::GetDayTimeRange(const std::string& dayKey) {
  CAutoLock guard(&m_groupLock);
  auto it = m_dayRanges.find(dayKey);
  return it == m_dayRanges.end() ? ST_DayRange{} : it->second;
}

int64_t CGroupLists::GetDaySpanMs(const std::string& dayKey) {
  const ST_DayRange range = GetDayTimeRange(dayKey);
  // Microseconds to milliseconds: a day filled from 00:00:00 to 23:59:59 gives 86,399,000, an
  // unknown day 0. No lock is needed here, since the range is already a copy.
  return (range.llEnd - range.llBegin) / 1000;
}
