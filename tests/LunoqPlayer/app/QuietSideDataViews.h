// Side-data views for tests that answer every call without a window: the
// tests override what they look at. (The program's views, CMainGridHost,
// answer each call themselves.)
#pragma once

#include "LunoqPlayer/services/SideDataQueue.h"

// Gives each side-data view call an empty body or a fixed answer, so a test derives from it and
// overrides just the calls it wants to observe. No state is kept: a value passed to a setter
// cannot be read back through a getter. A pure virtual call added to ISideDataViews needs a body
// here as well, or deriving test views stay abstract.
class CQuietSideDataViews : public ISideDataViews {
 public:
  void SetHoverSpinHz(int) override {}
  void SetGpsInfo(const ST_BFrameGps&) override {}
  void ShowGpsOSD(const ST_BFrameGps&) override {}
  void SetDirection(int) override {}
  void SetGpsPosition(const std::wstring&, const std::wstring&, int) override {}
  void SetStatusInfo(const ST_BFrameStatus&) override {}
  void ShowIOOSD(const ST_BFrameStatus&) override {}
  void ShowStatusOSD(const ST_BFrameStatus&) override {}
  void SetSpeed(int) override {}
  void SetSpeedUnit(int) override {}
  // Returns false and leaves the caller's struct untouched. An override that returns true has to
  // fill it first; the same goes for GetPlayingStart.
  bool GetTerminalInfo(AVFILETerminalInfo_S*) override { return false; }
  bool GetPlayingStart(lunoq::SystemTime*) override { return false; }
  // Play time stands at 0 until a test overrides this.
  uint32_t GetPlayTimeMs() override { return 0; }
  void EventSetSpinValue(int) override {}
  void EventSetSpeedUnit(int) override {}
  void EventSetSpeed(int) override {}
  void EventSetPositionText(const std::wstring&, const std::wstring&, int) override {}
  void EventSetDirectionIndex(int) override {}
  void EventSetTerminalText(const std::wstring&, const std::wstring&) override {}
  void EventSetDateTime(const lunoq::SystemTime&) override {}
  void EventSetStatusInfo(const ST_BFrameStatus&) override {}
  void SpeedSetSpeedUnit(int) override {}
  void SpeedAddSpeedInfo(int64_t, int, int) override {}
  void IOAddIOStatus(int64_t, int, int) override {}
  void AddTemperature(int64_t, uint16_t) override {}
  void AddGSensorInfo(int64_t, const ST_BFrameGSensor&) override {}
  void AddGyroSensorInfo(int64_t, const ST_BFrameGyro&) override {}
  void SetMapPosition(const std::wstring&, const std::wstring&) override {}
  bool IsTrackGps() override { return false; }
  void ClearSensorCurves() override {}
  void ClearVideoWnds() override {}
};
