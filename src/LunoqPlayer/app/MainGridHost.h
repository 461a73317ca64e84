// The main window's side of the video grid. As the grid's host it hands the
// grid the main window's side-data callback (the engine's channel threads
// copy each frame into the main window's bounded queue), the source's day
// store and the panels a group open or close touches; as the side-data
// views it turns the dispatched sections into the calls on the grid's
// overlays, the curve panel (speed, G-sensor, gyro, temperature, IO rows,
// event panel) and the remembered map position. UI thread, except the
// callback it hands out.
#pragma once

#include <QPointer>

#include "LunoqPlayer/app/RavelleDlg.h"
#include "LunoqPlayer/services/SideDataQueue.h"
#include "LunoqPlayer/convert/ConvertHost.h"
#include "LunoqPlayer/playback/VideoGridHost.h"

class CDlgConvert;
class CDlgCtrlBar;
class CDlgCurve;
class CDlgFileChannel;
class CDlgPanelVideo;
class CDlgVideo;
class CDlgVideoParam;
class CGroupDetails;
class CGroupLists;

class CMainGridHost : public CVideoGridHost, public ISideDataViews {
 public:
  CMainGridHost(CRavelleDlg* main, CGroupLists* lists);

  ~CMainGridHost() override;

  // The windows of the video page, once they exist; null ones are skipped.
  void Attach(CDlgVideo* grid, CDlgCurve* curve);
  // The page around the grid, its control bar, the file page's channel
  // strip (the day store's loader) and the shown group list.
  void AttachPage(CDlgPanelVideo* page, CDlgCtrlBar* bar, CDlgFileChannel* fileStrip, std::vector<ST_GroupInfo>* shown);
  // The group information loader's side: the durations a played group shows.
  void SetGroupDetails(CGroupDetails* details) { m_pDetails = details; }
  // The convert dialog runs a conversion (the main window asks before closing).
  bool IsConverting() const;
  // The curve data of a search: events to the temperature curve, IO names
  // to the IO rows.
  void SetCurveItems(const std::vector<AVFILEEventItem_S>& events);
  void SetIONames(const AVFILEIOName_S& names);

  // ---- CVideoGridHost ----
  bool IsDatPlugin() override;
  const char* GetPluginName() override;
  DayChannelMap GetDayRecordList(const std::string& day) override;
  int GetDayRecordCount(const std::string& day) override;
  bool GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) override;
  int GetDaySpanMs(const std::string& day) override;
  DayChannelMap GetNextChannelDayRecordList(const std::string& day) override;
  std::vector<ST_DayRecord> FindDayRecordByTime(const std::string& day, int64_t micros) override;
  bool GetNextDayRecord(const AVFILEFileInfo_S& current, ST_DayRecord* out) override;
  AVPLAY_BFrameCallBack GetBFrameCallBack(void** user) override;
  void ShowCurrentGpsInfo(CAVPlayer& player) override;
  void SetGroupDuration(int group, int ms) override;
  void SelectPickerItem(int group) override;
  void PrepareGroupPanels(const AVFILEFileInfo_S& info, const char* firstPath) override;
  void ClearPlaybackInfo() override;
  void DeleteMapTrack() override;
  void CreateMapTrack() override;
  void TrimCurves(int seconds) override;
  void SetEventTerminalText(const std::string& text1, const std::string& text2) override;
  void SetEventDateTime(const lunoq::SystemTime& t) override;
  bool IsFullScreen() override;
  void EnterFullScreen() override;
  void ExitFullScreen() override;
  void LoadDayFiles(const std::string& day, int count) override;
  void SelectNextDay(const std::string& day) override;
  void ShowLoading(int textId) override;
  void FinishLoading() override;
  void WriteOperationLog(int code, const std::string& text) override;
  std::string ChooseSnapshotPath(const std::string& defaultName) override;
  void ShowReportSheet(const ST_ReportSheet& sheet) override;
  void ShowConvert(const ST_GroupInfo* group) override;
  void ShowMultiConvert(const std::vector<ST_GroupInfo>* groups) override;
  void ShowExport(const ST_GroupInfo* group) override;
  bool ShowVideoParam(ST_VideoParams* result) override;
  bool ReadVideoParams(HWND dialog, ST_VideoParams* out) override;
  bool ShowMosaic(HWND pane, const std::string& picture, std::vector<MosaicRegion>* regions) override;
  void ShowVideoInfo(CAVPlayer& player, int channel) override;
  // The settings dialog over the main window, with the program's own
  // dialogs behind its buttons: true when closed with OK.
  bool ShowSettings() override;

  // ---- ISideDataViews ----
  void SetHoverSpinHz(int value) override;
  void SetGpsInfo(const ST_BFrameGps& gps) override;
  void ShowGpsOSD(const ST_BFrameGps& gps) override;
  void SetDirection(int index) override;
  void SetGpsPosition(const std::string& lng, const std::string& lat, int angle) override;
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
  void EventSetPositionText(const std::string& lng, const std::string& lat, int angle) override;
  void EventSetDirectionIndex(int index) override;
  void EventSetTerminalText(const std::string& name, const std::string& text) override;
  void EventSetDateTime(const lunoq::SystemTime& time) override;
  void EventSetStatusInfo(const ST_BFrameStatus& status) override;
  void SpeedSetSpeedUnit(int unit) override;
  void SpeedAddSpeedInfo(int64_t time, int speed, int unit) override;
  void IOAddIOStatus(int64_t time, int alarmIn, int flag) override;
  void AddTemperature(int64_t time, uint16_t value) override;
  void AddGSensorInfo(int64_t time, const ST_BFrameGSensor& section) override;
  void AddGyroSensorInfo(int64_t time, const ST_BFrameGyro& section) override;
  void SetMapPosition(const std::string& lng, const std::string& lat) override;
  bool IsTrackGps() override;
  void ClearSensorCurves() override;
  void ClearVideoWnds() override;

 private:
  CRavelleDlg* m_pMain;
  CGroupLists* m_pLists;
  CDlgVideo* m_pGrid = nullptr;
  CDlgCurve* m_pCurve = nullptr;
  CDlgPanelVideo* m_pPage = nullptr;
  CDlgCtrlBar* m_pBar = nullptr;
  CDlgFileChannel* m_pFileStrip = nullptr;
  CGroupDetails* m_pDetails = nullptr;
  std::vector<ST_GroupInfo>* m_pShown = nullptr;
  // Made at the first "Convert to AVI", hidden when closed, kept until the
  // host goes (a conversion goes on while it is hidden).
  QPointer<CDlgConvert> m_pConvert;
  CDlgVideoParam* m_pVideoParam = nullptr;  // while the colour dialog is open
};

// What the conversion dialogs ask of the program: the main window stops
// the grid and names the current source's plug-in.
class CMainConvertHost : public CDesktopConvertHost {
 public:
  explicit CMainConvertHost(CRavelleDlg* main) : m_pMain(main) {}
  void StopPlaying() override;
  std::string GetPluginName() override;

 private:
  CRavelleDlg* m_pMain;
};
