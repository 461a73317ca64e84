#include "MainGridHost.h"

#include <algorithm>
#include <cstring>

#include "GroupLists.h"
#include "accounts/AccountDialogs.h"
#include "convert/DlgVideoSetFliter.h"
#include "dialogs/DlgSettings.h"
#include "files/DlgFileRelation.h"
#include "files/DlgGetPicture.h"
#include "Messages.h"
#include "helper/LogFile.h"
#include "playback/AVPlayer.h"
#include "playback/DlgCurve.h"
#include "playback/DlgTop.h"
#include "playback/VideoGrid.h"
#include "services/GPSTool.h"
#include "services/GeneralHelpers.h"
#include "utility/StringUtil.h"
#include "services/Setting.h"
#include "services/ShowLoading.h"
#include "ui/MessageBox.h"
#include "ui/WindowLayer.h"
#include "windows/WndCurveTemplate.h"
#include "windows/WndEvent.h"
#include "windows/WndIO.h"
#include "windows/WndSensor.h"
#include "windows/WndSpeedCurve.h"

CMainGridHost::CMainGridHost(CRavelleDlg* main, CGroupLists* lists) : m_pMain(main), m_pLists(lists) {}

void CMainGridHost::Attach(CDlgVideo* grid, CDlgCurve* curve) {
  m_pGrid = grid;
  m_pCurve = curve;
}

// ---- The grid's host ----------------------------------------------------------------------

bool CMainGridHost::IsDatPlugin() { return std::strstr(GetPluginName(), "dat.") != nullptr; }

const char* CMainGridHost::GetPluginName() { return m_pMain->GetPluginName(); }

DayChannelMap CMainGridHost::GetDayRecordList(const std::string& day) { return m_pLists->GetDayRecordList(day); }

int CMainGridHost::GetDayRecordCount(const std::string& day) { return m_pLists->GetDayRecordCount(day); }

bool CMainGridHost::GetDayTimeRange(const std::string& day, int64_t* begin, int64_t* end) {
  const ST_DayRange range = m_pLists->GetDayTimeRange(day);
  *begin = range.llBegin;
  *end = range.llEnd;
  return range.llBegin != 0 || range.llEnd != 0;
}

int CMainGridHost::GetDaySpanMs(const std::string& day) { return static_cast<int>(m_pLists->GetDaySpanMs(day)); }

DayChannelMap CMainGridHost::GetNextChannelDayRecordList(const std::string& day) {
  return m_pLists->GetNextChannelDayRecordList(day);
}

AVPLAY_BFrameCallBack CMainGridHost::GetBFrameCallBack(void** user) {
  // The engine's channel threads only copy into the main window's queue;
  // timer 5 hands the frames out on the UI thread.
  *user = &m_pMain->SideDataQueue();
  return &MainBFrameCallBack;
}

void CMainGridHost::ShowCurrentGpsInfo(CAVPlayer& player) {
  ST_BFrameGps gps{};
  if (!player.ReadFirstGPSInfo(0, &gps)) return;
  std::wstring lng, lat;
  if (!FormatLatLonText(gps, lng, lat)) return;
  m_pMain->Map().SetCenter(lng, lat);
  SetGpsPosition(lng, lat, gps.usGpsAngle);
  EventSetPositionText(lng, lat, gps.usGpsAngle);
}

void CMainGridHost::PrepareGroupPanels(const AVFILEFileInfo_S& info, const char* firstPath) {
  GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::PrepareGroupPanels: %d files, first %s",
                         m_pGrid ? m_pGrid->GetCurrentGroup().nCount : 0, firstPath ? firstPath : "");
  if (m_pMain->CurrentPage() != CRavelleDlg::kPageVideo) m_pMain->SwitchPage(CDlgTop::kIdVideo);
  if (m_pCurve) {
    CWndSpeedCurve* speed = m_pCurve->SpeedCurve();
    CWndCurveTemplate* temperature = m_pCurve->TemplateCurve();
    CWndIO* io = m_pCurve->IOStrips();
    CWndSensor* sensor = m_pCurve->SensorCurves();
    CWndAngle* gyro = m_pCurve->GyroCurves();
    if (speed) speed->ClearData();
    if (temperature) temperature->ClearData();
    if (speed) {
      speed->SetTimeInfo(&info);
      speed->UpdateTimeAxis();
    }
    if (temperature) temperature->SetTimeInfo(&info);
    if (io) io->ClearData();
    if (CWndEvent* event = m_pCurve->EventPanel()) event->Clear();
    if (io) {
      io->SetTimeInfo(&info);
      io->UpdateTimeAxis();
    }
    if (temperature) temperature->UpdateTimeAxis();
    if (sensor) {
      sensor->SetTimeInfo(&info);
      sensor->UpdateTimeAxis();
    }
    if (gyro) {
      gyro->SetTimeInfo(&info);
      gyro->UpdateTimeAxis();
    }
  }
  if (firstPath) m_pLists->MarkPlayed(firstPath);
  if (m_pGrid) {
    const AVFILETerminalInfo_S& terminal = m_pGrid->TerminalInfo();
    auto text = [&](int i) { return AnsiToWideStdString(std::string(terminal.szText[i], strnlen(terminal.szText[i], 20)).c_str()); };
    SetEventTerminalText(text(2).empty() ? text(0) : text(2), text(3));
    lunoq::SystemTime start{};
    if (GetPlayingStart(&start))
      SetEventDateTime(AddSecondsToSystemTime(start, static_cast<int>(GetPlayTimeMs() / 1000)));
  }
  PostMessage(m_pMain->Handle(), WM_BRING_TO_FRONT, 0, 0);
}

