// What the video grid asks of the windows around it, as two small
// interfaces: the control bar (its time display, buttons, lamps, progress
// and volume bars, seek step and jump fields) and the host (the main
// window's day store, panels, map and curves, the operation log, the file
// chooser and the report sheet). The playback page gives the grid its real
// ones; without them the grid keeps a control bar of plain values and a
// host that does nothing, which is also what the headless tests read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/GroupInfo.h"
#include "platform/SystemTime.h"
#include "playcore/playcore.h"
#include "recplug_common/AVFileDefine.h"


// Control-bar ids the grid reads or sets.
inline constexpr int kIdProgressBar = 507;
inline constexpr int kIdVolumeBar = 502;
inline constexpr int kIdLampAlarm1 = 1336;
inline constexpr int kIdLampAlarm2 = 1337;
inline constexpr int kIdLampBrake = 1338;
inline constexpr int kIdLampLeftTurn = 1339;
inline constexpr int kIdLampRightTurn = 1340;

class IVideoCtrlBar {
 public:
  virtual ~IVideoCtrlBar() = default;
  virtual void SetPlayTime(int seconds) = 0;                               // the shown position
  virtual void SetTimeRange(const lunoq::SystemTime& start, int seconds) = 0;
  virtual void SetPlayState(int showPlay) = 0;  // 1: the play picture, 0: the pause picture
  virtual void SetPlayBackState(int showPlay) = 0;
  virtual void SetSoundState(int on) = 0;
  virtual void UpdateSpeedLabel(int rateIndex) = 0;
  virtual void SetEventLabel(const std::wstring& text) = 0;
  virtual void SetLamp(int id, bool on) = 0;
  virtual void SetLampBlink(int id, bool blink) = 0;
  virtual int GetSeekStep() = 0;                   // seconds of the seek buttons, 0 off
  virtual int64_t GetPlayClock() = 0;              // begin + shown position, seconds
  virtual int64_t GetBeginTime() = 0;              // seconds
  virtual bool GetJumpTime(int* hour, int* minute, int* second) = 0;
  // The progress (507) and volume (502) bars.
  virtual void SetRange(int bar, int minimum, int maximum) = 0;
  virtual void GetRange(int bar, int* minimum, int* maximum) = 0;
  virtual void SetPos(int bar, int pos) = 0;
  virtual int GetPos(int bar) = 0;
};

// The control bar as plain values.
class CCtrlBarValues : public IVideoCtrlBar {
 public:
  void SetPlayTime(int seconds) override { playSeconds = seconds; }
  void SetTimeRange(const lunoq::SystemTime& start, int seconds) override {
    rangeStart = start;
    rangeSeconds = seconds;
  }
  void SetPlayState(int showPlay) override { playState = showPlay; }
  void SetPlayBackState(int showPlay) override { playBackState = showPlay; }
  void SetSoundState(int on) override { soundState = on; }
  void UpdateSpeedLabel(int rateIndex) override { speed = rateIndex; }
  void SetEventLabel(const std::wstring& text) override { eventLabel = text; }
  void SetLamp(int id, bool on) override { lamps[id] = on; }
  void SetLampBlink(int id, bool blink) override { blinking[id] = blink; }
  int GetSeekStep() override { return seekStep; }
  int64_t GetPlayClock() override { return playClock; }
  int64_t GetBeginTime() override { return beginTime; }
  bool GetJumpTime(int* hour, int* minute, int* second) override {
    *hour = jumpHour;
    *minute = jumpMinute;
    *second = jumpSecond;
    return true;
  }
  void SetRange(int bar, int minimum, int maximum) override {
    if (minimum == maximum) minimum = 1, maximum = 100;
    if (minimum > maximum) std::swap(minimum, maximum);
    ranges[bar] = {minimum, maximum};
    SetPos(bar, GetPos(bar));
  }
  void GetRange(int bar, int* minimum, int* maximum) override {
    auto it = ranges.find(bar);
    *minimum = it == ranges.end() ? 0 : it->second.first;
    *maximum = it == ranges.end() ? 100 : it->second.second;
  }
  void SetPos(int bar, int pos) override {
    int lo = 0, hi = 0;
    GetRange(bar, &lo, &hi);
    positions[bar] = pos < lo ? lo : pos > hi ? hi : pos;
  }
  int GetPos(int bar) override { return positions.count(bar) ? positions[bar] : 0; }

