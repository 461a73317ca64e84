// Before any Qt header: the converter's shared memory names a parameter
// "slots", which Qt defines away.
#include "LunoqPlayer/convert/DlgMultiConvert.h"

#include "LunoqPlayer/app/MainGridHost.h"

#include <algorithm>
#include <cstring>

#include "LunoqPlayer/services/GroupLists.h"
#include "LunoqPlayer/app/GroupLoader.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/convert/DlgAddMosaic.h"
#include "LunoqPlayer/convert/DlgConvert.h"
#include "LunoqPlayer/convert/DlgExportFile.h"
#include "LunoqPlayer/convert/DlgVideoSetFliter.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "LunoqPlayer/dialogs/DlgVideoInfo.h"
#include "LunoqPlayer/dialogs/DlgVideoParam.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/playback/DlgPanelVideo.h"
#include "LunoqPlayer/windows/WndChannelRecord.h"
#include "LunoqPlayer/dialogs/DlgSettings.h"
#include "LunoqPlayer/files/DlgFileRelation.h"
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include "LunoqPlayer/files/DlgGetPicture.h"
#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/RecordFileNames.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/services/GPSTool.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "utility/StringUtil.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/WndCurveTemplate.h"
#include "LunoqPlayer/windows/WndEvent.h"
#include "LunoqPlayer/windows/WndIO.h"
#include "LunoqPlayer/windows/WndSensor.h"
#include "LunoqPlayer/windows/WndSpeedCurve.h"
#include "platform/Codepage.h"

// Both pointers are borrowed. The grid, curves and page arrive later through Attach and
// AttachPage, which is why the methods below test them for null.
CMainGridHost::CMainGridHost(CRavelleDlg* main, CGroupLists* lists) : m_pMain(main), m_pLists(lists) {}

CMainGridHost::~CMainGridHost() {
  // The dialog is kept between openings and may still be converting, so the conversion is stopped
  // before the dialog is deleted.
  if (m_pConvert) {
    m_pConvert->StopConvert();
    delete m_pConvert.data();
  }
}

// Has to run before AttachPage, which takes the play window from the grid and the second channel
// strip from the curves.
void CMainGridHost::Attach(CDlgVideo* grid, CDlgCurve* curve) {
  m_pGrid = grid;
  m_pCurve = curve;
}

void CMainGridHost::AttachPage(CDlgPanelVideo* page, CDlgCtrlBar* bar, CDlgFileChannel* fileStrip,
                               std::vector<ST_GroupInfo>* shown) {
  m_pPage = page;
  m_pBar = bar;
  m_pFileStrip = fileStrip;
  m_pShown = shown;
  // The channel record bars of both strips play at the double-clicked time.
  const HWND grid = m_pGrid ? m_pGrid->Handle() : nullptr;
  if (fileStrip && fileStrip->RecordBar()) fileStrip->RecordBar()->SetPlayWindow(grid);
  CDlgFileChannel* pageStrip = m_pCurve ? m_pCurve->ChannelStrip() : nullptr;
  if (pageStrip && pageStrip->RecordBar()) pageStrip->RecordBar()->SetPlayWindow(grid);
}

// False as long as the conversion dialog has not been opened.
bool CMainGridHost::IsConverting() const { return m_pConvert && m_pConvert->IsConverting(); }

void CMainGridHost::SetCurveItems(const std::vector<AVFILEEventItem_S>& events) {
  if (CWndCurveTemplate* w = m_pCurve ? m_pCurve->TemplateCurve() : nullptr) w->SetCurveItems(events);
}

void CMainGridHost::SetIONames(const AVFILEIOName_S& names) {
  if (CWndIO* w = m_pCurve ? m_pCurve->IOStrips() : nullptr) w->SetIONames(&names);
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
  // A range of two zeros stands for a day without a time range. The outputs are written in that
  // case too, so the caller must go by the result.
  return range.llBegin != 0 || range.llEnd != 0;
}

// An int holds about 24 days in milliseconds; a full day is 86,400,000.
int CMainGridHost::GetDaySpanMs(const std::string& day) { return static_cast<int>(m_pLists->GetDaySpanMs(day)); }

DayChannelMap CMainGridHost::GetNextChannelDayRecordList(const std::string& day) {
  return m_pLists->GetNextChannelDayRecordList(day);
}

std::vector<ST_DayRecord> CMainGridHost::FindDayRecordByTime(const std::string& day, int64_t micros) {
  std::vector<ST_DayRecord> out;
  m_pLists->FindDayRecordByTime(day, micros, out);
  return out;
}