void CMainGridHost::ClearPlaybackInfo() { m_pMain->ClearPlaybackInfo(); }

void CMainGridHost::DeleteMapTrack() { m_pMain->Map().DeleteTrack(); }

void CMainGridHost::CreateMapTrack() { m_pMain->CreateMapTrack(); }

void CMainGridHost::TrimCurves(int seconds) {
  if (!m_pCurve) return;
  if (CWndSpeedCurve* w = m_pCurve->SpeedCurve()) w->TrimToTime(seconds);
  if (CWndSensor* w = m_pCurve->SensorCurves()) w->TrimToTime(seconds);
  if (CWndAngle* w = m_pCurve->GyroCurves()) w->TrimToTime(seconds);
  if (CWndIO* w = m_pCurve->IOStrips()) w->TrimToTime(seconds);
  if (CWndCurveTemplate* w = m_pCurve->TemplateCurve()) w->TrimToTime(seconds);
}

void CMainGridHost::SetEventTerminalText(const std::wstring& text1, const std::wstring& text2) {
  EventSetTerminalText(text1, text2);
}

void CMainGridHost::SetEventDateTime(const lunoq::SystemTime& t) { EventSetDateTime(t); }

bool CMainGridHost::IsFullScreen() { return m_pMain->IsFullScreen(); }
void CMainGridHost::EnterFullScreen() { m_pMain->EnterFullScreen(); }
void CMainGridHost::ExitFullScreen() { m_pMain->ExitFullScreen(); }

void CMainGridHost::ShowLoading(int textId) {
  if (CShowLoading* loading = CShowLoading::Instance()) loading->SetTextId(textId);
}

void CMainGridHost::FinishLoading() {
  if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
}

void CMainGridHost::ShowReportSheet(const ST_ReportSheet& sheet) { RunReportSheet(sheet); }

bool CMainGridHost::ShowSettings() {
  CSettingsEnv env;
  env.mainWindow = m_pMain->Handle();
  if (m_pGrid) env.videoGrid = m_pGrid->Handle();
  CRavelleDlg* main = m_pMain;
  env.isPlaying = [main] { return main->IsPlaying(); };
  env.settingsSaved = [main] { main->OnSettingsSaved(); };
  CGroupLists* lists = m_pLists;
  env.fileRelationDialog = [lists](QWidget* parent) {
    CDlgFileRelation relation(parent);
    if (lists) relation.SetGroupList(&lists->FullList(), &lists->GroupLock());
    return relation.exec();
  };
  env.userManager = [](QWidget* parent) { return OpenUserManager(parent, kCommandConfigUserManager); };
  env.filterDialog = [](QWidget* parent) {
    DlgVideoSetFliter filter(parent);
    return filter.exec();
  };
  CDlgSettings settings(m_pMain, WithDefaults(std::move(env)));
  return settings.exec() == IDOK;
}

// ---- The side-data views -------------------------------------------------------------------

void CMainGridHost::SetHoverSpinHz(int value) {
  if (m_pGrid) m_pGrid->SetHoverSpinHz(value);
}
void CMainGridHost::SetGpsInfo(const ST_BFrameGps& gps) {
  if (m_pGrid) m_pGrid->SetGpsInfo(gps);
}
void CMainGridHost::ShowGpsOSD(const ST_BFrameGps& gps) {
  if (m_pGrid) m_pGrid->ShowGpsOSD(&gps);
}
void CMainGridHost::SetDirection(int index) {
  if (m_pGrid) m_pGrid->SetDirection(index);
}
void CMainGridHost::SetGpsPosition(const std::wstring& lng, const std::wstring& lat, int) {
  if (m_pGrid) m_pGrid->SetGpsPosition(lng.c_str(), lat.c_str());
}
void CMainGridHost::SetStatusInfo(const ST_BFrameStatus& status) {
  if (m_pGrid) m_pGrid->SetStatusInfo(status);
}
void CMainGridHost::ShowIOOSD(const ST_BFrameStatus& status) {
  if (m_pGrid) m_pGrid->ShowIOOSD(status);
}
void CMainGridHost::ShowStatusOSD(const ST_BFrameStatus& status) {
  if (m_pGrid) m_pGrid->ShowStatusOSD(status);
}
void CMainGridHost::SetSpeed(int speed) {
  if (m_pGrid) m_pGrid->SetSpeed(speed);
}
void CMainGridHost::SetSpeedUnit(int unit) {
  if (m_pGrid) m_pGrid->SetSpeedUnit(unit);
}

