// The main program's group record, ST_GroupInfo: one recording group of up
// to 16 channels as a search reported it, followed by the program's own
// fields (thumbnail, played mark, detail loading). The main window keeps
// every reported group in its group vectors; lists, the video grid, the
// strips and the preview read them by index under the main window's group
// lock.
//
// The leading AVFILEGroupItem_S is the plug-ins' record byte for byte, so
// it is handed as it is to code that takes the plug-in record. Its fields:
//   szFiles[i]    path of file i (entries below nCount, ascending channel)
//   szPictures[i] a snapshot picture that travels with file i, or empty
//   nChannels[i]  channel of file i, distinct within a group
//   nFlags[i]     kind bits of file i (bit 0 alarm, bit 1 encrypted)
//   nCount        number of files, 1 to 16
//   stStart       start of the group (all files start at this second)
//   nDuration     milliseconds; 0 or less: not loaded yet
//   ioName        the recorder's IO-input names
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

#include "platform/SystemTime.h"
#include "recplug_common/AVFileDefine.h"

// Values of ST_GroupInfo::bPlayed.
inline constexpr int32_t kGroupNotPlayed = 0;
inline constexpr int32_t kGroupPlayed = 1;
inline constexpr int32_t kGroupContinuation = 3;  // the part after midnight of a longer group

struct ST_GroupInfo {
  AVFILEGroupItem_S item;
  char szThumbnail[AVFILE_MAX_PATH];  // the thumbnail in the preview cache; empty until made
  int32_t bPlayed;                    // kGroup*
  int32_t nLoadTries;                 // attempts to load the group's details
  int64_t nLastLoadTick;              // up-time (ms) of the last attempt
};
static_assert(offsetof(ST_GroupInfo, szThumbnail) == 8816);
static_assert(offsetof(ST_GroupInfo, bPlayed) == 9076);
static_assert(offsetof(ST_GroupInfo, nLoadTries) == 9080);
static_assert(offsetof(ST_GroupInfo, nLastLoadTick) == 9088);
static_assert(sizeof(ST_GroupInfo) == 9096);

// ---- Time zone and midnight ------------------------------------------------------------

// The setting TimeZoneValue is an index into 26 entries: 0 to 24 stand for
// -12 to +12 hours, 25 is "UnKnow". True with the shift in hours for a known
// zone; false (no shift) for "UnKnow" and for values outside 0 to 25.
bool GetTimeZoneShiftHours(int timeZoneValue, int* hours);

// Moves stStart by whole hours on the calendar (no local zone, no daylight
// saving); the weekday is recomputed and the milliseconds become 0.
void ShiftGroupTimeZone(ST_GroupInfo* record, int hours);

// The record alone, or, when its end (start + duration in whole seconds)
// falls on another day of the month, the record unchanged and a
// continuation starting at 00:00:00 of the end's date with the seconds past
// midnight as its duration and bPlayed = kGroupContinuation.
std::vector<ST_GroupInfo> SplitGroupAtMidnight(const ST_GroupInfo& record);

// When two files carry the same channel, every file's channel becomes its
// position in the record, so that no file is lost in the merge.
void MakeChannelsUnique(AVFILEGroupItem_S* record);

// The records one reported search group becomes (none for a count of 0 or
// less): channels made unique, merged into channel order; for a .dat source
// shifted by the time zone when it is enabled (and known), then split at
// midnight.
std::vector<ST_GroupInfo> BuildReportedGroups(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone,
                                              int timeZoneValue);
// The same records appended to out, built where they stay.
void AppendReportedGroups(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone, int timeZoneValue,
                          std::vector<ST_GroupInfo>* out);

// ---- Day store ---------------------------------------------------------------------------

// One recording file of a day: its file information (begin and end in
// microseconds) and its path.
struct ST_DayRecord {
  AVFILEFileInfo_S info;
  char szPath[AVFILE_MAX_PATH];
};
static_assert(sizeof(ST_DayRecord) == 312);
// Channel -> the day's records of that channel in begin order.
using DayChannelMap = std::map<int, std::vector<ST_DayRecord>>;

// ---- Group vector ------------------------------------------------------------------------

// The main group vector with the check values of the records added so far.
// Not locked: the main window calls it under its group lock.
class CGroupVector {
 public:
  // Appends the record unless a byte-identical record was added before
  // (CalcCrc32Msb of the whole record); true when appended.
  bool Add(const ST_GroupInfo& record);
  // The records of a reported search group (AppendReportedGroups), built in
  // the vector; each is kept as Add keeps it. The number kept.
  int AddReported(const AVFILEGroupItem_S& reported, bool datPlugin, bool enableTimeZone, int timeZoneValue);
  // Stable sort by stStart, earliest first.
  void SortByStart();
  void Clear();

  std::vector<ST_GroupInfo>& Groups() { return m_groups; }
  const std::vector<ST_GroupInfo>& Groups() const { return m_groups; }
  int Size() const { return static_cast<int>(m_groups.size()); }

 private:
  // Notes the record's check value; false when a byte-identical record was noted before.
  bool IsNew(const ST_GroupInfo& record);
  static constexpr size_t kFirstCapacity = 128;
  std::vector<ST_GroupInfo> m_groups;
  std::unordered_set<uint32_t> m_crcs;
};

// Stable sort of any group vector by stStart, earliest first.
void SortGroupsByStart(std::vector<ST_GroupInfo>& groups);

// Sets bPlayed = kGroupPlayed in the first record whose first file path
// equals path byte for byte; its index, or -1.
int MarkGroupPlayed(std::vector<ST_GroupInfo>& groups, const char* path);

// ---- Readers' helpers ----------------------------------------------------------------------

// OR of the kind bits of the group's files.
int GetGroupFileTypeFlags(const AVFILEGroupItem_S& record);
inline int GetGroupFileTypeFlags(const ST_GroupInfo& record) { return GetGroupFileTypeFlags(record.item); }
// Calendar seconds since 1970 of the start (fields read as they stand) and
// of the end, start + nDuration / 1000 whole seconds; the end as a date-time.
void GetRecordTimeRange(const AVFILEGroupItem_S& record, int64_t* beginSeconds, int64_t* endSeconds,
                        lunoq::SystemTime* end);
inline void GetRecordTimeRange(const ST_GroupInfo& group, int64_t* beginSeconds, int64_t* endSeconds,
                               lunoq::SystemTime* end) {
  GetRecordTimeRange(group.item, beginSeconds, endSeconds, end);
}
// Calendar seconds since 1970 of a date-time's fields (no time zone).
int64_t CalendarSeconds(const lunoq::SystemTime& t);

// The group loader's test: duration unknown, fewer than 3 attempts, and at
// least 5000 ms since the last one.
bool NeedsGroupInfo(const ST_GroupInfo& record, uint64_t nowUpTimeMs);
inline constexpr int kGroupMaxLoadTries = 3;
inline constexpr uint32_t kGroupLoadRetryMs = 5000;

// A group index and a file index in one message parameter, 32 bits each, so
// that any index of the vector travels whole (no 16-bit halves).
inline intptr_t MakeGroupFileParam(int group, int file) {
  return static_cast<intptr_t>((static_cast<uint64_t>(static_cast<uint32_t>(group)) << 32) |
                               static_cast<uint32_t>(file));
}
inline void SplitGroupFileParam(intptr_t param, int* group, int* file) {
  const uint64_t v = static_cast<uint64_t>(param);
  if (group) *group = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
  if (file) *file = static_cast<int32_t>(static_cast<uint32_t>(v));
}
static_assert(sizeof(intptr_t) == 8, "the group-file parameter needs 64 bits");
