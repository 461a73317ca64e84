// Playing what was recorded at a moment, and the .dat day mode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "helper/LogFile.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

constexpr int kNoFileAtTimeText = 64064;
// Checked only between groups in GetGroupListByErrorTime, so the files of the last group taken can
// carry the count past 15, as far as AVFILE_MAX_GROUP_FILES allows.
constexpr int kGroupSearchFileLimit = 15;

CSetting& Settings() { return *CSetting::GetInstance(); }

// The count is clamped to the table size, so a negative or oversized nCount cannot make the loop
// read past nChannels.
bool HasChannel(const AVFILEGroupItem_S& g, int channel) {
  for (int i = 0; i < std::clamp(g.nCount, 0, AVFILE_MAX_GROUP_FILES); ++i)
    if (g.nChannels[i] == channel) return true;
  return false;
}

// Compares the text from the last dot, case included: a.dat passes, while a.DAT, a.dat.bak and a
// path without a dot do not.
bool IsDatPath(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot && std::strcmp(dot, ".dat") == 0;
}

// A zeroed record of the day store's records of a channel (every channel
// when below 0), in their order: the start of the last taken, the longest
// duration.
void GroupFromDayRecords(const std::vector<ST_DayRecord>& records, int channel, AVFILEGroupItem_S* out) {
  // Cleared before the loop, so an empty list or a channel without records leaves nCount at 0
  // instead of old entries.
  std::memset(out, 0, sizeof *out);
  for (const ST_DayRecord& r : records) {
    if (channel >= 0 && r.info.nChannel != channel) continue;
    if (out->nCount >= AVFILE_MAX_GROUP_FILES) break;
    const int n = out->nCount;
    // Cut to 259 characters so that the terminator still fits the 260-byte slot.
    std::snprintf(out->szFiles[n], 260, "%.259s", r.szPath);
    out->nChannels[n] = r.info.nChannel;
    out->nFlags[n] = r.info.nAlarm;
    out->stStart = r.info.stStart;
    out->nDuration = std::max(out->nDuration, r.info.nDuration);
    out->nCount = n + 1;
  }
}

}  // namespace

// The two paths return different things: PlayFileByTime passes on the result of PlayGroup,
// PlayFileByTimeToDat says whether the player was running just before its seek. Both give 0 when
// no recording is found.
int CDlgVideo::PlayByTime(const lunoq::SystemTime& moment, int channel) {
  return m_pHost->IsDatPlugin() ? PlayFileByTimeToDat(moment, channel) : PlayFileByTime(moment, channel);
}

// The meaning of param depends on kind: a group index for 1033, a pointer to a Request for 1034.
// Other kinds play nothing, but the loading display is still opened and closed.
intptr_t CDlgVideo::OnMsgPlayChannelRecord(uintptr_t kind, intptr_t param) {
  m_pHost->ShowLoading(70005);
  if (kind == 1033) {
    PlayGroupByIndex(static_cast<int>(param), 1);
  } else if (kind == 1034) {
    // The request is the sender's heap block; the grid frees it.
    struct Request {
      // The layout is a contract with the sender: param is reinterpreted as this struct, so a
      // change of member order or type has to be made on both sides.
      int channel;
      lunoq::SystemTime moment;
    };
    auto* request = reinterpret_cast<Request*>(param);
    if (request) {
      PlayByTime(request->moment, request->channel);
      delete request;
    }
  }
  m_pHost->FinishLoading();
  return 0;
}

