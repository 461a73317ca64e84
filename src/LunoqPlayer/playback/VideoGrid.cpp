// The grid itself, group playback, the engine callbacks and the end of play.
#include "LunoqPlayer/playback/VideoGrid.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "LunoqPlayer/services/Messages.h"
#include "helper/LogFile.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "platform/Codepage.h"

namespace {

// Runs a fixed set of video panes on one playback engine: a recording group is opened, its files
// become engine channels, and each channel is tied to a pane. OpenGroupImpl is the centre: it
// stops what plays, lays out the panes, opens the files, registers the callbacks, fills the
// channel table and then starts play. The engine callbacks look up their pane in that table under
// m_lockGrid and mostly just post messages, which the OnMsg handlers act on later. A generation
// number travels with the end and step messages, so those of a closed group are dropped. The lock
// must not be held while the engine is stopped.
constexpr int kLoadingText = 70005;
constexpr int kChannelTipText = 10004;
constexpr int kDefaultVolume = 50;

CSetting& Settings() { return *CSetting::GetInstance(); }

// The dot is part of the result, so "a.dat" gives ".dat". A path without a dot gives an empty
// string, which MapFilesToPanes takes as a reason to map nothing.
std::string Extension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot ? dot : "";
}

// Shows the loading overlay for the scope.
class CLoadingScope {
 public:
  // Tied to the scope so that each early return in the opening code also takes the overlay down.
  // Scopes nest: PlayGroupByIndex holds one while OpenGroupImpl and CloseAll open their own, so
  // the host gets ShowLoading again before the first FinishLoading.
  explicit CLoadingScope(CVideoGridHost& host) : m_host(host) { m_host.ShowLoading(kLoadingText); }
  ~CLoadingScope() { m_host.FinishLoading(); }

 private:
  CVideoGridHost& m_host;
};

}  // namespace

// ---- The day store's searches ---------------------------------------------------------------

std::vector<ST_DayRecord> FindDayRecordsAt(const DayChannelMap& day, int64_t micros) {
  std::vector<ST_DayRecord> out;
  for (const auto& [channel, records] : day) {
    for (const ST_DayRecord& r : records) {
      // Both ends count as inside, and a record may begin up to 2 microseconds after the moment
      // asked for: with micros at 1000000, a first time of 1000002 still matches and 1000003 does
      // not.
      if (r.info.llFirstTime <= micros + 2 && r.info.llLastTime >= micros) {
        out.push_back(r);
        // One record per channel is enough, so where records overlap the earlier one in the list
        // wins.
        break;
      }
    }
  }
  return out;
}

bool FindNextDayRecord(const DayChannelMap& day, const AVFILEFileInfo_S& current, ST_DayRecord* out) {
  auto it = day.find(current.nChannel);
  if (it == day.end()) return false;
  // Takes the first entry that starts later, not the nearest one, so the answer is the next
  // recording only while the channel's list is sorted by start time. The strict comparison passes
  // over the current record itself. On false, out is left untouched.
  for (const ST_DayRecord& r : it->second) {
    if (r.info.llFirstTime > current.llFirstTime) {
      *out = r;
      return true;
    }
  }
  return false;
}

// ---- Plain rules ---------------------------------------------------------------------------

const std::vector<ST_LayoutCommand>& LayoutCommands() {
  // Built on the first call and handed out by reference from then on, so callers can keep the
  // reference.
  static const std::vector<ST_LayoutCommand> kCommands = {
      {1122, 10, 1, 24}, {1140, 81, 2, 33}, {1123, 20, 4, 25}, {1126, 21, 8, 34},
      {1124, 30, 9, 26}, {1364, 36, 12, 0}, {1362, 40, 16, 0}, {1363, 50, 25, 0},
  };
  return kCommands;
}

std::vector<int> MapFilesToPanes(const AVFILEGroupItem_S& group, bool arrangeByChannel) {
  std::vector<int> panes;
  // The count comes from the record, so it is held to the size of the arrays before anything is
  // indexed with it.
  const int n = std::clamp(group.nCount, 0, AVFILE_MAX_GROUP_FILES);
  if (n == 0) return panes;
  // The first file's extension decides for the whole group.
  const std::string ext = Extension(group.szFiles[0]);
  if (ext.empty()) return panes;
  // Without the channel setting, and for .dat files in either case, files fill the panes in order:
  // three files take panes 0, 1 and 2.
  if (!arrangeByChannel || ext == ".dat") {
    for (int k = 0; k < n; ++k) panes.push_back(k);
    return panes;
  }
  // The set sorts the channels and merges equal ones, so channels 5, 2, 2 give panes 2 and 5. The
  // result can therefore be shorter than the file count, as it also is when a channel number lies
  // outside the grid.
  std::set<int> channels(group.nChannels, group.nChannels + n);
  for (int c : channels)
    if (c >= 0 && c < kGridPanes) panes.push_back(c);
  return panes;
}

// The offset is taken at the given instant, so daylight saving time counts if it was in force
// then. An offset of 7200 seconds gives 2; a time that cannot be converted gives 0.
int LocalZoneHoursAt(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 3600);
}

int64_t MomentSeconds(const lunoq::SystemTime& moment) { return SystemTimeToTime64(moment, -1); }

// The padded form, such as 2024-03-07, is the key under which the host is asked for a day's
// records, span and time range, so its format has to stay in step with the host's.
std::string MakeDayString(const lunoq::SystemTime& moment) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", moment.wYear, moment.wMonth, moment.wDay);
  return text;
}

// ---- Construction, panes and layouts --------------------------------------------------