// The search covers the day on which the current file starts, so the record returned comes from
// that day's list.
bool CMainGridHost::GetNextDayRecord(const AVFILEFileInfo_S& current, ST_DayRecord* out) {
  return FindNextDayRecord(m_pLists->GetDayRecordList(MakeDayString(current.stStart)), current, out);
}

AVPLAY_BFrameCallBack CMainGridHost::GetBFrameCallBack(void** user) {
  // The engine's channel threads only copy into the main window's queue;
  // timer 5 hands the frames out on the UI thread.
  *user = &m_pMain->SideDataQueue();
  return &MainBFrameCallBack;
}

// Puts the first GPS position of the file on the map, the grid and the event panel. If there is
// none, or it cannot be formatted, all three keep what they show.
void CMainGridHost::ShowCurrentGpsInfo(CAVPlayer& player) {
  ST_BFrameGps gps{};
  if (!player.ReadFirstGPSInfo(0, &gps)) return;
  std::string lngText, latText;
  if (!FormatLatLonText(gps, lngText, latText)) return;
  m_pMain->Map().SetCenter(lngText, latText);
  SetGpsPosition(lngText, latText, gps.usGpsAngle);
  EventSetPositionText(lngText, latText, gps.usGpsAngle);
}

// The group is an index of the shown list. With the details object attached the whole update goes
// through it; otherwise only the shown list and the picker entry are brought up to date.
void CMainGridHost::SetGroupDuration(int group, int ms) {
  if (m_pDetails) {
    m_pDetails->SetGroupDuration(group, ms);  // the lists, the picker and the file list
    return;
  }
  m_pLists->SetShownDuration(group, ms);
  if (m_pPage) m_pPage->RefreshPickerItem(group);
}

void CMainGridHost::SelectPickerItem(int group) {
  if (m_pPage && m_pPage->Picker()) m_pPage->Picker()->SelectItem(group);
}

// Readies every panel for a new group: page, curves, played mark, event label and terminal text,
// in that order. info supplies the time axis and the length, firstPath the mark and the label. A
// null firstPath skips the mark and empties the label.
void CMainGridHost::PrepareGroupPanels(const AVFILEFileInfo_S& info, const char* firstPath) {
  GetLogFile()->WriteLog(kLogInfo, "CRavelleDlg::PrepareGroupPanels: %d files, first %s",
                         m_pGrid ? m_pGrid->GetCurrentGroup().nCount : 0, firstPath ? firstPath : "");
  // Switched only when another page is showing, so starting the next group on the video page does
  // not switch it again.
  if (m_pMain->CurrentPage() != CRavelleDlg::kPageVideo) m_pMain->SwitchPage(CDlgTop::kIdVideo);
  if (m_pCurve) {
    CWndSpeedCurve* speed = m_pCurve->SpeedCurve();
    CWndCurveTemplate* temperature = m_pCurve->TemplateCurve();
    CWndIO* io = m_pCurve->IOStrips();
    CWndSensor* sensor = m_pCurve->SensorCurves();
    CWndAngle* gyro = m_pCurve->GyroCurves();
    // The old samples go before the new time info is set, so that values of the previous group are
    // not left on the new axis.
    if (speed) speed->ClearData();
    if (temperature) temperature->ClearData();
    if (speed) {
      speed->SetTimeInfo(&info);
      speed->UpdateTimeAxis();
    }
    if (temperature) temperature->SetTimeInfo(&info);
    if (io) io->ClearData();
    // Must come before the terminal text and date are set further down, or it would wipe them.
    if (CWndEvent* event = m_pCurve->EventPanel()) event->Clear();
    if (io) {
      io->SetTimeInfo(&info);
      io->UpdateTimeAxis();
    }
    if (temperature) temperature->UpdateTimeAxis();
    // The sensor and gyro curves get a new axis here but are not emptied; ClearSensorCurves does
    // that.
    if (sensor) {
      sensor->SetTimeInfo(&info);
      sensor->UpdateTimeAxis();
    }
    if (gyro) {
      gyro->SetTimeInfo(&info);
      gyro->UpdateTimeAxis();
    }
    // The sensor lines are drawn while the group's length is known.
    if (sensor) sensor->m_nTotalMs = info.nDuration;
    if (gyro) gyro->m_nTotalMs = info.nDuration;
  }
  if (firstPath) m_pLists->MarkPlayed(firstPath);
  // The control bar's event label: the event of an event recording's name.
  if (m_pGrid) {
    // A name that does not parse as a record file name gives an empty label, which also removes
    // the label of the previous group.
    RecordFileNameParts parts;
    m_pGrid->CtrlBar().SetEventLabel(firstPath && ParseRecordFileName(firstPath, &parts)
                                         ? GetDeviceEventText(static_cast<uint32_t>(parts.code))
                                         : std::string());
  }
  if (m_pGrid) {
    const AVFILETerminalInfo_S& terminal = m_pGrid->TerminalInfo();
    // Reads at most 20 characters of a terminal text field and returns its own copy.
    auto text = [&](int i) { return std::string(lunoq::FieldText(terminal.szText[i], 20)); };
    // Field 2 is preferred, and field 0 stands in when it is empty; field 3 is the second text.
    SetEventTerminalText(text(2).empty() ? text(0) : text(2), text(3));
    lunoq::SystemTime start{};
    // The clock shows the file's start plus the whole seconds played: a start of 10:00:00 and
    // 90,500 ms give 10:01:30. Without a start time the date is left alone.
    if (GetPlayingStart(&start))
      SetEventDateTime(AddSecondsToSystemTime(start, static_cast<int>(GetPlayTimeMs() / 1000)));
  }
  // Posted, not sent: the window handles it from its message queue, after this method has moved
  // on.
  PostMessage(m_pMain->Handle(), WM_BRING_TO_FRONT, 0, 0);
}