// Works in whole seconds and fills two lists of indexes into m_pGroupList: groups that cover the
// moment, and groups that do so once widened by tolerance at both ends. With channel -1 the whole
// list is scanned and an exact hit also lands in nearBy; with a given channel the first exact hit
// ends the scan before it gets there.
bool CDlgVideo::FindGroupsAtTime(const lunoq::SystemTime& moment, int channel, int tolerance, std::vector<int>* exact,
                                 std::vector<int>* nearBy) {
  exact->clear();
  nearBy->clear();
  if (!m_pGroupList) return false;
  const int64_t t = MomentSeconds(moment);
  for (size_t i = 0; i < m_pGroupList->size(); ++i) {
    const AVFILEGroupItem_S& g = (*m_pGroupList)[i].item;
    if (channel >= 0 && !HasChannel(g, channel)) continue;
    const int64_t u = MomentSeconds(g.stStart);
    // Rounded up so that a broken last second still counts: a start at 100 with 1500 ms gives d =
    // 2 and covers 100 to 102, both ends included.
    const int64_t d = (static_cast<int64_t>(g.nDuration) + 999) / 1000;
    if (u <= t && t <= u + d) {
      exact->push_back(static_cast<int>(i));
      if (channel != -1) break;
    }
    if (u - tolerance <= t && t <= u + d + tolerance) nearBy->push_back(static_cast<int>(i));
  }
  return !exact->empty() || !nearBy->empty();
}

// Searches again with a smaller tolerance until the first group found lasts at least that long.
// With tolerance 60, a group from 100 to 120 is near moment 150; its 20 s become the new
// tolerance, 150 now lies beyond 140, and the result is false with out empty. Exact hits do not
// depend on the tolerance and survive the retries.
bool CDlgVideo::FindGroupsAtTimeTolerant(const lunoq::SystemTime& moment, int channel, int tolerance,
                                         std::vector<int>* out) {
  for (;;) {
    std::vector<int> exact, nearBy;
    out->clear();
    if (!FindGroupsAtTime(moment, channel, tolerance, &exact, &nearBy)) return false;
    *out = exact.empty() ? nearBy : exact;
    // front() is valid here because a true result means that at least one list has an entry, and
    // exact is preferred when it has any.
    const int d = (*m_pGroupList)[out->front()].item.nDuration / 1000;
    if (d >= tolerance) return true;
    // Reached only when d is below tolerance, so the value shrinks with each pass and the loop
    // ends.
    tolerance = d;  // never wider than the first group found
  }
}

bool CDlgVideo::FindGroupsAtTimeDefault(const lunoq::SystemTime& moment, int channel, std::vector<int>* out) {
  return FindGroupsAtTimeTolerant(moment, channel, Settings().GetPlayFileByTimeDeviationSeconds(), out);
}

// Adds one file behind those already in dst and ignores the call when dst is full or the index is
// out of range. The picture slot receives the recording's path as well. Start and duration of dst
// stay as they are, so callers set them separately.
void CDlgVideo::AppendFileToGroup(AVFILEGroupItem_S* dst, const AVFILEGroupItem_S& src, int file) {
  const int n = dst->nCount;
  if (n >= AVFILE_MAX_GROUP_FILES || file < 0 || file >= AVFILE_MAX_GROUP_FILES) return;
  std::memcpy(dst->szFiles[n], src.szFiles[file], AVFILE_MAX_PATH);
  std::memcpy(dst->szPictures[n], src.szFiles[file], AVFILE_MAX_PATH);
  dst->nFlags[n] = src.nFlags[file];
  dst->nChannels[n] = src.nChannels[file];
  dst->nCount = n + 1;
}

void CDlgVideo::SortGroupByChannel(AVFILEGroupItem_S* group) {
  // The slots are rewritten in place from 0 on, so the entries have to be read from a copy or
  // later ones would be overwritten before their turn.
  auto source = std::make_unique<AVFILEGroupItem_S>(*group);
  // Equal keys keep their insertion order: channels 2, 0, 2 come out as 0, 2, 2, with the two
  // files of channel 2 in their former order.
  std::multimap<int, int> order;
  for (int i = 0; i < std::clamp(source->nCount, 0, AVFILE_MAX_GROUP_FILES); ++i)
    order.emplace(source->nChannels[i], i);
  group->nCount = 0;
  for (const auto& [channel, index] : order) AppendFileToGroup(group, *source, index);
}