  int playSeconds = 0;
  lunoq::SystemTime rangeStart{};
  int rangeSeconds = 0;
  int playState = 1;
  int playBackState = 1;
  int soundState = 0;
  int speed = 0;
  std::wstring eventLabel;
  std::map<int, bool> lamps;
  std::map<int, bool> blinking;
  int seekStep = 0;
  int64_t playClock = 0;
  int64_t beginTime = 0;
  int jumpHour = 0, jumpMinute = 0, jumpSecond = 0;
  std::map<int, std::pair<int, int>> ranges;
  std::map<int, int> positions;
};

// What the report sheet receives (the sheet itself lays it out and prints).
struct ST_ReportSheet {
  std::vector<std::wstring> pictures;  // one per cell; empty: a cell without picture
  ST_BFrameGps gps{};
  ST_BFrameStatus status{};
  AVFILETerminalInfo_S terminal{};
  std::wstring terminal4, terminal2, longitude, latitude, speed;
  int direction = 0;
  lunoq::SystemTime moment{};
  std::vector<std::wstring> lines;  // the fifteen labelled lines
};

class CVideoGridHost {
 public:
  virtual ~CVideoGridHost() = default;
  // The main window's source.
  virtual bool IsDatPlugin() { return false; }
  virtual const char* GetPluginName() { return ""; }
  // The day store of .dat sources.
  virtual DayChannelMap GetDayRecordList(const std::string& /*day*/) { return {}; }
  virtual int GetDayRecordCount(const std::string& day) { return static_cast<int>(GetDayRecordList(day).size()); }
  virtual bool GetDayTimeRange(const std::string& /*day*/, int64_t* begin, int64_t* end) {
    *begin = *end = 0;
    return false;
  }
  virtual int GetDaySpanMs(const std::string& day) {
    int64_t b = 0, e = 0;
    GetDayTimeRange(day, &b, &e);
    return static_cast<int>((e - b) / 1000);
  }
  virtual std::vector<ST_DayRecord> FindDayRecordByTime(const std::string& day, int64_t micros);
  virtual bool GetNextDayRecord(const AVFILEFileInfo_S& current, ST_DayRecord* out);
  virtual DayChannelMap GetNextChannelDayRecordList(const std::string& /*day*/) { return {}; }
  // The main window's side-data callback, registered with every group the
  // grid opens (null: none), and its first GPS read after an open.
  virtual AVPLAY_BFrameCallBack GetBFrameCallBack(void** user) {
    *user = nullptr;
    return nullptr;
  }
  virtual void ShowCurrentGpsInfo(class CAVPlayer& /*player*/) {}
  // The panels around the grid.
  virtual void SetGroupDuration(int /*group*/, int /*ms*/) {}
  virtual void SelectPickerItem(int /*group*/) {}
  virtual void PrepareGroupPanels(const AVFILEFileInfo_S& /*info*/, const char* /*firstPath*/) {}
  virtual void ClearPlaybackInfo() {}
  virtual void DeleteMapTrack() {}
  virtual void CreateMapTrack() {}
  // The five curve windows, trimmed to seconds from the group's start.
  virtual void TrimCurves(int /*seconds*/) {}
  virtual void SetEventTerminalText(const std::wstring& /*text1*/, const std::wstring& /*text2*/) {}
  virtual void SetEventDateTime(const lunoq::SystemTime& /*t*/) {}
  virtual bool IsFullScreen() { return false; }
  virtual void EnterFullScreen() {}
  virtual void ExitFullScreen() {}
  virtual void LoadDayFiles(const std::string& /*day*/, int /*count*/) {}
  virtual void SelectNextDay(const std::string& /*day*/) {}
  virtual void ShowLoading(int /*textId*/) {}
  virtual void FinishLoading() {}
  // The operation log (WriteOperationLog by default).
  virtual void WriteOperationLog(int code, const std::wstring& text);
  // The snapshot save dialog: the chosen path, or empty when cancelled.
  virtual std::wstring ChooseSnapshotPath(const std::wstring& defaultName);
  virtual void ShowReportSheet(const ST_ReportSheet& /*sheet*/) {}
  // The dialogs the grid opens (conversion, export, colours, mosaic).
  virtual void ShowConvert(const AVFILEGroupItem_S* /*group*/) {}
  virtual void ShowMultiConvert() {}
  virtual void ShowExport(const AVFILEGroupItem_S* /*group*/) {}
  virtual void ShowVideoParam() {}
  virtual void ShowMosaic() {}
  // The settings dialog, modal: true when closed with OK.
  virtual bool ShowSettings() { return false; }
  // The video information dialog of a channel of the player, modal.
  virtual void ShowVideoInfo(class CAVPlayer& /*player*/, int /*channel*/) {}
};