CDlgVideo::CDlgVideo(QWidget* parent, CVideoGridHost* host, IVideoCtrlBar* ctrlBar)
    : QWidget(parent),
      m_pHost(host),
      m_pCtrlBar(ctrlBar ? ctrlBar : &m_defaultCtrlBar),
      m_ownGroup(std::make_unique<AVFILEGroupItem_S>()) {
  // A zeroed group has a count of 0, which OpenGroupImpl turns away before it stops or changes
  // anything.
  std::memset(m_ownGroup.get(), 0, sizeof *m_ownGroup);
  setAttribute(Qt::WA_NativeWindow);
  if (lunoq::ui::CQtWindowHandle* handle = lunoq::ui::HandleOf(this)) {
    // The engine callbacks post to this handle, so the messages they send need their handlers
    // registered here.
    m_hWnd = handle;
    lunoq::ui::AddMessage(this, WM_CTRLBAR_COMMAND, &CDlgVideo::OnMsgCtrlBarCommand);
    lunoq::ui::AddMessage(this, WM_SLIDER_CLICK, &CDlgVideo::OnMsgSliderClick);
    lunoq::ui::AddMessage(this, WM_SLIDER_CHANGED, &CDlgVideo::OnMsgSliderChanged);
    handle->SetHandler(WM_SLIDER_HOVER, [](uintptr_t, intptr_t) { return intptr_t{0}; });
    lunoq::ui::AddMessage(this, WM_INIT_DRAW, &CDlgVideo::OnMsgInitDraw);
    lunoq::ui::AddMessage(this, WM_PLAY_END, &CDlgVideo::OnMsgPlayEnd);
    lunoq::ui::AddMessage(this, WM_PLAY_CHANNEL_RECORD, &CDlgVideo::OnMsgPlayChannelRecord);
    lunoq::ui::AddMessage(this, WM_GRID_CHANNEL_END, &CDlgVideo::OnMsgChannelEnd);
    lunoq::ui::AddMessage(this, WM_GRID_CHANNEL_STEPPED, &CDlgVideo::OnMsgChannelStepped);
    lunoq::ui::AddMessage(this, WM_VIDEO_PARAM_CHANGED, &CDlgVideo::OnMsgVideoParam);
  }
  // The panes are made once, as children of the grid, and reused for each group. That is why a
  // callback may use m_wndVideo after it has let go of the lock: only the channel table changes,
  // not the pane pointers.
  for (int i = 0; i < kGridPanes; ++i) {
    auto* pane = new CWndVideo(this);
    pane->SetOwnerData(this);
    lunoq::ui::SetControlId(pane, kGridFirstPaneId + i);
    pane->m_nIndex = i;
    pane->SetSelected(0);
    pane->Surface()->SetPictureSource([this, i] { return PanePicture(i); });
    pane->show();
    m_wndVideo[i] = pane;
    m_arrange.AddWindow(pane, false);
  }
  m_wndVideo[m_nActiveIndex]->SetSelected(1);
  m_playTimer = new QTimer(this);
  m_playTimer->setInterval(kPlayTimerMs);
  connect(m_playTimer, &QTimer::timeout, this, [this] { OnTimer(kPlayTimerId); });
  m_seekTimer = new QTimer(this);
  m_seekTimer->setInterval(kSeekLoopMs);
  connect(m_seekTimer, &QTimer::timeout, this, [this] { OnSeekLoopTick(); });
  // Until this is set RepositionCtrlBar returns at once, so a resize during construction does not
  // arrange a half-filled grid. The default layout comes after it, once all panes have been added.
  m_bGridReady = true;
  SetDefaultWndCount();
  m_pCtrlBar->SetRange(kIdProgressBar, 0, m_player.GetTotalTime());
  m_pCtrlBar->SetRange(kIdVolumeBar, 0, 100);
  m_pCtrlBar->SetLampBlink(kIdLampLeftTurn, true);
  m_pCtrlBar->SetLampBlink(kIdLampRightTurn, true);
}

CDlgVideo::~CDlgVideo() {
  StopSeekLoop();
  {
    // The table is emptied first so that late callbacks find no pane. The inner block frees the
    // lock before Stop, which waits for the channel threads; they take the same lock, and holding
    // it here would block both sides.
    std::lock_guard<std::mutex> guard(m_lockGrid);
    m_channelPanes.clear();
  }
  m_player.Stop();
  m_player.CloseFile();
}

CWndVideo* CDlgVideo::GetVideoWnd(int pane) const { return IsValidWndIndex(pane) ? m_wndVideo[pane] : nullptr; }

// Keeps the caller's pointer, not a copy, so the vector has to outlive its use here;
// PlayGroupByIndex also writes durations back into it. Index -1 means that no list entry is
// current, and GetCurrentGroup then falls back to m_ownGroup.
void CDlgVideo::SetGroupList(std::vector<ST_GroupInfo>* groups) {
  m_pGroupList = groups;
  m_nGroupIndex = -1;
  std::memset(m_ownGroup.get(), 0, sizeof *m_ownGroup);
}

RECT CDlgVideo::GetVideoRect() const {
  // A margin of 2 pixels on each side: a widget of 800 by 600 gives 2, 2, 798, 598. A docked
  // control bar takes its band off the bottom, a floating one takes nothing.
  RECT rc{2, 2, width() - 2, height() - 2};
  if (!m_bCtrlBarFloating) rc.bottom -= kCtrlBarBand;
  return rc;
}

void CDlgVideo::SetLayout(int layout) {
  // Zoom is left before arranging, so the new layout starts from the normal grid and not from one
  // enlarged pane.
  if (m_arrange.IsZoomed()) m_arrange.ToggleZoom(nullptr);
  const RECT rc = GetVideoRect();
  m_arrange.Arrange(&rc, layout, SW_SHOW, true, false, 0, 0);
  // The next start's default; the file is written only when it changes.
  const int windows = CArrangeWindow::GetLayoutGrid(layout, nullptr);
  if (Settings().ReadInt("VIDEO", "WNDNUM", -1) != windows) Settings().SetWndNum(windows);
  // The engine draws into the pane windows itself, so it is told after each change of their
  // geometry; the other callers of AdjustedWnd follow the same rule.
  m_player.AdjustedWnd();
}

void CDlgVideo::SetWndCount(int count) { SetLayout(GetLayoutForCount(count)); }

void CDlgVideo::SetDefaultWndCount() { SetWndCount(Settings().ReadInt("VIDEO", "WNDNUM", 2)); }

void CDlgVideo::RepositionCtrlBar() {
  if (!m_bGridReady) return;
  const RECT rc = GetVideoRect();
  m_arrange.Resize(&rc, SW_SHOW);
  m_player.AdjustedWnd();
}

void CDlgVideo::resizeEvent(QResizeEvent*) {
  // An empty widget is skipped because the margins would turn its rectangle inside out: a width of
  // 0 gives a right edge of -2.
  if (width() > 0 && height() > 0) RepositionCtrlBar();
}

void CDlgVideo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
}