void CMainGridHost::ClearPlaybackInfo() { m_pMain->ClearPlaybackInfo(); }

void CMainGridHost::DeleteMapTrack() { m_pMain->Map().DeleteTrack(); }

void CMainGridHost::CreateMapTrack() { m_pMain->CreateMapTrack(); }

// Takes seconds, whereas the play time elsewhere in this class is in milliseconds.
void CMainGridHost::TrimCurves(int seconds) {
  if (!m_pCurve) return;
  if (CWndSpeedCurve* w = m_pCurve->SpeedCurve()) w->TrimToTime(seconds);
  if (CWndSensor* w = m_pCurve->SensorCurves()) w->TrimToTime(seconds);
  if (CWndAngle* w = m_pCurve->GyroCurves()) w->TrimToTime(seconds);
  if (CWndIO* w = m_pCurve->IOStrips()) w->TrimToTime(seconds);
  if (CWndCurveTemplate* w = m_pCurve->TemplateCurve()) w->TrimToTime(seconds);
}

void CMainGridHost::SetEventTerminalText(const std::string& text1, const std::string& text2) {
  EventSetTerminalText(text1, text2);
}

void CMainGridHost::SetEventDateTime(const lunoq::SystemTime& t) { EventSetDateTime(t); }

bool CMainGridHost::IsFullScreen() { return m_pMain->IsFullScreen(); }
// The main window changes its state; the video page follows the change
// (CMainPages watches the main window's state).
void CMainGridHost::EnterFullScreen() { m_pMain->EnterFullScreen(); }
void CMainGridHost::ExitFullScreen() { m_pMain->ExitFullScreen(); }

void CMainGridHost::LoadDayFiles(const std::string& day, int count) {
  if (m_pFileStrip) m_pFileStrip->LoadDayFiles(day, count);
}

void CMainGridHost::SelectNextDay(const std::string& day) {
  if (m_pFileStrip) m_pFileStrip->SelectNextDay(day);
}

// The leading :: picks the global function; without it the method would call itself without end.
void CMainGridHost::WriteOperationLog(int code, const std::string& text) { ::WriteOperationLog(code, text); }

std::string CMainGridHost::ChooseSnapshotPath(const std::string& defaultName) {
  // Snapshots go to the output folder, with the conversions and exports; a
  // bare name would put them where the program happened to be started.
  const QString folder = QString::fromStdString(CSetting::GetInstance()->m_strOutputPath);
  // The default name gets ".jpg" here, so the caller passes it without an extension: "shot" is
  // offered as "shot.jpg". Cancelling returns an empty string.
  return QFileDialog::getSaveFileName(m_pMain, QString(),
                                      QDir(folder).filePath(QString::fromStdString(defaultName + ".jpg")),
                                      "JPG File(*.jpg);;BMP File(*.bmp)")
      .toStdString();
}

void CMainGridHost::ShowLoading(int textId) {
  // There may be no loading window; the call then does nothing, and FinishLoading behaves the same
  // way.
  if (CShowLoading* loading = CShowLoading::Instance()) loading->SetTextId(textId);
}

void CMainGridHost::FinishLoading() {
  if (CShowLoading* loading = CShowLoading::Instance()) loading->Finish();
}

void CMainGridHost::ShowReportSheet(const ST_ReportSheet& sheet) { RunReportSheet(sheet); }

// ---- The dialogs of the control bar and the panes --------------------------------------------