bool CMainGridHost::GetTerminalInfo(AVFILETerminalInfo_S* out) {
  if (!m_pGrid) return false;
  *out = m_pGrid->TerminalInfo();
  return true;
}

bool CMainGridHost::GetPlayingStart(lunoq::SystemTime* start) {
  if (!m_pGrid || m_pGrid->FileInfo().stStart.wYear == 0) return false;
  *start = m_pGrid->FileInfo().stStart;
  return true;
}

uint32_t CMainGridHost::GetPlayTimeMs() {
  return m_pGrid ? static_cast<uint32_t>(std::max(0, m_pGrid->GetPlayTime())) : 0;
}

void CMainGridHost::EventSetSpinValue(int value) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpinValue(value);
}
void CMainGridHost::EventSetSpeedUnit(int unit) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpeedUnit(unit);
}
void CMainGridHost::EventSetSpeed(int speed) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpeed(speed);
}
void CMainGridHost::EventSetPositionText(const std::wstring& lng, const std::wstring& lat, int angle) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetPositionText(lng.c_str(), lat.c_str(), angle);
}
void CMainGridHost::EventSetDirectionIndex(int index) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetDirectionIndex(index);
}
void CMainGridHost::EventSetTerminalText(const std::wstring& name, const std::wstring& text) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetTerminalText(name.c_str(), text.c_str());
}
void CMainGridHost::EventSetDateTime(const lunoq::SystemTime& time) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetDateTime(time);
}
void CMainGridHost::EventSetStatusInfo(const ST_BFrameStatus& status) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr)
    e->SetStatusInfo(reinterpret_cast<const uint8_t*>(&status));
}

void CMainGridHost::SpeedSetSpeedUnit(int unit) {
  if (CWndSpeedCurve* w = m_pCurve ? m_pCurve->SpeedCurve() : nullptr) w->SetSpeedUnit(unit);
}
void CMainGridHost::SpeedAddSpeedInfo(int64_t time, int speed, int unit) {
  if (CWndSpeedCurve* w = m_pCurve ? m_pCurve->SpeedCurve() : nullptr) w->AddSpeedInfo(time, speed, unit);
}
void CMainGridHost::IOAddIOStatus(int64_t time, int alarmIn, int flag) {
  if (CWndIO* w = m_pCurve ? m_pCurve->IOStrips() : nullptr) w->AddIOStatus(time, static_cast<unsigned>(alarmIn), flag);
}
void CMainGridHost::AddTemperature(int64_t time, uint16_t value) {
  if (CWndCurveTemplate* w = m_pCurve ? m_pCurve->TemplateCurve() : nullptr) w->AddTemperature(time, value);
}
void CMainGridHost::AddGSensorInfo(int64_t time, const ST_BFrameGSensor& section) {
  if (CWndSensor* w = m_pCurve ? m_pCurve->SensorCurves() : nullptr) w->AddGSensorInfo(time, &section);
}
void CMainGridHost::AddGyroSensorInfo(int64_t time, const ST_BFrameGyro& section) {
  if (CWndAngle* w = m_pCurve ? m_pCurve->GyroCurves() : nullptr) w->AddGyroSensorInfo(time, &section);
}

void CMainGridHost::SetMapPosition(const std::wstring& lng, const std::wstring& lat) {
  if (CSetting* settings = CSetting::GetInstance()) settings->SetMapPosition(lng, lat);
}

bool CMainGridHost::IsTrackGps() {
  CSetting* settings = CSetting::GetInstance();
  return settings && settings->m_nTrackGps != 0;
}

void CMainGridHost::ClearSensorCurves() {
  if (!m_pCurve) return;
  if (CWndSensor* w = m_pCurve->SensorCurves()) w->ClearData();
  if (CWndAngle* w = m_pCurve->GyroCurves()) w->ClearData();
}

void CMainGridHost::ClearVideoWnds() {
  if (m_pGrid) m_pGrid->ClearVideoWnds();
}