void CDlgVideo::ClickView(int pane) {
  GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::ClickView Enters nWndIndex=%d, m_nActiveIndex=%d", pane, m_nActiveIndex);
  // A click on the pane that is already active ends here, so its sound is not started anew.
  if (pane == m_nActiveIndex || !IsValidWndIndex(pane)) return;
  m_wndVideo[m_nActiveIndex]->SetSelected(0);
  m_wndVideo[pane]->SetSelected(1);
  m_nActiveIndex = pane;
  // Sound follows the selection, but only while something plays and sound is switched on.
  if (m_player.IsPlaying() && m_bSoundOn) m_player.PlaySound(m_wndVideo[pane]->m_nChannel);
}

void CDlgVideo::DblClkView(int pane) {
  if (!IsValidWndIndex(pane)) return;
  GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::DblClkView: nWndIndex=%d, m_nActiveIndex=%d", pane, m_nActiveIndex);
  m_arrange.ToggleZoom(m_wndVideo[pane]);
  // Unlike ClickView, this also runs for the pane that is already active. Deselecting first and
  // selecting second leaves it selected in that case; the other order would leave no pane marked.
  m_wndVideo[m_nActiveIndex]->SetSelected(0);
  m_wndVideo[pane]->SetSelected(1);
  m_nActiveIndex = pane;
  m_player.AdjustedWnd();
}

void CDlgVideo::RefreshVideoWnds() {
  for (CWndVideo* p : m_wndVideo) p->UpdateOverlayPos();
  m_player.AdjustedWnd();
}

void CDlgVideo::ClearVideoWnds() {
  for (CWndVideo* p : m_wndVideo) {
    p->update();
    p->Surface()->m_bHasVideo = 0;
    p->Surface()->SetLayoutLock(0);
  }
}

// Emptying the table and raising the generation happen under one lock, so a callback sees either
// the old state or the new one. Callbacks from then on find no pane, and a message posted under
// generation 4 is ignored once the number is 5.
void CDlgVideo::DetachChannels() {
  std::lock_guard<std::mutex> guard(m_lockGrid);
  m_channelPanes.clear();
  ++m_nGeneration;
}

void CDlgVideo::ResetPanes() {
  // Comes before any pane is changed, so the engine threads no longer reach a pane while its state
  // is being reset.
  DetachChannels();
  m_arrange.RemoveAllWindows();
  for (int i = 0; i < kGridPanes; ++i) {
    CWndVideo* p = m_wndVideo[i];
    // The same 352 by 288 that OnMsgInitDraw starts from, until the size of a real picture is
    // known.
    p->SetOverlayParams(352, 288);
    p->Surface()->CloseChildPopups();
    p->PostUserMessage(0, 0);
    p->m_bOpen = 0;
    p->m_nIndex = i;
    // -1 marks a pane without a channel; RebuildChannelTable leaves such panes out.
    p->m_nChannel = -1;
    p->UpdateOverlayPos();
    m_arrange.AddWindow(p, false);
  }
}

void CDlgVideo::ShowSettings() {
  if (m_pHost->ShowSettings()) ShowDriverOSD();
}

void CDlgVideo::ShowVideoInfo(int, int channel) {
  if (channel >= 0) m_pHost->ShowVideoInfo(m_player, channel);
}

bool CDlgVideo::GetFileInfo(int channel, AVFILEFileInfo_S* info) {
  return channel >= 0 && m_player.GetFileInfoEx(channel, info) != 0;
}

void CDlgVideo::ToggleFullScreen() {
  if (m_pHost->IsFullScreen()) m_pHost->ExitFullScreen();
  else m_pHost->EnterFullScreen();
}

// Turns the panes' channel numbers into a table indexed by channel, so callbacks need not search
// the widgets. If panes 2 and 5 hold channels 0 and 1, entry 0 points to pane 2 and entry 1 to
// pane 5. The table is built without the lock and moved in under it, which keeps the callbacks'
// wait short.
void CDlgVideo::RebuildChannelTable(bool newGroup) {
  std::vector<ChannelPane> table;
  for (int i = 0; i < kGridPanes; ++i) {
    CWndVideo* p = m_wndVideo[i];
    if (p->m_nChannel < 0) continue;
    if (static_cast<int>(table.size()) <= p->m_nChannel) table.resize(p->m_nChannel + 1);
    table[p->m_nChannel] = {i, lunoq::ui::HandleOf(p)};
  }
  std::lock_guard<std::mutex> guard(m_lockGrid);
  m_channelPanes = std::move(table);
  // Only a new group raises the generation. When a single pane is closed the number stays, so
  // messages already posted for the remaining channels still count.
  if (newGroup) ++m_nGeneration;
}

// ---- Group playback --------------------------------------------------------------------

int CDlgVideo::IsValidGroupIndex(int index) const {
  return m_pGroupList && index >= 0 && index < static_cast<int>(m_pGroupList->size()) ? 1 : 0;
}

// The reference points into the list or at m_ownGroup, and opening a group rewrites the latter.
// Callers that go on to open something take a copy first, as PlayPrevGroup does.
const AVFILEGroupItem_S& CDlgVideo::GetCurrentGroup() const {
  return IsValidGroupIndex(m_nGroupIndex) ? (*m_pGroupList)[m_nGroupIndex].item : *m_ownGroup;
}

bool CDlgVideo::IsDayMode() { return m_pHost->IsDatPlugin() && Settings().IsAutoPlayNextDatFile(); }

int CDlgVideo::PlayGroupByIndex(int group, int play) {
  CLoadingScope loading(*m_pHost);
  GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::PlayGroupByIndex enter nGroupIndex=%d, bPlay=%d", group, play);
  int result = 0;
  if (IsValidGroupIndex(group)) {
    m_nGroupIndex = group;
    if (IsDayMode()) {
      // In day mode the list entry only supplies a start time; PlayByTime finds what to open, and
      // the play argument has no effect.
      result = PlayByTime((*m_pGroupList)[group].item.stStart, -1);
    } else {
      const AVFILEGroupItem_S record = (*m_pGroupList)[group].item;
      result = OpenGroup(record, play);
      m_pCtrlBar->UpdateSpeedLabel(m_player.GetPlayRate());
      // Only an opened group's duration is known; a failed open leaves the record as it was.
      if (result) {
        (*m_pGroupList)[group].item.nDuration = m_fileInfo.nDuration;
        m_pHost->SetGroupDuration(group, m_fileInfo.nDuration);
      }
      m_pHost->SelectPickerItem(m_nGroupIndex);
      m_pHost->WriteOperationLog(14, std::string(lunoq::FieldText(record.szFiles[0])));
    }
  }
  GetLogFile()->WriteLog(kLogInfo, "CDlgVideo::PlayGroupByIndex leave");
  return result;
}