// Builds one group out of the matching files of all groups found and plays that. It starts as a
// copy of the first group, which supplies start and duration, and only the file tables are emptied
// and refilled.
int CDlgVideo::PlayFileByTime(const lunoq::SystemTime& moment, int channel) {
  std::vector<int> found;
  if (!m_pGroupList || !FindGroupsAtTimeDefault(moment, channel, &found)) return 0;
  auto record = std::make_unique<AVFILEGroupItem_S>((*m_pGroupList)[found.front()].item);
  std::memset(record->szFiles, 0, sizeof record->szFiles);
  std::memset(record->szPictures, 0, sizeof record->szPictures);
  std::memset(record->nChannels, 0, sizeof record->nChannels);
  std::memset(record->nFlags, 0, sizeof record->nFlags);
  record->nCount = 0;
  for (int index : found) {
    if (record->nCount >= AVFILE_MAX_GROUP_FILES) break;
    // Ends on the last group visited, not on the first one that supplied the start time.
    m_nGroupIndex = index;
    const AVFILEGroupItem_S& g = (*m_pGroupList)[index].item;
    for (int f = 0; f < std::clamp(g.nCount, 0, AVFILE_MAX_GROUP_FILES); ++f)
      if (channel == -1 || g.nChannels[f] == channel) AppendFileToGroup(record.get(), g, f);
  }
  if (channel == -1 && Settings().IsSortByChannel()) SortGroupByChannel(record.get());
  const int result = PlayGroup(*record, 1);
  const int64_t t = MomentSeconds(moment);
  // Read after PlayGroup so that the offset refers to the m_fileInfo in force by then. A moment 90
  // s after the start gives 90000; one that matched only through the tolerance before the start
  // gives a negative offset.
  m_nLastSeekTime = static_cast<int>((t - MomentSeconds(m_fileInfo.stStart)) * 1000);
  if (IsDatPath(m_ownGroup->szFiles[0]) && Settings().GetEnableTimeZone()) SeekToTime(m_nLastSeekTime, t);
  else SeekTo(m_nLastSeekTime);
  return result;
}

// Looks in two places: first the group list, opening the files to read their real times, then the
// day store. Only when both fail does the user get the message box and the caller 0.
int CDlgVideo::PlayFileByTimeToDat(const lunoq::SystemTime& moment, int channel) {
  if (!m_pGroupList) return 0;
  auto record = std::make_unique<AVFILEGroupItem_S>();
  std::memset(record.get(), 0, sizeof *record);
  GetGroupListByErrorTime(moment, channel, record.get());
  // The count decides, since GetGroupListByErrorTime returns 1 whether or not it found a file.
  if (record->nCount == 0) {
    if (!GetGroupFileByTime(moment, channel, record.get())) {
      GetLogFile()->WriteLog(
          kLogInfo, "CDlgVideo::PlayFileByTimeToDat no find file Time:%4d-%02d-%02d %02d:%02d:%02d, chn:%d",
          moment.wYear, moment.wMonth, moment.wDay, moment.wHour, moment.wMinute, moment.wSecond, channel);
      lunoq::ui::ShowMessageBox(this, LangText(kNoFileAtTimeText), QString(), MB_OK);
      return 0;
    }
    GetLogFile()->WriteLog(kLogInfo, "PlayFileByTimeToDat GetGroupFileByTime, find");
  }
  if (channel == -1 && Settings().IsSortByChannel()) SortGroupByChannel(record.get());
  PlayGroup(*record, 1);
  const int64_t t = MomentSeconds(moment);
  m_nLastSeekTime = static_cast<int>((t - MomentSeconds(m_fileInfo.stStart)) * 1000);
  // BuildDayGroupForConvert uses this day, when set, in place of the day of the playing group's
  // start.
  m_strDay = MakeDayString(moment);
  // Without the time zone setting the zone's hours are added here: at +8 the target is t + 28800.
  const int64_t target = Settings().GetEnableTimeZone() ? t : t + LocalZoneHoursAt(t) * 3600LL;
  // Sampled before the seek, so the return value does not reflect what SeekToTime does to the
  // playing state.
  const bool ran = m_player.IsPlaying();
  SeekToTime(m_nLastSeekTime, target);
  return ran ? 1 : 0;
}

