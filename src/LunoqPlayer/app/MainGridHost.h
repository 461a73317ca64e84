// The main window's side of the video grid. As the grid's host it hands the
// grid the main window's side-data callback (the engine's channel threads
// copy each frame into the main window's bounded queue), the source's day
// store and the panels a group open or close touches; as the side-data
// views it turns the dispatched sections into the calls on the grid's
// overlays, the curve panel (speed, G-sensor, gyro, temperature, IO rows,
// event panel) and the remembered map position. UI thread, except the
// callback it hands out.
#pragma once

#include "RavelleDlg.h"
#include "SideDataQueue.h"
#include "playback/VideoGridHost.h"

class CDlgCurve;
class CDlgVideo;
class CGroupLists;

class CMainGridHost : public CVideoGridHost, public ISideDataViews {
 public:
  CMainGridHost(CRavelleDlg* main, CGroupLists* lists);

  // The windows of the video page, once they exist; null ones are skipped.
  void Attach(CDlgVideo* grid, CDlgCurve* curve);

  // ---- CVideoGridHost ----
  bool IsDatPlugin() override;
  const char* GetPluginName() override;
  DayChannelMap GetDayRecordList(const std::string& day) override;
  int GetDayRecordCount(const std::string& day) override;
  bool GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) override;
  int GetDaySpanMs(const std::string& day) override;
  DayChannelMap GetNextChannelDayRecordList(const std::string& day) override;
  AVPLAY_BFrameCallBack GetBFrameCallBack(void** user) override;
  void ShowCurrentGpsInfo(CAVPlayer& player) override;
  void PrepareGroupPanels(const AVFILEFileInfo_S& info, const char* firstPath) override;
  void ClearPlaybackInfo() override;
  void DeleteMapTrack() override;
  void CreateMapTrack() override;
  void TrimCurves(int seconds) override;
  void SetEventTerminalText(const std::wstring& text1, const std::wstring& text2) override;
  void SetEventDateTime(const lunoq::SystemTime& t) override;
  bool IsFullScreen() override;
  void EnterFullScreen() override;
  void ExitFullScreen() override;
  void ShowLoading(int textId) override;
  void FinishLoading() override;
  void ShowReportSheet(const ST_ReportSheet& sheet) override;
  // The settings dialog over the main window, with the program's own
  // dialogs behind its buttons: true when closed with OK.
  bool ShowSettings() override;

  // ---- ISideDataViews ----
  void SetHoverSpinHz(int value) override;
  void SetGpsInfo(const ST_BFrameGps& gps) override;
  void ShowGpsOSD(const ST_BFrameGps& gps) override;
  void SetDirection(int index) override;
  void SetGpsPosition(const std::wstring& lng, const std::wstring& lat, int angle) override;
  void SetStatusInfo(const ST_BFrameStatus& status) override;
  void ShowIOOSD(const ST_BFrameStatus& status) override;
  void ShowStatusOSD(const ST_BFrameStatus& status) override;
  void SetSpeed(int speed) override;
  void SetSpeedUnit(int unit) override;
  bool GetTerminalInfo(AVFILETerminalInfo_S* out) override;
  bool GetPlayingStart(lunoq::SystemTime* start) override;
  uint32_t GetPlayTimeMs() override;
  void EventSetSpinValue(int value) override;
  void EventSetSpeedUnit(int unit) override;
  void EventSetSpeed(int speed) override;
  void EventSetPositionText(const std::wstring& lng, const std::wstring& lat, int angle) override;
  void EventSetDirectionIndex(int index) override;
  void EventSetTerminalText(const std::wstring& name, const std::wstring& text) override;
  void EventSetDateTime(const lunoq::SystemTime& time) override;
  void EventSetStatusInfo(const ST_BFrameStatus& status) override;
  void SpeedSetSpeedUnit(int unit) override;
  void SpeedAddSpeedInfo(int64_t time, int speed, int unit) override;
  void IOAddIOStatus(int64_t time, int alarmIn, int flag) override;
  void AddTemperature(int64_t time, uint16_t value) override;
  void AddGSensorInfo(int64_t time, const ST_BFrameGSensor& section) override;
  void AddGyroSensorInfo(int64_t time, const ST_BFrameGyro& section) override;
  void SetMapPosition(const std::wstring& lng, const std::wstring& lat) override;
  bool IsTrackGps() override;
  void ClearSensorCurves() override;
  void ClearVideoWnds() override;

 private:
  CRavelleDlg* m_pMain;
  CGroupLists* m_pLists;
  CDlgVideo* m_pGrid = nullptr;
  CDlgCurve* m_pCurve = nullptr;
};