// Clears the picker's selection, so a caller that plays part of a listed group has to select the
// entry again afterwards, as PlayGroupFile does.
int CDlgVideo::PlayGroup(const AVFILEGroupItem_S& group, int play) {
  m_pHost->SelectPickerItem(-1);
  return m_pHost->IsDatPlugin() ? OpenGroupDat(group, play) : OpenGroup(group, play);
}

int CDlgVideo::MapFilesToWnds(const AVFILEGroupItem_S& group, std::vector<int>* panes) {
  *panes = MapFilesToPanes(group, Settings().IsArrangePlayWndByChannel());
  // This is the highest pane index, not a count: panes 2 and 5 give 5, and OpenGroupImpl then asks
  // for six windows so that pane 5 is visible.
  return panes->empty() ? 0 : *std::max_element(panes->begin(), panes->end());
}

// Meant for channels from 0 up. Idle panes carry -1, so asking for -1 would return the first idle
// pane instead of reporting that nothing was found.
int CDlgVideo::GetWndIndexByChannel(int channel) {
  for (int i = 0; i < kGridPanes; ++i)
    if (m_wndVideo[i]->m_nChannel == channel) return i;
  return -1;
}

int CDlgVideo::OpenGroupImpl(const AVFILEGroupItem_S& groupIn, int play, bool dat) {
  // An empty group is refused before StopPlay, so whatever is playing goes on undisturbed.
  if (groupIn.nCount < 1) return 0;
  // The record may live in the group vector or be m_ownGroup itself: work on a copy.
  auto group = std::make_unique<AVFILEGroupItem_S>(groupIn);
  const bool dayMode = dat && Settings().IsAutoPlayNextDatFile();
  std::string day;
  if (dat) {
    day = MakeDayString(group->stStart);
    // The day the clock, the progress bar and the day's convert refer to.
    if (dayMode) m_strDay = day;
    int count = 0;
    for (const auto& [channel, records] : m_pHost->GetDayRecordList(day)) count += static_cast<int>(records.size());
    m_pHost->LoadDayFiles(day, count);
  }
  CLoadingScope loading(*m_pHost);
  // Has to come before the panes are assigned, because it resets their channels and empties the
  // channel table. It also sets m_nPlayRate to 0 if something was playing.
  StopPlay();
  m_pCtrlBar->SetEventLabel("");

  std::vector<int> panes;
  const int largest = MapFilesToWnds(*group, &panes);
  const int n = static_cast<int>(panes.size());
  std::vector<HWND> windows(n);
  for (int k = 0; k < n; ++k) windows[k] = m_wndVideo[panes[k]]->Surface()->Handle();
  SetWndCount(largest + 1);
  int channels[AVFILE_MAX_GROUP_FILES] = {};
  // The engine gets its own array, so the channel numbers shown in the tips further down are those
  // of the record.
  std::copy(group->nChannels, group->nChannels + AVFILE_MAX_GROUP_FILES, channels);
  // Zero means success. On failure the earlier playback is already stopped, while m_ownGroup still
  // holds the group opened before.
  if (m_player.OpenRecordFile(group->szFiles, channels, windows.data(), n, Settings().m_nCheckPasswordFlag, 1) != 0)
    return 0;
  if (dat) m_llCurPts = 0;
  *m_ownGroup = *group;
  std::memset(&m_statusSection, 0, sizeof m_statusSection);
  m_nSpinValue = 0;
  m_player.SetMsgInitDraw(m_hWnd, WM_INIT_DRAW);
  std::memset(&m_fileInfo, 0, sizeof m_fileInfo);
  m_player.GetFileInfo(&m_fileInfo);
  int zoneHours = 0;
  // The start is shifted only for recordings opened the dat way or named .dat, and only if the
  // zone setting yields an offset; otherwise it stays as the engine gave it. An offset of 8 hours
  // adds 28800 seconds.
  if (Settings().GetEnableTimeZone() && (dat || Extension(group->szFiles[0]) == ".dat") &&
      GetTimeZoneShiftHours(Settings().GetTimeZoneValue(), &zoneHours)) {
    // The local start as an instant, then shown in the recording's zone.
    const int64_t instant = MomentSeconds(m_fileInfo.stStart);
    m_fileInfo.stStart = lunoq::MicrosToUtc((instant + zoneHours * 3600LL) * 1000000);
  }
  std::memset(&m_terminalInfo, 0, sizeof m_terminalInfo);
  std::memset(&m_ioName, 0, sizeof m_ioName);
  m_player.GetTerminalInfo(&m_terminalInfo);
  m_player.GetIOName(&m_ioName);
  // The third text is preferred, and the first stands in when it is empty.
  const char* text1 = m_terminalInfo.szText[2][0] ? m_terminalInfo.szText[2] : m_terminalInfo.szText[0];
  m_pHost->SetEventTerminalText(std::string(lunoq::FieldText(text1, sizeof m_terminalInfo.szText[0])),
                                std::string(lunoq::FieldText(m_terminalInfo.szText[3])));
  m_pHost->SetEventDateTime(AddSecondsToSystemTime(m_fileInfo.stStart, m_player.GetPlayTime() / 1000));
  m_pHost->ShowCurrentGpsInfo(m_player);
  ShowDriverOSD();
  // Registered after the open and before Play. The channel table stays empty until
  // RebuildChannelTable, so a picture or message that comes early finds no pane and is dropped.
  m_player.SetDisplayCallBack(this, &CDlgVideo::DisplayCallBack);
  m_player.SetPlayMsgCallback(this, &CDlgVideo::PlayMsgCallBack);
  void* sideUser = nullptr;
  if (AVPLAY_BFrameCallBack side = m_pHost->GetBFrameCallBack(&sideUser)) m_player.SetBFrameCallBack(sideUser, side);
  m_player.SetEndCallBack(this, &CDlgVideo::EndCallBack);

  int length = m_player.GetTotalTime();
  if (dayMode) {
    // In day mode the bar covers the whole day's span, not just the opened files. A span of 0
    // keeps the engine's total time. Both are in milliseconds, hence the division by 1000 for the
    // time range below.
    const int span = m_pHost->GetDaySpanMs(day);
    if (span != 0) length = span;
  }
  m_pCtrlBar->SetRange(kIdProgressBar, 0, length);
  m_pCtrlBar->SetPos(kIdVolumeBar, kDefaultVolume);
  UpdateSoundButton();
  const std::wstring tip = lunoq::Utf8ToWide(CLanguage::GetInstance()->GetString(kChannelTipText));
  for (int k = 0; k < n; ++k) {
    CWndVideo* p = m_wndVideo[panes[k]];
    // The pane shows its idle picture until the channel's first picture
    // (OnMsgInitDraw hands it to the engine then).
    p->Surface()->m_bHasVideo = 1;
    p->m_bOpen = 1;
    // The pane stores the engine's channel, which is the position k in the opened list, not the
    // recording's own channel. The latter appears only in the tip, counted from 1: a recorded
    // channel 0 reads as 1.
    p->m_nChannel = k;
    p->Surface()->SetTipText(QString::fromStdWString(L"[" + tip + std::to_wstring(group->nChannels[k] + 1) + L"] " +
                                                     lunoq::Utf8ToWide(lunoq::FieldText(group->szFiles[k]))));
    m_player.SetMirrorMode(k, p->m_bMirrored);
  }
  // Has to follow the loop, since it reads the channels just stored in the panes. From here on
  // callbacks reach them, under a new generation.
  RebuildChannelTable(true);
  // Comes after the panes have their channels, because the channel to be heard is read from the
  // active pane.
  SetSoundOn(1);
  m_pHost->PrepareGroupPanels(m_fileInfo, group->szFiles[0]);
  if (dayMode) {
    int64_t begin = 0, end = 0;
    m_pHost->GetDayTimeRange(day, &begin, &end);
    // Both ends at 0 are taken to mean that the day has no known range, and the opened file's
    // first time is used.
    if (begin == 0 && end == 0) begin = m_fileInfo.llFirstTime;
    const int64_t seconds = begin / 1000000;
    // The local offset in force at that moment is taken off before the conversion: two hours ahead
    // of UTC means 7200 seconds less.
    m_pCtrlBar->SetTimeRange(Time64ToSystemTime(seconds - LocalZoneHoursAt(seconds) * 3600LL), length / 1000);
  } else {
    m_pCtrlBar->SetTimeRange(m_fileInfo.stStart, m_fileInfo.nDuration / 1000);
  }
  if (play) {
    // StopPlay has cleared m_nPlayRate by now, so a speed survives from one file to the next only
    // through m_nCarryPlayRate. It is set back to 0 at the end of this block, so the speed is
    // handed on once and a group opened later by hand does not inherit it.
    if (Settings().IsAutoPlayNextDatFile() || Settings().IsAutoPlayNextGroup()) m_nPlayRate = m_nCarryPlayRate;
    if (dat) RecordDayChannels(*group);
    m_player.Play();
    m_player.SetPlayRateEx(m_nPlayRate);
    UpdatePlayButton();
    m_playTimer->start();
    if (dat) m_pCtrlBar->UpdateSpeedLabel(m_player.GetPlayRate());
    m_nCarryPlayRate = 0;
  }
  return 1;
}