// Start of a file in seconds, moved by the configured zone only for .dat files with the setting
// on. A shift of 8 hours adds 28800; if no shift can be obtained, the start stays as recorded.
int CDlgVideo::ShiftedStartSeconds(const AVFILEFileInfo_S& info, const char* path) {
  lunoq::SystemTime start = info.stStart;
  int hours = 0;
  if (IsDatPath(path) && Settings().GetEnableTimeZone() && GetTimeZoneShiftHours(Settings().GetTimeZoneValue(), &hours))
    start = lunoq::MicrosToUtc((MomentSeconds(start) + hours * 3600LL) * 1000000);
  return static_cast<int>(MomentSeconds(start));
}

// Narrows by group times first, then opens the remaining files with a separate player to test
// their own times. out must arrive zeroed, because its nCount is read as the next free slot.
int CDlgVideo::GetGroupListByErrorTime(const lunoq::SystemTime& moment, int channel, AVFILEGroupItem_S* out) {
  const int64_t t = MomentSeconds(moment);
  const int groups = m_pGroupList ? static_cast<int>(m_pGroupList->size()) : 0;
  GetLogFile()->WriteLog(kLogInfo,
                         "GetGroupListByErrorTime1 start Sec:%lld TargetTime: %04d-%02d-%02d %02d:%02d:%02d, size:%d",
                         static_cast<long long>(t), moment.wYear, moment.wMonth, moment.wDay, moment.wHour,
                         moment.wMinute, moment.wSecond, groups);
  bool done = false;
  int64_t latestEnd = 0;
  for (int gi = 0; gi < groups && !done && out->nCount < kGroupSearchFileLimit; ++gi) {
    const AVFILEGroupItem_S g = (*m_pGroupList)[gi].item;
    if (channel >= 0 && !HasChannel(g, channel)) continue;
    const int64_t u = MomentSeconds(g.stStart);
    const int64_t e = u + g.nDuration / 1000;
    // A group may start up to 2 s after the moment: with start 100 and 10500 ms, moments 98 to 110
    // go on to the file test.
    if (t + 2 < u || t > e) {
      GetLogFile()->WriteLog(kLogInfo, "GetGroupListByErrorTime1 start, target:%lld, starts:%lld, ends:%lld",
                             static_cast<long long>(t), static_cast<long long>(u), static_cast<long long>(e));
      continue;
    }
    for (int f = 0; f < std::clamp(g.nCount, 0, AVFILE_MAX_GROUP_FILES) && !done; ++f) {
      if (channel >= 0 && g.nChannels[f] != channel) continue;
      CAVPlayer probe;
      probe.SetPluginName(m_pHost->GetPluginName());
      char file[1][260];
      std::memcpy(file[0], g.szFiles[f], 260);
      int fileChannel = g.nChannels[f];
      HWND window = m_wndVideo[0]->Surface()->Handle();
      // Zero means opened. A file that fails is logged and skipped, and needs no CloseFile.
      if (probe.OpenRecordFile(file, &fileChannel, &window, 1, 0, 1) != 0) {
        GetLogFile()->WriteLog(kLogInfo, "GetGroupListByErrorTime1 OpenFile:%s error", g.szFiles[f]);
        continue;
      }
      AVFILEFileInfo_S info{};
      probe.GetFileInfo(&info);
      probe.CloseFile();
      const int64_t s = ShiftedStartSeconds(info, g.szFiles[f]);
      const int64_t fe = s + info.nDuration / 1000;
      // Allows a start up to 3 s after the moment but excludes the end: a file from 100 to 110
      // matches 97 to 109.
      if ((std::llabs(t - s) < 4 || t >= s) && t < fe && out->nCount < AVFILE_MAX_GROUP_FILES) {
        const int n = out->nCount;
        std::memcpy(out->szFiles[n], g.szFiles[f], 260);
        std::memcpy(out->szPictures[n], g.szFiles[f], 260);
        out->nFlags[n] = g.nFlags[f];
        out->nChannels[n] = g.nChannels[f];
        if (n == 0 || s < MomentSeconds(out->stStart)) out->stStart = info.stStart;
        if (n == 0 || fe > latestEnd) {
          out->nDuration = info.nDuration;
          latestEnd = fe;
        }
        out->nCount = n + 1;
        // For a single channel one file is enough; the flag ends both loops.
        if (channel >= 0) done = true;
      } else {
        GetLogFile()->WriteLog(kLogInfo,
                               "GetGroupListByErrorTime1 org Sec:%lld TargetTime: %04d-%02d-%02d %02d:%02d:%02d",
                               static_cast<long long>(t), moment.wYear, moment.wMonth, moment.wDay, moment.wHour,
                               moment.wMinute, moment.wSecond);
      }
    }
  }
  GetLogFile()->WriteLog(kLogInfo,
                         "GetGroupListByErrorTime1 end Sec:%lld TargetTime: %04d-%02d-%02d %02d:%02d:%02d, size:%d",
                         static_cast<long long>(t), moment.wYear, moment.wMonth, moment.wDay, moment.wHour,
                         moment.wMinute, moment.wSecond, out->nCount);
  return 1;
}