void CMainGridHost::ShowConvert(const ST_GroupInfo* group) {
  // One dialog is created at the first use and shown again later. It is not modal, so the main
  // window stays usable during a conversion.
  if (!m_pConvert) m_pConvert = new CDlgConvert(m_pMain);
  // A null group leaves the dialog with the group it was last given.
  if (group) m_pConvert->SetGroupInfo(*group);
  // show() alone would leave a minimized window minimized.
  if (m_pConvert->isMinimized()) m_pConvert->showNormal();
  else m_pConvert->show();
  m_pConvert->raise();
  m_pConvert->activateWindow();
}

void CMainGridHost::ShowMultiConvert(const std::vector<ST_GroupInfo>* groups) {
  // Pairs each group with its position. The pointers lead into the caller's vector, which must not
  // be resized while the dialog uses them; a null vector gives an empty list.
  std::vector<std::pair<int, const ST_GroupInfo*>> indexed;
  if (groups)
    for (size_t i = 0; i < groups->size(); ++i) indexed.emplace_back(static_cast<int>(i), &(*groups)[i]);
  CDlgMultiConvert::Run(m_pMain, CDlgMultiConvert::Preset::kNone, indexed);
}

void CMainGridHost::ShowExport(const ST_GroupInfo* group) {
  // Unlike ShowConvert, this builds a fresh modal dialog for each call, so nothing is carried over
  // from the last export.
  DlgExportFile dialog(m_pMain);
  if (group) dialog.SetGroupInfo(*group);
  dialog.exec();
}

// Fills result only when the dialog is closed with OK; after a cancel the caller's values are
// untouched.
bool CMainGridHost::ShowVideoParam(ST_VideoParams* result) {
  CDlgVideoParam dialog(m_pMain);
  if (m_pGrid) dialog.SetNotifyWnd(m_pGrid->Handle());
  // Published while the dialog runs, so that ReadVideoParams can answer for it when the grid, its
  // notify window, asks for the current values.
  m_pVideoParam = &dialog;
  ST_VideoParams last;
  ReadVideoParams(dialog.Handle(), &last);
  const int answer = dialog.exec();
  // The closed dialog hands out nothing more: its last values are the result.
  ReadVideoParams(dialog.Handle(), &last);
  // Reset before the dialog goes out of scope, as the pointer would otherwise dangle.
  m_pVideoParam = nullptr;
  if (answer != IDOK) return false;
  *result = last;
  return true;
}

// Answers only for the dialog that is open now; another handle, or no open dialog, gives false and
// leaves out alone.
bool CMainGridHost::ReadVideoParams(HWND dialog, ST_VideoParams* out) {
  if (!m_pVideoParam || m_pVideoParam->Handle() != dialog) return false;
  // Starts from the caller's values, so that fields the two calls below do not set keep their
  // content.
  ST_VideoParams values = *out;
  m_pVideoParam->GetVideoParams(values.flags, values.saturation, values.hue, values.brightness, values.contrast);
  CDlgVideoParam::GetDefaultParams(values.defSaturation, values.defHue, values.defBrightness, values.defContrast);
  *out = values;
  return true;
}

bool CMainGridHost::ShowMosaic(HWND pane, const std::string& picture, std::vector<MosaicRegion>* regions) {
  CDlgAddMosaic dialog(m_pMain);
  // The picture is handed over as a function with its own copy of the path, and the image is
  // loaded when that function is called. An empty path gives a null image.
  dialog.Selection()->SetSourceWnd(
      pane, [picture] { return picture.empty() ? QImage() : QImage(QString::fromStdString(picture)); });
  // After a cancel the caller's regions stay as they were.
  if (dialog.exec() != IDOK) return false;
  dialog.GetMosaicList(*regions);
  return true;
}

void CMainGridHost::ShowVideoInfo(CAVPlayer& player, int channel) {
  CDlgVideoInfo dialog(m_pMain);
  // The dialog's fields are filled before exec, which returns only when the dialog is closed.
  player.GetFileInfoEx(channel, &dialog.m_fileInfo);
  player.GetVideoParam(channel, &dialog.m_videoInfo);
  player.GetAudioParam(channel, &dialog.m_audioParam);
  dialog.exec();
}