int CDlgVideo::PlayGroupFileByIndex(int group, int file) {
  if (!IsValidGroupIndex(group) || file < 0 || file >= AVFILE_MAX_GROUP_FILES) return 0;
  return PlayGroupFile(group, {(*m_pGroupList)[group].item.szFiles[file]});
}

// Builds a temporary group with only the chosen files and the source group's start, duration and
// names. The source order is kept, so for files a, b, c the paths c, a play a and then c. A path
// given twice adds its file once, and if nothing matches, the current playback is left alone.
int CDlgVideo::PlayGroupFile(int group, const std::vector<std::string>& paths) {
  if (!IsValidGroupIndex(group)) return 0;
  const AVFILEGroupItem_S& src = (*m_pGroupList)[group].item;
  auto record = std::make_unique<AVFILEGroupItem_S>();
  std::memset(record.get(), 0, sizeof *record);
  record->ioName = src.ioName;
  record->stStart = src.stStart;
  record->nDuration = src.nDuration;
  for (int i = 0; i < std::clamp(src.nCount, 0, AVFILE_MAX_GROUP_FILES); ++i)
    for (const std::string& path : paths)
      if (strcasecmp(path.c_str(), src.szFiles[i]) == 0) {
        AppendFileToGroup(record.get(), src, i);
        break;
      }
  if (record->nCount == 0) return 0;
  const int result = PlayGroup(*record, 1);
  m_pCtrlBar->UpdateSpeedLabel(m_player.GetPlayRate());
  m_pHost->SelectPickerItem(group);
  m_pHost->WriteOperationLog(14, std::string(lunoq::FieldText(record->szFiles[0])));
  return result;
}

// Paths are compared without regard to case, and the first match in list order is returned.
// Without a match group and file are not written.
int CDlgVideo::FindFileInGroups(const char* path, int* group, int* file) {
  if (!m_pGroupList || !path) return 0;
  for (size_t g = 0; g < m_pGroupList->size(); ++g) {
    const AVFILEGroupItem_S& item = (*m_pGroupList)[g].item;
    for (int f = 0; f < std::clamp(item.nCount, 0, AVFILE_MAX_GROUP_FILES); ++f)
      if (strcasecmp(item.szFiles[f], path) == 0) {
        *group = static_cast<int>(g);
        *file = f;
        return 1;
      }
  }
  return 0;
}

int CDlgVideo::PlayFileByPath(const std::string& path) {
  int g = 0, f = 0;
  return FindFileInGroups(path.c_str(), &g, &f) ? PlayGroupFile(g, {path}) : 0;
}

// Plays the whole group that holds the file, where PlayFileByPath plays that file alone.
int CDlgVideo::PlayGroupByPath(const std::string& path) {
  int g = 0, f = 0;
  return FindFileInGroups(path.c_str(), &g, &f) ? PlayGroupByIndex(g, 1) : 0;
}

void CDlgVideo::SetPause(int pause) {
  if (pause == m_player.IsPaused()) return;
  m_player.Pause(pause);
  RefreshMagnifiers();
  UpdatePlayButton();
}

void CDlgVideo::PlayPause() {
  if (m_player.m_bBackward) {
    // Leaving backward play means reopening the files, so the position is read before the stop and
    // set again once Replay has started them forward.
    const int position = m_player.GetPlayTime();
    DetachChannels();  // a stop, not the end of the files
    m_player.Stop();
    Replay();
    m_player.SetPlayTime(position);
  } else if (m_player.IsPlaying()) {
    SetPause(!m_player.IsPaused());
  } else {
    Replay();
  }
  UpdatePlayButton();
  UpdatePlayBackButton();
}

