// A host for the video grid that records what the grid asks of it and
// answers from the values the test sets: a day store, a snapshot path, the
// dialogs' answers. The tests and the grid's benchmark use it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/playback/VideoGridHost.h"

// Stands in for the surroundings of the grid without opening any window. Questions about
// recordings are answered from the days map, which a test fills beforehand; most of them go
// through GetDayRecordList, so an unknown day looks like an empty one. Notifications are appended
// to vectors or counted, and dialogs return at once with the answers stored in the public fields.
// Tests set and read those fields directly, and nothing here clears the records between steps.
class CTestHost : public CVideoGridHost {
 public:
  bool IsDatPlugin() override { return dat; }
  // The grid copies the host's 48-byte name.
  const char* GetPluginName() override {
    // Static, so the pointer stays valid after the return, and a full 48 bytes long, so a copy of
    // that fixed size stays inside the array.
    static const char kDat[48] = "recplug_dat.so", kNone[48] = "";
    return dat ? kDat : kNone;
  }
  // Returns a copy. The lookup uses find, because operator[] would add the unknown day to the map
  // and change what GetNextChannelDayRecordList finds.
  DayChannelMap GetDayRecordList(const std::string& day) override {
    auto it = days.find(day);
    return it == days.end() ? DayChannelMap{} : it->second;
  }
  // Adds up the channels: 3 records on one and 1 on another give 4.
  int GetDayRecordCount(const std::string& day) override {
    int n = 0;
    for (auto& [ch, records] : GetDayRecordList(day)) n += static_cast<int>(records.size());
    return n;
  }
  // Earliest start and latest end over all channels: records 100 to 200 and 150 to 400 give 100
  // and 400. Without a record both outputs are 0 and the answer is false, even if the day has an
  // entry.
  bool GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) override {
    *begin = *end = 0;
    auto it = days.find(day);
    if (it == days.end()) return false;
    bool any = false;
    for (auto& [ch, records] : it->second)
      for (auto& r : records) {
        // The first record is taken unconditionally; compared with the initial 0, a positive start
        // would never be smaller.
        if (!any || r.info.llFirstTime < *begin) *begin = r.info.llFirstTime;
        if (!any || r.info.llLastTime > *end) *end = r.info.llLastTime;
        any = true;
      }
    return any;
  }
  // Microseconds to milliseconds. The result of GetDayTimeRange can be ignored, since a failure
  // leaves 0 and 0 and so a span of 0.
  int GetDaySpanMs(const std::string& day) override {
    int64_t b = 0, e = 0;
    GetDayTimeRange(day, &b, &e);
    return static_cast<int>((e - b) / 1000);
  }
  std::vector<ST_DayRecord> FindDayRecordByTime(const std::string& day, int64_t micros) override {
    return FindDayRecordsAt(GetDayRecordList(day), micros);
  }
  // Searches only the day on which the current record starts, so it does not move on to the
  // following day.
  bool GetNextDayRecord(const AVFILEFileInfo_S& current, ST_DayRecord* out) override {
    return FindNextDayRecord(GetDayRecordList(MakeDayString(current.stStart)), current, out);
  }
  // upper_bound finds the first stored day after the given one, which need not be stored itself.
  // Days are compared as strings, so the keys must sort by date; after the last one the map is
  // empty.
  DayChannelMap GetNextChannelDayRecordList(const std::string& day) override {
    auto it = days.upper_bound(day);
    return it == days.end() ? DayChannelMap{} : it->second;
  }
  // The tests read no side data and no GPS.
  AVPLAY_BFrameCallBack GetBFrameCallBack(void** user) override {
    *user = nullptr;
    return nullptr;
  }
  void ShowCurrentGpsInfo(CAVPlayer&) override {}
  void SetGroupDuration(int group, int ms) override { durations.push_back({group, ms}); }
  void SelectPickerItem(int group) override { picked.push_back(group); }
  void PrepareGroupPanels(const AVFILEFileInfo_S&, const char*) override { ++prepared; }
  void ClearPlaybackInfo() override { ++cleared; }
  void DeleteMapTrack() override {}
  void CreateMapTrack() override {}
  void TrimCurves(int seconds) override { trims.push_back(seconds); }
  void SetEventTerminalText(const std::string&, const std::string&) override {}
  void SetEventDateTime(const lunoq::SystemTime&) override {}
  bool IsFullScreen() override { return fullScreen; }
  // Changes the same flag that IsFullScreen reports, so the grid sees its own request carried out.
  void EnterFullScreen() override { fullScreen = true; }
  void ExitFullScreen() override { fullScreen = false; }
  void LoadDayFiles(const std::string& day, int) override { loadedDays.push_back(day); }
  void SelectNextDay(const std::string& day) override { nextDays.push_back(day); }
  void ShowLoading(int) override {}
  void FinishLoading() override {}
  void WriteOperationLog(int code, const std::string& text) override { log.push_back({code, text}); }
  // Keeps only the latest name offered and answers with the path the test has set.
  std::string ChooseSnapshotPath(const std::string& defaultName) override {
    offeredName = defaultName;
    return snapshotPath;
  }
  void ShowReportSheet(const ST_ReportSheet& sheet) override { sheets.push_back(sheet); }
  void ShowConvert(const ST_GroupInfo* group) override {
    dialogs.push_back(group ? "convert:group" : "convert");
    // Copies the item, so the test can look at it after the caller's group has changed or gone.
    if (group) converted.push_back(group->item);
  }
  void ShowMultiConvert(const std::vector<ST_GroupInfo>* groups) override {
    // A null list is recorded as "multi:0", just like an empty one.
    dialogs.push_back("multi:" + std::to_string(groups ? groups->size() : 0));
  }
  void ShowExport(const ST_GroupInfo* group) override { dialogs.push_back(group ? "export:group" : "export"); }
  // The parameters are written out even when videoParamOk makes the answer false.
  bool ShowVideoParam(ST_VideoParams* result) override {
    dialogs.push_back("videoparam");
    *result = videoParams;
    return videoParamOk;
  }
  // Unlike ShowVideoParam it succeeds every time and leaves no entry in dialogs.
  bool ReadVideoParams(HWND, ST_VideoParams* out) override {
    *out = videoParams;
    return true;
  }
  bool ShowMosaic(HWND, const std::string& picture, std::vector<MosaicRegion>* regions) override {
    dialogs.push_back("mosaic");
    mosaicPicture = picture;
    *regions = mosaicRegions;
    // The dialog counts as confirmed only if the test has supplied at least one region.
    return !mosaicRegions.empty();
  }
  bool ShowSettings() override { return false; }
  void ShowVideoInfo(CAVPlayer&, int channel) override { dialogs.push_back("info:" + std::to_string(channel)); }

  bool dat = false;
  bool fullScreen = false;
  std::map<std::string, DayChannelMap> days;
  std::vector<AVFILEGroupItem_S> converted;  // the groups handed to the convert dialog
  std::vector<int> trims;
  std::vector<std::pair<int, std::string>> log;
  std::string snapshotPath;
  std::string offeredName;
  std::vector<ST_ReportSheet> sheets;
  std::vector<std::pair<int, int>> durations;
  std::vector<int> picked;
  int prepared = 0, cleared = 0;
  std::vector<std::string> loadedDays, nextDays;
  // One list for several dialogs, so it also shows the order in which they were asked for.
  std::vector<std::string> dialogs;
  ST_VideoParams videoParams;
  bool videoParamOk = false;
  std::vector<MosaicRegion> mosaicRegions;
  std::string mosaicPicture;
};