// The day store is asked in microseconds of local time: second 1000 at zone +8 becomes 29800 *
// 1000000. The return value tells whether the store had records at that time, before the channel
// filter is applied.
int CDlgVideo::GetGroupFileByTime(const lunoq::SystemTime& moment, int channel, AVFILEGroupItem_S* out) {
  const std::string day = MakeDayString(moment);
  const int64_t t0 = MomentSeconds(moment);
  const int64_t t = (t0 + LocalZoneHoursAt(t0) * 3600LL) * 1000000;
  const std::vector<ST_DayRecord> records = m_pHost->FindDayRecordByTime(day, t);
  if (records.empty()) {
    GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::GetGroupFileByTime  %s  error", day.c_str());
    return 0;
  }
  GroupFromDayRecords(records, channel, out);
  return 1;
}

// Collects the files of all channels at the current picture's time, sorted by channel whatever the
// setting says. On false, out has not been touched.
bool CDlgVideo::BuildDayGroupForConvert(ST_GroupInfo* out) {
  // A group opened from the list names no day of its own: the playing one's.
  const std::string day = m_strDay.empty() ? MakeDayString(m_ownGroup->stStart) : m_strDay;
  // Records end at their last frame's whole second: the clock is looked up
  // by its second, as a time-based open does.
  const int64_t clock = m_llCurPts / 1000000 * 1000000;
  const std::vector<ST_DayRecord> records = m_pHost->FindDayRecordByTime(day, clock);
  if (records.empty()) {
    GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::BuildDayGroupForConvert: no file of %s at %lld", day.c_str(),
                           static_cast<long long>(clock));
    return false;
  }
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  GroupFromDayRecords(records, -1, &out->item);
  SortGroupByChannel(&out->item);
  GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::BuildDayGroupForConvert: %d files of %s at %lld, first %s",
                         out->item.nCount, day.c_str(), static_cast<long long>(clock), out->item.szFiles[0]);
  return true;
}

