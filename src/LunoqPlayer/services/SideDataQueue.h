// The side data of a playing group on its way from the engine to the
// panels. The engine's channel thread hands each side-data frame to
// MainBFrameCallBack; CBFrameQueue copies it into a bounded, locked queue.
// The main window's 100 ms timer drains the queue on the UI thread for at
// most 25 ms a tick: each frame is split into its sections (the frame's own
// layout: ascending flag order, recplug_common/AVFileDefine.h), each section
// is sent to the main window as its own message (WM_MSG_GPS_INFO, ...), and
// CSideDataDispatcher turns those into the calls on the map page, the grid's
// overlays, the event panel and the curves (ISideDataViews).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/services/RecordLayouts.h"
#include "helper/Lock.h"
#include "platform/SystemTime.h"

// One queued frame: the channel argument of the callback, the 64-bit time
// stamp (microseconds) in two halves, and a copy of the whole frame.
struct ST_BFrameItem {
  int nPlayer = 0;
  uint32_t uPtsLow = 0;
  uint32_t uPtsHigh = 0;
  int64_t llTime = 0;  // the two halves joined; the side-data messages point here
  std::vector<uint8_t> data;
};

// A frame is taken when it is longer than its 4-byte head and holds every
// GPS, G-sensor, status and gyro section its flags announce (and the
// acceleration section that the frame layout packs among them). The
// detection boxes are checked where they are read.
bool IsBFrameLengthValid(const void* data, int length);

// Milliseconds of a monotonic clock; tests give their own.
using MillisClock = std::function<uint64_t()>;
MillisClock DefaultMillisClock();

class CBFrameQueue {
 public:
  // About a minute of side data at 10 frames a second of 16x playback.
  static constexpr size_t kDefaultCapacity = 6000;
  // One dropped-frames line for this many drops.
  static constexpr uint64_t kDropLogEvery = 1000;

  explicit CBFrameQueue(size_t capacity = kDefaultCapacity);

  // Engine thread: validates and copies (outside the lock) and appends;
  // when the queue is full the oldest frame is dropped and counted. False
  // for a refused frame.
  bool Push(int channel, const void* data, int length, uint32_t ptsLow, uint32_t ptsHigh);
  // UI thread: the oldest frame; false when empty.
  bool Pop(ST_BFrameItem* item);
  void Clear();
  size_t Size() const;
  size_t Capacity() const { return m_nCapacity; }
  uint64_t DroppedCount() const;

 private:
  const size_t m_nCapacity;
  mutable CMutexLock m_lock;
  std::deque<ST_BFrameItem> m_items;
  uint64_t m_nDropped = 0;
};

// The engine's side-data callback (AVPLAY_BFrameCallBack) for a player of
// the grid; user is the main window's CBFrameQueue. Engine thread.
void MainBFrameCallBack(int channel, const void* data, int length, unsigned ptsLow, unsigned ptsHigh, void* user);

// Sends one section message to the main window (on the UI thread); the
// result is the handler's.
using SectionSender = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Splits one frame and sends its sections in the frame's order: G-sensor
// (WM_MSG_SENSOR_INFO), status (WM_MSG_STATUS_INFO), GPS (WM_MSG_GPS_INFO),
// gyro (WM_MSG_NEW_GYRO_SENSOR_INFO), wParam the section inside the item,
// lParam the item's time stamp; then logs the detection boxes of a complete
// boxes section (at most 12). The number of messages sent.
int HandleBFrame(ST_BFrameItem& item, const SectionSender& send);

// Takes frames from the queue and handles them while less than budgetMs
// have passed since the call began. The number of frames handled.
int DrainBFrameQueue(CBFrameQueue& queue, uint32_t budgetMs, const SectionSender& send, const MillisClock& clock);

// What the side-data handlers drive: the main window's grid host gives the
// program's views, tests record the calls. Every call is the host's to
// answer; one that may rightly do nothing says why in the host.
class ISideDataViews {
 public:
  virtual ~ISideDataViews() = default;
  // The video grid (CDlgVideo).
  virtual void SetHoverSpinHz(int value) = 0;
  virtual void SetGpsInfo(const ST_BFrameGps& gps) = 0;
  virtual void ShowGpsOSD(const ST_BFrameGps& gps) = 0;
  virtual void SetDirection(int index) = 0;
  virtual void SetGpsPosition(const std::string& lng, const std::string& lat, int angle) = 0;
  virtual void SetStatusInfo(const ST_BFrameStatus& status) = 0;
  virtual void ShowIOOSD(const ST_BFrameStatus& status) = 0;
  virtual void ShowStatusOSD(const ST_BFrameStatus& status) = 0;
  virtual void SetSpeed(int speed) = 0;
  virtual void SetSpeedUnit(int unit) = 0;
  // The playing file: terminal texts, start time and play position.
  virtual bool GetTerminalInfo(AVFILETerminalInfo_S* out) = 0;
  virtual bool GetPlayingStart(lunoq::SystemTime* start) = 0;
  virtual uint32_t GetPlayTimeMs() = 0;
  // The event panel (CWndEvent).
  virtual void EventSetSpinValue(int value) = 0;
  virtual void EventSetSpeedUnit(int unit) = 0;
  virtual void EventSetSpeed(int speed) = 0;
  virtual void EventSetPositionText(const std::string& lng, const std::string& lat, int angle) = 0;
  virtual void EventSetDirectionIndex(int index) = 0;
  virtual void EventSetTerminalText(const std::string& name, const std::string& text) = 0;
  virtual void EventSetDateTime(const lunoq::SystemTime& time) = 0;
  virtual void EventSetStatusInfo(const ST_BFrameStatus& status) = 0;
  // The curves (speed, IO rows, temperature, G-sensor, gyro).
  virtual void SpeedSetSpeedUnit(int unit) = 0;
  virtual void SpeedAddSpeedInfo(int64_t time, int speed, int unit) = 0;
  virtual void IOAddIOStatus(int64_t time, int alarmIn, int flag) = 0;
  virtual void AddTemperature(int64_t time, uint16_t value) = 0;
  virtual void AddGSensorInfo(int64_t time, const ST_BFrameGSensor& section) = 0;
  virtual void AddGyroSensorInfo(int64_t time, const ST_BFrameGyro& section) = 0;
  // The settings: the remembered map position and the track switch.
  virtual void SetMapPosition(const std::string& lng, const std::string& lat) = 0;
  virtual bool IsTrackGps() = 0;
  // Playback closed: the G-sensor and gyro curves and the grid's panes are cleared.
  virtual void ClearSensorCurves() = 0;
  virtual void ClearVideoWnds() = 0;
};

