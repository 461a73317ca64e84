// What the video grid asks of the windows around it, as two small
// interfaces: the control bar (its time display, buttons, lamps, progress
// and volume bars, seek step and jump fields) and the host (the main
// window's day store, panels, map and curves, the operation log, the file
// chooser and the report sheet). The playback page gives the grid its real
// ones; a grid without a control bar keeps one of plain values. Every host
// call is pure virtual: a host answers each one, and a call that may
// rightly do nothing says why in the host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "platform/SystemTime.h"
#include "platform/WindowHandle.h"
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
  virtual void SetPlayTime(int seconds) = 0;  // the shown position
  virtual void SetTimeRange(const lunoq::SystemTime& start, int seconds) = 0;
  virtual void SetPlayState(int showPlay) = 0;  // 1: the play picture, 0: the pause picture
  virtual void SetPlayBackState(int showPlay) = 0;
  virtual void SetSoundState(int on) = 0;
  virtual void UpdateSpeedLabel(int rateIndex) = 0;
  virtual void SetEventLabel(const std::string& text) = 0;
  virtual void SetLamp(int id, bool on) = 0;
  virtual void SetLampBlink(int id, bool blink) = 0;
  // The full-screen button's tooltip of the state (1: full screen).
  virtual void SetFullScreenTip(int fullScreen) = 0;
  virtual int GetSeekStep() = 0;       // seconds of the seek buttons, 0 off
  virtual int64_t GetPlayClock() = 0;  // begin + shown position, seconds
  virtual int64_t GetBeginTime() = 0;  // seconds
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
  void SetEventLabel(const std::string& text) override { eventLabel = text; }
  void SetLamp(int id, bool on) override { lamps[id] = on; }
  void SetLampBlink(int id, bool blink) override { blinking[id] = blink; }
  void SetFullScreenTip(int fullScreen) override { fullScreenTip = fullScreen; }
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
  std::string eventLabel;
  std::map<int, bool> lamps;
  std::map<int, bool> blinking;
  int fullScreenTip = 0;
  int seekStep = 0;
  int64_t playClock = 0;
  int64_t beginTime = 0;
  int jumpHour = 0, jumpMinute = 0, jumpSecond = 0;
  std::map<int, std::pair<int, int>> ranges;
  std::map<int, int> positions;
};

// What the report sheet receives (the sheet itself lays it out and prints).
struct ST_ReportSheet {
  std::vector<std::string> pictures;  // one per cell; empty: a cell without picture
  ST_BFrameGps gps{};
  ST_BFrameStatus status{};
  AVFILETerminalInfo_S terminal{};
  std::string terminal4, terminal2, longitude, latitude, speed;
  int direction = 0;
  lunoq::SystemTime moment{};
  std::vector<std::string> lines;  // the fifteen labelled lines
};

// The colour dialog's values: 16 channel flags, the four values and the
// dialog's defaults.
struct ST_VideoParams {
  int flags[16] = {};
  int saturation = 0, hue = 0, brightness = 0, contrast = 0;
  int defSaturation = 0, defHue = 0, defBrightness = 0, defContrast = 0;
};

class CVideoGridHost {
 public:
  virtual ~CVideoGridHost() = default;
  // The main window's source.
  virtual bool IsDatPlugin() = 0;
  virtual const char* GetPluginName() = 0;
  // The day store of .dat sources.
  virtual DayChannelMap GetDayRecordList(const std::string& day) = 0;
  virtual int GetDayRecordCount(const std::string& day) = 0;
  virtual bool GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) = 0;
  virtual int GetDaySpanMs(const std::string& day) = 0;
  // Per channel the first record of the day that holds the moment.
  virtual std::vector<ST_DayRecord> FindDayRecordByTime(const std::string& day, int64_t micros) = 0;
  // The record of the same channel that follows the current file.
  virtual bool GetNextDayRecord(const AVFILEFileInfo_S& current, ST_DayRecord* out) = 0;
  virtual DayChannelMap GetNextChannelDayRecordList(const std::string& day) = 0;
  // The main window's side-data callback, registered with every group the
  // grid opens (null: none), and its first GPS read after an open.
  virtual AVPLAY_BFrameCallBack GetBFrameCallBack(void** user) = 0;
  virtual void ShowCurrentGpsInfo(class CAVPlayer& player) = 0;
  // The panels around the grid.
  virtual void SetGroupDuration(int group, int ms) = 0;
  virtual void SelectPickerItem(int group) = 0;
  virtual void PrepareGroupPanels(const AVFILEFileInfo_S& info, const char* firstPath) = 0;
  virtual void ClearPlaybackInfo() = 0;
  virtual void DeleteMapTrack() = 0;
  virtual void CreateMapTrack() = 0;
  // The five curve windows, trimmed to seconds from the group's start.
  virtual void TrimCurves(int seconds) = 0;
  virtual void SetEventTerminalText(const std::string& text1, const std::string& text2) = 0;
  virtual void SetEventDateTime(const lunoq::SystemTime& t) = 0;
  virtual bool IsFullScreen() = 0;
  virtual void EnterFullScreen() = 0;
  virtual void ExitFullScreen() = 0;
  virtual void LoadDayFiles(const std::string& day, int count) = 0;
  virtual void SelectNextDay(const std::string& day) = 0;
  virtual void ShowLoading(int textId) = 0;
  virtual void FinishLoading() = 0;
  // The operation log.
  virtual void WriteOperationLog(int code, const std::string& text) = 0;
  // The snapshot save dialog: the chosen path, or empty when cancelled.
  virtual std::string ChooseSnapshotPath(const std::string& defaultName) = 0;
  virtual void ShowReportSheet(const ST_ReportSheet& sheet) = 0;
  // The dialogs the grid opens (conversion, export, colours, mosaic); the
  // grid has stopped or paused the player where they need it.
  // group / groups: the current group and the grid's group vector (null: none).
  virtual void ShowConvert(const ST_GroupInfo* group) = 0;
  virtual void ShowMultiConvert(const std::vector<ST_GroupInfo>* groups) = 0;
  virtual void ShowExport(const ST_GroupInfo* group) = 0;
  // The colour dialog, modal, sending WM_VIDEO_PARAM_CHANGED to the grid
  // while it is open: false when cancelled, else its values.
  virtual bool ShowVideoParam(ST_VideoParams* result) = 0;
  // The open colour dialog's values (dialog: the message's wParam).
  virtual bool ReadVideoParams(HWND dialog, ST_VideoParams* out) = 0;
  // The mosaic dialog over a pane (picture: the engine's snapshot of it, a
  // file): false when cancelled, else the regions drawn.
  virtual bool ShowMosaic(HWND pane, const std::string& picture, std::vector<MosaicRegion>* regions) = 0;
  // The settings dialog, modal: true when closed with OK.
  virtual bool ShowSettings() = 0;
  // The video information dialog of a channel of the player, modal.
  virtual void ShowVideoInfo(class CAVPlayer& player, int channel) = 0;
};

// The day store's searches over one day's records (the grid's hosts answer
// FindDayRecordByTime and GetNextDayRecord with them).
std::vector<ST_DayRecord> FindDayRecordsAt(const DayChannelMap& day, int64_t micros);
bool FindNextDayRecord(const DayChannelMap& day, const AVFILEFileInfo_S& current, ST_DayRecord* out);