void CDlgVideo::PlayBackward() {
  if (m_player.IsPlaying()) {
    // Backward play already running is paused or resumed. Forward play is first released from a
    // pause and then reversed.
    if (m_player.m_bBackward) {
      m_player.Pause(!m_player.IsPaused());
    } else {
      if (m_player.IsPaused()) SetPause(0);
      m_player.PlayBack(1);
    }
  }
  UpdatePlayButton();
  UpdatePlayBackButton();
}

void CDlgVideo::Replay() {
  // Below 0 the last group was not opened from the list, so the copy in m_ownGroup is played again
  // and the last seek position restored. A listed group starts through its index, without that
  // seek.
  if (m_nGroupIndex < 0) {
    const AVFILEGroupItem_S group = *m_ownGroup;
    if (m_pHost->IsDatPlugin()) PlayByTime(group.stStart, -1);
    else OpenGroup(group, 1);
    SeekTo(m_nLastSeekTime);
  } else {
    PlayGroupByIndex(m_nGroupIndex, 1);
  }
}

// Both branches go through ResetPanes, so the generation moves on even if nothing was playing.
// Only the first closes the files and returns to the default layout.
void CDlgVideo::StopPlay() {
  if (m_player.IsPlaying()) {
    CloseAll();
    SetDefaultWndCount();
  } else {
    ResetPanes();
  }
}

void CDlgVideo::CloseAll() {
  CLoadingScope loading(*m_pHost);
  if (m_player.IsPaused()) SetPause(0);
  ResetPanes();  // the callbacks find no pane from here on
  m_playTimer->stop();
  m_player.Stop();  // waits for the channel threads; the grid lock is free
  m_player.CloseFile();
  UpdatePlayTime(0);
  m_pCtrlBar->UpdateSpeedLabel(0);
  // The speed is lost here. A caller that wants it for the next file has to save it in
  // m_nCarryPlayRate beforehand, as OnMsgPlayEnd does.
  m_nPlayRate = 0;
  std::memset(&m_fileInfo, 0, sizeof m_fileInfo);
  ClearVideoWnds();
  UpdatePlayButton();
  UpdatePlayBackButton();
  UpdateSoundButton();
  m_pHost->ClearPlaybackInfo();
}

void CDlgVideo::CloseWnd(int pane) {
  if (IsValidWndIndex(pane) && m_wndVideo[pane]->m_bOpen) {
    CWndVideo* p = m_wndVideo[pane];
    p->Surface()->m_bHasVideo = 0;
    p->PostUserMessage(0, 0);
    p->m_bOpen = 0;
    p->update();
    // The channel is remembered before the pane forgets it, and the table is rebuilt before
    // StopFile, so callbacks from the closing channel no longer find this pane.
    const int channel = p->m_nChannel;
    p->m_nChannel = -1;
    RebuildChannelTable(false);
    m_player.StopFile(channel);
  }
  if (m_player.m_nOpenFileCount <= 0) {
    // With the last file gone this becomes a full close. Otherwise, if panes are not tied to
    // channels, the open ones are gathered and the layout shrinks to their number; panes tied to
    // channels keep their places.
    CloseAll();
  } else if (!Settings().IsArrangePlayWndByChannel()) {
    m_arrange.ArrangeOrdered(this, [](void* self, QWidget* w) {
      (void)self;
      return static_cast<CWndVideo*>(w)->m_bOpen != 0;
    });
    SetWndCount(m_player.m_nOpenFileCount);
    RepositionCtrlBar();
  }
  RefreshMagnifiers();
}

void CDlgVideo::StepFrame() {
  if (!m_player.IsPaused()) return;
  // A step goes forward, so backward play is switched off first.
  if (m_player.m_bBackward) m_player.PlayBack(0);
  switch (Settings().GetIFrameForwardType()) {
    case 2:
      m_player.PausePlayFrames(-2, Settings().GetPlayIFrameSeconds());
      break;
    case 1:
      m_player.PausePlayFrames(0, 1);
      break;
    default:
      m_player.PausePlayFrames(-1, 1);
  }
}

void CDlgVideo::StepForward() {
  if (!m_player.IsPlaying()) return;
  // A paused picture moves by one step, running play jumps ahead by the configured number of
  // seconds.
  if (m_player.IsPaused()) {
    StepFrame();
    OnPlayTick();
  } else {
    JumpForward();
  }
}

void CDlgVideo::JumpForward() {
  m_player.SetPlayTime(m_player.GetPlayTime() + Settings().GetPlayIFrameSeconds() * 1000);
}

void CDlgVideo::JumpBackward() {
  const int target = m_player.GetPlayTime() - Settings().GetPlayIFrameSeconds() * 1000;
  // A jump that would reach the start or pass it is ignored, not shortened: with a jump of 5
  // seconds, position 8000 goes to 3000, while position 3000 stays where it is.
  if (target <= 0) return;
  UpdatePlayTime(target);
  m_player.SetPlayTime(target);
}

void CDlgVideo::PlayFaster() {
  if (!m_player.IsPlaying()) return;
  m_player.PlayFaster();
  // The engine decides which speed results, so it is read back. The stored value is also what
  // OnMsgPlayEnd carries into the next file.
  m_nPlayRate = m_player.GetPlayRate();
  m_pCtrlBar->UpdateSpeedLabel(m_nPlayRate);
}

void CDlgVideo::PlaySlower() {
  if (!m_player.IsPlaying()) return;
  m_player.PlaySlower();
  m_nPlayRate = m_player.GetPlayRate();
  m_pCtrlBar->UpdateSpeedLabel(m_nPlayRate);
}

// Gives the active pane's engine channel. If the active index is invalid, the first open pane is
// used, or pane 0 if none is open. For a listed group a channel beyond its files becomes 0: with
// four files, channel 6 gives 0. A pane without a channel gives -1.
int CDlgVideo::GetActiveChannel() {
  int pane = m_nActiveIndex;
  if (!IsValidWndIndex(pane)) {
    pane = 0;
    for (int i = 0; i < kGridPanes; ++i)
      if (m_wndVideo[i]->m_bOpen) {
        pane = i;
        break;
      }
  }
  int channel = m_wndVideo[pane]->m_nChannel;
  if (m_pGroupList && !m_pGroupList->empty() && IsValidGroupIndex(m_nGroupIndex) &&
      channel >= (*m_pGroupList)[m_nGroupIndex].item.nCount)
    channel = 0;
  return channel;
}