// Views that show nothing: a main window made without its pages (the tests
// of its own frame) has no grid, event panel or curves, so the side data it
// still receives has nowhere to be shown, and the playing file it is asked
// about does not exist. Tests derive from it and override what they look at.
class CNoSideDataViews : public ISideDataViews {
 public:
  void SetHoverSpinHz(int) override {}
  void SetGpsInfo(const ST_BFrameGps&) override {}
  void ShowGpsOSD(const ST_BFrameGps&) override {}
  void SetDirection(int) override {}
  void SetGpsPosition(const std::string&, const std::string&, int) override {}
  void SetStatusInfo(const ST_BFrameStatus&) override {}
  void ShowIOOSD(const ST_BFrameStatus&) override {}
  void ShowStatusOSD(const ST_BFrameStatus&) override {}
  void SetSpeed(int) override {}
  void SetSpeedUnit(int) override {}
  bool GetTerminalInfo(AVFILETerminalInfo_S*) override { return false; }
  bool GetPlayingStart(lunoq::SystemTime*) override { return false; }
  uint32_t GetPlayTimeMs() override { return 0; }
  void EventSetSpinValue(int) override {}
  void EventSetSpeedUnit(int) override {}
  void EventSetSpeed(int) override {}
  void EventSetPositionText(const std::string&, const std::string&, int) override {}
  void EventSetDirectionIndex(int) override {}
  void EventSetTerminalText(const std::string&, const std::string&) override {}
  void EventSetDateTime(const lunoq::SystemTime&) override {}
  void EventSetStatusInfo(const ST_BFrameStatus&) override {}
  void SpeedSetSpeedUnit(int) override {}
  void SpeedAddSpeedInfo(int64_t, int, int) override {}
  void IOAddIOStatus(int64_t, int, int) override {}
  void AddTemperature(int64_t, uint16_t) override {}
  void AddGSensorInfo(int64_t, const ST_BFrameGSensor&) override {}
  void AddGyroSensorInfo(int64_t, const ST_BFrameGyro&) override {}
  void SetMapPosition(const std::string&, const std::string&) override {}
  bool IsTrackGps() override { return false; }
  void ClearSensorCurves() override {}
  void ClearVideoWnds() override {}
};

// The main window's state for the side-data messages and their handlers.
class CSideDataDispatcher {
 public:
  static constexpr uint32_t kStaleStatusMs = 5000;

  CSideDataDispatcher(ISideDataViews* views, CGMap* map, MillisClock clock = DefaultMillisClock());

  // Handlers of the four section messages; each returns 1.
  intptr_t OnMsgGpsInfo(const ST_BFrameGps& gps, int64_t time);
  intptr_t OnMsgStatusInfo(const ST_BFrameStatus& status, int64_t time);
  intptr_t OnMsgSensorInfo(const ST_BFrameGSensor& section, int64_t time);
  intptr_t OnMsgNewGyroSensorInfo(const ST_BFrameGyro& section, int64_t time);
  // The message table's entry for the four messages: wParam the section, lParam the time.
  intptr_t DispatchSection(uint32_t message, uintptr_t wParam, intptr_t lParam);

  void ShowGpsOnMap(const std::string& lng, const std::string& lat, const ST_BFrameGps& gps);
  // The map track, when the track switch is on.
  void CreateMapTrack();
  // A window resize: the next valid position centres the map.
  void RequestMapCentre() { m_nFlags |= 1; }
  // Playback closed: the map's vehicle and track go, the queue is emptied.
  void ClearPlaybackInfo(CBFrameQueue& queue);
  // The zeroed kept status of a new source.
  void ClearKeptStatus();

  const ST_BFrameStatus& KeptStatus() const { return m_keptStatus; }
  int LastSpeed() const { return m_nLastSpeed; }
  int LastSpeedUnit() const { return m_nLastSpeedUnit; }

 private:
  std::string VehicleName(AVFILETerminalInfo_S* terminal);

  ISideDataViews* m_pViews;
  CGMap* m_pMap;
  MillisClock m_clock;
  ST_BFrameStatus m_keptStatus{};
  uint32_t m_nLastGpsTick = 0;
  uint32_t m_nLastStatusTick = 0;
  int m_nLastSpeed = 0;
  int m_nLastSpeedUnit = 0;
  int m_nFlags = 0;
};