// Keeps a single day in m_dayChannels, which is why the readers below take begin(). A channel with
// two files is listed twice.
void CDlgVideo::RecordDayChannels(const AVFILEGroupItem_S& group) {
  m_dayChannels.clear();
  std::vector<int>& channels = m_dayChannels[MakeDayString(group.stStart)];
  for (int i = 0; i < std::clamp(group.nCount, 0, AVFILE_MAX_GROUP_FILES); ++i) channels.push_back(group.nChannels[i]);
}

// Compares the number of channels noted for the day with the store's count, then wants that many
// panes open, up to kGridPanes. A count of 0 yields true.
bool CDlgVideo::IsDayChannelsOpen() {
  if (m_dayChannels.empty()) return false;
  const auto& [day, channels] = *m_dayChannels.begin();
  const int n = m_pHost->GetDayRecordCount(day);
  if (static_cast<int>(channels.size()) < n) return false;
  for (int i = 0; i < n && i < kGridPanes; ++i)
    if (!m_wndVideo[i]->m_bOpen) return false;
  return true;
}

// Opens recordings of channels that were not yet playing once the position reaches them.
// positionMs counts from the day's beginning: 5000 with begin 1000000000 gives c = 1005000000
// microseconds.
void CDlgVideo::CheckChannelsAtTime(int positionMs) {
  if (!m_pHost->IsDatPlugin() || !Settings().IsAutoPlayNextDatFile() || IsDayChannelsOpen()) return;
  if (m_dayChannels.empty()) return;
  auto& [day, channels] = *m_dayChannels.begin();
  int64_t begin = 0, end = 0;
  m_pHost->GetDayTimeRange(day, &begin, &end);
  if (begin == 0 && end == 0) return;
  const int64_t c = static_cast<int64_t>(positionMs) * 1000 + begin;
  if (c > end) return;
  // The skip test uses the channels known on entry, while channels itself grows inside the loop.
  const std::vector<int> before = channels;
  bool opened = false;
  for (const auto& [channel, records] : m_pHost->GetDayRecordList(day)) {
    if (std::find(before.begin(), before.end(), channel) != before.end()) continue;
    for (const ST_DayRecord& r : records) {
      // Compared in whole seconds, end excluded: a record from 10400000 to 20900000 covers seconds
      // 10 to 19.
      if (r.info.llFirstTime / 1000000 <= c / 1000000 && c / 1000000 < r.info.llLastTime / 1000000) {
        OpenFileInFreeWnd(r);
        // Noted whatever came of OpenFileInFreeWnd, which reports nothing back, so later calls
        // skip this channel.
        if (std::find(channels.begin(), channels.end(), channel) == channels.end()) channels.push_back(channel);
        opened = true;
      }
    }
  }
  // One seek after all the opens, so the new files join at the current position.
  if (opened) m_player.SetPlayTimeEx(positionMs, c / 1000000);
}

// Uses the lowest pane whose m_nChannel is negative and does nothing when there is none. The
// pane's fields are set only after a successful open, so a failure leaves it free for the next
// record.
void CDlgVideo::OpenFileInFreeWnd(const ST_DayRecord& record) {
  int pane = -1;
  for (int i = 0; i < kGridPanes; ++i)
    if (m_wndVideo[i]->m_nChannel < 0) {
      pane = i;
      break;
    }
  if (pane < 0) return;
  SetWndCount(pane + 1);
  int index = -1;
  if (m_player.OpenNewFile(record.szPath, record.info.nChannel, m_wndVideo[pane]->Surface()->Handle(), &index) == 0) {
    // The engine takes the pane at the channel's first picture (OnMsgInitDraw).
    m_wndVideo[pane]->Surface()->m_bHasVideo = 1;
    // Takes the index returned by OpenNewFile, not the recording's channel number, and thereby
    // marks the pane as taken.
    m_wndVideo[pane]->m_nChannel = index;
    m_wndVideo[pane]->m_bOpen = 1;
    RebuildChannelTable(false);
  }
}