void CDlgVideo::SetSoundOn(int on) {
  m_bSoundOn = on;
  if (on) m_player.PlaySound(GetActiveChannel());
  else m_player.StopSound();
}

void CDlgVideo::ToggleSound() {
  if (!m_player.IsPlaying()) return;
  // Read before SetSoundOn overwrites it, since the log entry depends on the earlier state.
  const int wasOn = m_bSoundOn;
  SetSoundOn(!wasOn);
  UpdateSoundButton();
  m_pHost->WriteOperationLog(wasOn ? 30 : 29, "");
}

void CDlgVideo::OnVolumeChanged() {
  const int v = m_pCtrlBar->GetPos(kIdVolumeBar);
  // Position 0 counts as mute: the sound is switched off and the engine's volume is left as it
  // was, so moving the slider up again goes through the full path below.
  if (v <= 0) {
    SetSoundOn(0);
    UpdateSoundButton();
    return;
  }
  SetSoundOn(1);
  UpdateSoundButton();
  if (m_player.IsSoundOff()) m_player.PlaySound(GetActiveChannel());
  m_player.SetVolume(v);
  m_pHost->WriteOperationLog(31, "");
}

// Tells whether a posted message belongs to the group now open. The number is read under the lock
// because callbacks on engine threads use it too.
bool CDlgVideo::IsCurrentGeneration(intptr_t generation) {
  std::lock_guard<std::mutex> guard(m_lockGrid);
  return generation == m_nGeneration;
}

// ---- Engine callbacks -------------------------------------------------------------------

int CDlgVideo::DisplayCallBack(int channel, HDC dc, int videoWidth, int videoHeight, uint32_t, uint32_t, int, int,
                               int mirror, intptr_t user) {
  auto* grid = reinterpret_cast<CDlgVideo*>(user);
  if (!grid) return 0;
  int pane = -1;
  {
    // The lock covers only the lookup. Drawing happens after it is released, so one slow picture
    // does not hold up the other channels or a change of the table.
    std::lock_guard<std::mutex> guard(grid->m_lockGrid);
    if (channel >= 0 && channel < static_cast<int>(grid->m_channelPanes.size()))
      pane = grid->m_channelPanes[channel].pane;
  }
  if (pane < 0) return 0;
  // The panes live as long as the grid; the surface draws on the picture
  // on this channel thread and touches no window.
  grid->m_wndVideo[pane]->Surface()->DrawRegionRect(dc, videoWidth, videoHeight, mirror);
  ++grid->m_nDisplaySeen;
  return 0;
}

void CDlgVideo::PlayMsgCallBack(int channel, int message, int param, void* user) {
  auto* grid = static_cast<CDlgVideo*>(user);
  if (!grid) return;
  ChannelPane target;
  {
    // The pane entry and the generation are read under one lock, so they belong together. After
    // that nothing but posting happens, and no widget is touched on this thread.
    std::lock_guard<std::mutex> guard(grid->m_lockGrid);
    if (channel >= 0 && channel < static_cast<int>(grid->m_channelPanes.size())) target = grid->m_channelPanes[channel];
    target.generation = grid->m_nGeneration;
  }
  if (target.pane < 0 || !target.window) return;
  ::PostMessage(target.window, WM_PANE_PLAY_MSG, static_cast<uintptr_t>(message), param);
  // The end of a channel goes out twice: the pane gets it as a play message, and the grid gets it
  // so that the channel can go on with its next file.
  if (message == AVPLAY_MSG_END) ::PostMessage(grid->m_hWnd, WM_GRID_CHANNEL_END, channel, target.generation);
  if (message == AVPLAY_MSG_STEPPED && param == 0)
    ::PostMessage(grid->m_hWnd, WM_GRID_CHANNEL_STEPPED, channel, target.generation);
}

int CDlgVideo::EndCallBack(int param, void* user) {
  auto* grid = static_cast<CDlgVideo*>(user);
  if (!grid) return 0;
  intptr_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(grid->m_lockGrid);
    generation = grid->m_nGeneration;
  }
  // Keeps the number of next files opened so far. If a channel end still waiting in the queue
  // opens another one, say from 3 to 4, OnMsgPlayEnd sees the difference and knows that the day is
  // not over.
  grid->m_nNextFilesAtEnd = grid->m_nNextFiles.load();
  return ::PostMessage(grid->m_hWnd, WM_PLAY_END, static_cast<uintptr_t>(param), generation) ? 1 : 0;
}

intptr_t CDlgVideo::OnMsgInitDraw(uintptr_t channelParam, intptr_t) {
  const int channel = static_cast<int>(channelParam);
  if (channel < 0) return 0;
  const int pane = GetWndIndexByChannel(channel);
  // The channel's first picture is about to be drawn: from here on the
  // engine draws the pane, and Qt no longer paints it. Until now the pane
  // showed its idle picture, never what lay over it before it was shown.
  if (pane >= 0 && m_wndVideo[pane]->m_bOpen) m_wndVideo[pane]->Surface()->SetEngineDrawing(true);
  if (!m_player.IsPlaying() || channel >= GetCurrentGroup().nCount) return 0;
  // These values stand if the engine does not fill in a size.
  int w = 352, h = 288;
  m_player.GetVideoSize(channel, &w, &h);
  if (pane >= 0) m_wndVideo[pane]->SetOverlayParams(w, h);
  m_player.AdjustedWnd();
  return 0;
}

// In day mode a channel whose file has ended goes on by itself with its next recording, in the
// same pane and under the same engine channel. If there is none, or it cannot be opened, the pane
// is marked closed while the other channels play on.
intptr_t CDlgVideo::OnMsgChannelEnd(uintptr_t channelParam, intptr_t generation) {
  const int channel = static_cast<int>(channelParam);
  if (!IsCurrentGeneration(generation) || !m_player.IsOpen() || !IsDayMode()) return 0;
  const int pane = GetWndIndexByChannel(channel);
  if (pane < 0) return 0;
  AVFILEFileInfo_S info{};
  m_player.GetFileInfoEx(channel, &info);
  CWndVideo* p = m_wndVideo[pane];
  if (OnPlayChannelNextRecordFile(info, channel, pane) != 0) {
    p->m_bOpen = 0;
    p->Surface()->CloseChildPopups();
    p->PostUserMessage(0, 0);
  } else {
    p->Surface()->SetEngineDrawing(true);
    p->m_bOpen = 1;
  }
  return 0;
}