// The settings dialog gets its links to the program through env, as callbacks, instead of reaching
// for this class. True only when it was closed with OK.
bool CMainGridHost::ShowSettings() {
  CSettingsEnv env;
  env.mainWindow = m_pMain->Handle();
  if (m_pGrid) env.videoGrid = m_pGrid->Handle();
  // Copied to a local so that the callbacks capture the main window itself and not this host; the
  // lists are treated the same way below.
  CRavelleDlg* main = m_pMain;
  env.isPlaying = [main] { return main->IsPlaying(); };
  env.settingsSaved = [main] { main->OnSettingsSaved(); };
  CGroupLists* lists = m_pLists;
  env.fileRelationDialog = [lists](QWidget* parent) {
    CDlgFileRelation relation(parent);
    // The list goes together with its lock, because the loader threads change its records in the
    // background.
    if (lists) relation.SetGroupList(&lists->FullList(), &lists->GroupLock());
    return relation.exec();
  };
  env.userManager = [](QWidget* parent) { return OpenUserManager(parent, kCommandConfigUserManager); };
  env.filterDialog = [](QWidget* parent) {
    DlgVideoSetFliter filter(parent);
    return filter.exec();
  };
  // WithDefaults receives env by move, so env must not be used after this line.
  CDlgSettings settings(m_pMain, WithDefaults(std::move(env)));
  return settings.exec() == IDOK;
}

// ---- The side-data views -------------------------------------------------------------------

void CMainGridHost::SetHoverSpinHz(int value) {
  // Like the setters that follow, this drops the value when no grid is attached; nothing is kept
  // for later.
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
// The grid has no use for the angle, which is why it is unnamed; the event panel gets it through
// EventSetPositionText.
void CMainGridHost::SetGpsPosition(const std::string& lng, const std::string& lat, int) {
  if (m_pGrid) m_pGrid->SetGpsPosition(lng, lat);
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
  // A year of 0 marks a file info without a start time. start is written only when the result is
  // true.
  if (!m_pGrid || m_pGrid->FileInfo().stStart.wYear == 0) return false;
  *start = m_pGrid->FileInfo().stStart;
  return true;
}

uint32_t CMainGridHost::GetPlayTimeMs() {
  // A negative play time becomes 0; cast directly, -1 would turn into 4,294,967,295.
  return m_pGrid ? static_cast<uint32_t>(std::max(0, m_pGrid->GetPlayTime())) : 0;
}

void CMainGridHost::EventSetSpinValue(int value) {
  // The event panel belongs to the curve page, so this and the setters below do nothing if either
  // is absent.
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpinValue(value);
}
void CMainGridHost::EventSetSpeedUnit(int unit) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpeedUnit(unit);
}
void CMainGridHost::EventSetSpeed(int speed) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetSpeed(speed);
}
void CMainGridHost::EventSetPositionText(const std::string& lng, const std::string& lat, int angle) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetPositionText(lng.c_str(), lat.c_str(), angle);
}
void CMainGridHost::EventSetDirectionIndex(int index) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetDirectionIndex(index);
}
void CMainGridHost::EventSetTerminalText(const std::string& name, const std::string& text) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetTerminalText(name.c_str(), text.c_str());
}
void CMainGridHost::EventSetDateTime(const lunoq::SystemTime& time) {
  if (CWndEvent* e = m_pCurve ? m_pCurve->EventPanel() : nullptr) e->SetDateTime(time);
}
void CMainGridHost::EventSetStatusInfo(const ST_BFrameStatus& status) {
  // The panel receives the record as plain bytes without a length, so both sides must agree on the
  // layout of ST_BFrameStatus.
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
  // The cast keeps the bits of alarmIn.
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

void CMainGridHost::SetMapPosition(const std::string& lng, const std::string& lat) {
  // Stores the position in the settings; the visible map is moved separately, as
  // ShowCurrentGpsInfo does through Map().
  if (CSetting* settings = CSetting::GetInstance()) settings->SetMapPosition(lng, lat);
}

bool CMainGridHost::IsTrackGps() {
  CSetting* settings = CSetting::GetInstance();
  // Any non-zero setting counts as on, and missing settings as off.
  return settings && settings->m_nTrackGps != 0;
}

// Empties just the sensor and gyro curves; the speed, temperature and IO data are cleared by
// PrepareGroupPanels.
void CMainGridHost::ClearSensorCurves() {
  if (!m_pCurve) return;
  if (CWndSensor* w = m_pCurve->SensorCurves()) w->ClearData();
  if (CWndAngle* w = m_pCurve->GyroCurves()) w->ClearData();
}

void CMainGridHost::ClearVideoWnds() {
  if (m_pGrid) m_pGrid->ClearVideoWnds();
}

// ---- The conversion dialogs' host -------------------------------------------------------------

void CMainConvertHost::StopPlaying() { m_pMain->StopPlaying(); }

// Returns the name as a string of its own, so the dialogs do not depend on the main window's
// buffer.
std::string CMainConvertHost::GetPluginName() { return m_pMain->GetPluginName(); }