intptr_t CDlgVideo::OnMsgChannelStepped(uintptr_t channelParam, intptr_t generation) {
  if (!IsCurrentGeneration(generation)) return 0;
  const int pane = GetWndIndexByChannel(static_cast<int>(channelParam));
  if (pane >= 0) UpdateMagnifierPicture(pane, m_player.IsPaused());
  return 0;
}

// Returns 0 only if the next file was really opened; a missing record gives 1 and a failed open
// gives the engine's code.
int CDlgVideo::OnPlayChannelNextRecordFile(const AVFILEFileInfo_S& info, int channel, int pane) {
  ST_DayRecord next{};
  if (!m_pHost->GetNextDayRecord(info, &next)) return 1;
  auto line = [&](const char* prefix) {
    const lunoq::SystemTime& a = info.stStart;
    const lunoq::SystemTime& b = next.info.stStart;
    GetLogFile()->WriteLog(kLogInfo,
                           "%s CDlgVideo::OnPlayChannelNextRecordFile, nFileIndex:%d, nWndIndex:%d, chn:%d"
                           "              %04d-%02d-%02d %02d:%02d:%02d, TotalMs:%d, nextFile:%s, "
                           "%04d-%02d-%02d %02d:%02d:%02d, nextTotalMs:%d",
                           prefix, channel, pane, info.nChannel, a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute,
                           a.wSecond, info.nDuration, next.szPath, b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute,
                           b.wSecond, next.info.nDuration);
  };
  line("00000");
  const int result =
      m_player.OpenNextFile(next.szPath, next.info.nChannel, m_wndVideo[pane]->Surface()->Handle(), channel);
  line("11111");
  // Only a successful open counts. The start is stored before the counter is raised, since
  // OnMsgPlayEnd uses it once the counter differs from its kept value. If several channels go on,
  // the start of the last one remains.
  if (result == 0) {
    m_stNextFilesStart = next.info.stStart;
    ++m_nNextFiles;
  }
  return result;
}

intptr_t CDlgVideo::OnMsgPlayEnd(uintptr_t, intptr_t generation) {
  // No lock here: stopping waits for the channel threads, which read the
  // grid's channel table under the grid lock. An end posted by a group
  // closed since is dropped.
  if (!IsCurrentGeneration(generation) || !m_player.IsOpen()) return 0;
  if (m_nNextFiles.load() != m_nNextFilesAtEnd.load()) {
    // The channels' ends were handled after the engine had seen them all
    // ended and stopped: they went on with their next files of the day, so
    // the day plays on from the time those files begin.
    const lunoq::SystemTime start = m_stNextFilesStart;
    GetLogFile()->WriteLog(kLogInfo,
                           "CDlgVideo::OnMsgPlayEnd: the channels went on with their next files, the day plays on "
                           "at %04d-%02d-%02d %02d:%02d:%02d",
                           start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond);
    // Saved before StopPlay, which clears m_nPlayRate. If nothing can be opened the saved speed is
    // dropped again, so it does not turn up in a later, unrelated playback.
    m_nCarryPlayRate = m_nPlayRate;
    StopPlay();
    UpdatePlayTime(0);
    if (PlayByTime(start, -1) == 0) m_nCarryPlayRate = 0;
    return 0;
  }
  if (m_player.m_bBackward) {
    // Backward play goes on with the group before this one. At the first group, or with no listed
    // group current, the index falls below 0 and playback just stops.
    const int g = m_nGroupIndex - 1;
    if (g < 0) {
      StopPlay();
      UpdatePlayTime(0);
    } else {
      m_nGroupIndex = g;
      PlayGroupByIndex(g, 1);
    }
    return 0;
  }
  // A copy, because opening the next file sets m_strDay anew while PlayNextDayFile still holds a
  // reference to the text passed in.
  const std::string day = m_strDay;
  const bool nextDat = Settings().IsAutoPlayNextDatFile();
  const bool nextGroup = Settings().IsAutoPlayNextGroup();
  if (nextDat || nextGroup) m_nCarryPlayRate = m_nPlayRate;
  StopPlay();
  UpdatePlayTime(0);
  bool continued = true;
  // The next day file takes precedence if both settings are on. Without the dat plugin that
  // setting does not apply, and only the group setting can continue playback.
  if (nextDat && m_pHost->IsDatPlugin()) continued = PlayNextDayFile(day);
  else if (nextGroup) continued = PlayNextGroup();
  if (!continued) m_nCarryPlayRate = 0;
  return 0;
}

bool CDlgVideo::PlayNextGroup() {
  // Checked before the index moves, so after the last group m_nGroupIndex still points at a valid
  // entry.
  if (!IsValidGroupIndex(m_nGroupIndex + 1)) return false;
  m_nGroupIndex += 1;
  return PlayGroupByIndex(m_nGroupIndex, 1) != 0;
}

bool CDlgVideo::PlayPrevGroup() {
  if (!m_pGroupList || m_nGroupIndex - 1 < 0) return false;
  m_nGroupIndex -= 1;
  const AVFILEGroupItem_S group = GetCurrentGroup();
  // Opened without starting: the 0 skips the play block in OpenGroupImpl, so the timer is not
  // started either.
  OpenGroup(group, 0);
  return true;
}

bool CDlgVideo::PlayNextDayFile(const std::string& day) {
  DayChannelMap next = m_pHost->GetNextChannelDayRecordList(day);
  // With nothing left after this day, the host is told to move to the next one and asked again. A
  // second empty answer ends the playback chain.
  if (next.empty()) {
    m_pHost->SelectNextDay(day);
    next = m_pHost->GetNextChannelDayRecordList(day);
    if (next.empty()) return false;
  }
  const ST_DayRecord* first = nullptr;
  // Compares the time of day only, in seconds, without the date: 01:02:03 becomes 3723.
  auto clock = [](const lunoq::SystemTime& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; };
  for (const auto& [channel, records] : next) {
    if (records.empty()) continue;
    // Only the first record of each channel is looked at, and the earliest of them sets the common
    // start. On a tie the channel that comes first in the map is kept.
    if (!first || clock(records.front().info.stStart) < clock(first->info.stStart)) first = &records.front();
  }
  if (!first) return false;
  const lunoq::SystemTime start = first->info.stStart;
  GetLogFile()->WriteLog(kLogInfo, " CDlgVideo::PlayNextDayFile  %04d-%02d-%02d %02d:%02d:%02d, file:%s", start.wYear,
                         start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond, first->szPath);
  PlayByTime(start, -1);
  return true;
}
