// CDlgVideo: the video grid of the playback page. It holds 25 panes (ids
// 1101 to 1125), lays out as many as the chosen layout shows, and owns the
// one CAVPlayer through which the open group plays: group opens, the
// control bar's commands and seeking, the engine's callbacks and what
// follows the end of play, playing by time and the .dat day mode,
// snapshots and the report sheet, on-screen texts, mirror and zoom.
//
// Threads: everything runs on the UI thread except the engine callbacks.
// Those only read the channel-to-pane table under m_lockGrid and post (to a
// pane or the grid); every engine call, and so every wait for the engine's
// threads, happens on the UI thread with the grid lock free. The seek loops
// are a 40 ms timer on the UI thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LunoqPlayer/services/GroupInfo.h"
#include "LunoqPlayer/playback/AVPlayer.h"
#include "LunoqPlayer/playback/VideoGridHost.h"
#include "LunoqPlayer/skin/ArrangeWindow.h"
#include "LunoqPlayer/windows/WndVideo.h"

class QTimer;

// Grid messages of its own, posted by the engine callbacks to the grid.
// wParam: the engine channel.
inline constexpr uint32_t WM_GRID_CHANNEL_END = 0x0400 + 0x1055;      // a .dat channel reached its file's end
inline constexpr uint32_t WM_GRID_CHANNEL_STEPPED = 0x0400 + 0x1056;  // a frame step showed a picture

inline constexpr int kGridPanes = 25;
inline constexpr int kGridFirstPaneId = 1101;
inline constexpr int kPlayTimerId = 20;
inline constexpr int kPlayTimerMs = 500;
inline constexpr int kSeekLoopMs = 40;
inline constexpr int kCtrlBarBand = 71;  // the control bar's band at the bottom, with its margin
inline constexpr int kGpsOsdLine = 3;    // a line the displayers keep (0 to 5)

// ---- Rules of the grid as plain functions (headless) -----------------------------

// Layout type and window count of each layout command.
struct ST_LayoutCommand {
  int command;
  int layout;
  int windows;
  int logCode;  // 0: none
};
const std::vector<ST_LayoutCommand>& LayoutCommands();

// The panes the files of a group go to, one per file opened, in file order.
std::vector<int> MapFilesToPanes(const AVFILEGroupItem_S& group, bool arrangeByChannel);
// "%04d-%02d-%02d %02d-%02d-%02d_%d" of the local time and the channel + 1.
std::string MakeSnapshotName(const lunoq::SystemTime& now, int channel);
// 0 BMP, 1 JPEG, -1 a name the snapshot refuses (case-sensitive ".bmp" / ".jpg").
int SnapshotTypeOfPath(const std::string& path);
// "N"/"S" and "E"/"W" from the coordinates' signs.
void GetHemisphereLetters(double longitude, double latitude, std::string* northSouth, std::string* eastWest);
// The IO OSD text: names of the set AlarmIn bits, joined with ", ".
std::string BuildIOOSDText(const ST_BFrameStatus& status, const AVFILEIOName_S& names);
// The status OSD text from language texts.
std::string BuildStatusOSDText(const ST_BFrameStatus& status);
// The driver OSD text from the terminal texts.
std::string BuildDriverOSDText(const AVFILETerminalInfo_S& terminal);
// The next zoom step of a view size (in: +1/4, out: -1/4).
int ZoomStep(int size, bool zoomIn);
// The local zone's offset east of UTC in whole hours at that instant
// (daylight saving included), from the C library.
int LocalZoneHoursAt(int64_t utcSeconds);
// The moment's fields read as local time (the C library decides daylight saving).
int64_t MomentSeconds(const lunoq::SystemTime& moment);
std::string MakeDayString(const lunoq::SystemTime& moment);

// The panes are the custom windows' CWndVideo; they call back through IVideoGrid.
class CDlgVideo : public QWidget, public IVideoGrid {
 public:
  // host: the windows around the grid (required); ctrlBar null: plain values.
  CDlgVideo(QWidget* parent, CVideoGridHost* host, IVideoCtrlBar* ctrlBar = nullptr);
  ~CDlgVideo() override;

  HWND Handle() const { return m_hWnd; }
  CAVPlayer& Player() { return m_player; }
  CWndVideo* GetVideoWnd(int pane) const;
  static int IsValidWndIndex(int pane) { return pane >= 0 && pane < kGridPanes ? 1 : 0; }
  int GetActiveIndex() const { return m_nActiveIndex; }
  CArrangeWindow& Arrange() { return m_arrange; }

  // ---- Grid, layouts, selection ----
  void SetGroupList(std::vector<ST_GroupInfo>* groups);
  void SetLayout(int layout);
  void SetLayout1() { SetLayout(10); }
  void SetLayout2() { SetLayout(81); }
  void SetLayout4() { SetLayout(20); }
  void SetLayout4Alt() { SetLayout(21); }
  void SetLayout9() { SetLayout(30); }
  void SetLayout12() { SetLayout(36); }
  void SetLayout16() { SetLayout(40); }
  void SetLayout25() { SetLayout(50); }
  void SetWndCount(int count);
  void SetDefaultWndCount();
  RECT GetVideoRect() const;
  void ClickView(int pane) override;
  void DblClkView(int pane) override;
  void RefreshVideoWnds();
  void ClearVideoWnds();
  void ResetPanes();
  void SetCtrlBarFloating(int on) {
    m_bCtrlBarFloating = on;
    RepositionCtrlBar();
  }
  int IsCtrlBarFloating() const { return m_bCtrlBarFloating; }
  void ToggleFullScreen() override;
  void RepositionCtrlBar();

  // ---- Group playback ----
  int PlayGroupByIndex(int group, int play);
  int PlayGroup(const AVFILEGroupItem_S& group, int play);
  int OpenGroup(const AVFILEGroupItem_S& group, int play) { return OpenGroupImpl(group, play, false); }
  int OpenGroupDat(const AVFILEGroupItem_S& group, int play) { return OpenGroupImpl(group, play, true); }
  int MapFilesToWnds(const AVFILEGroupItem_S& group, std::vector<int>* panes);
  int GetWndIndexByChannel(int channel);
  int PlayGroupFileByIndex(int group, int file);
  int PlayGroupFile(int group, const std::vector<std::string>& paths);
  int FindFileInGroups(const char* path, int* group, int* file);
  // A recording's path, UTF-8.
  int PlayFileByPath(const std::string& path);
  int PlayGroupByPath(const std::string& path);
  void PlayPause();
  void PlayBackward();
  void SetPause(int pause);
  void Replay();
  void StopPlay();
  void CloseAll();
  void CloseWnd(int pane) override;
  void StepFrame();
  void StepForward();
  void JumpForward();
  void JumpBackward();
  void PlayFaster();
  void PlaySlower();
  void SetSoundOn(int on);
  int IsSoundOn() const { return m_bSoundOn; }
  void ToggleSound();
  void OnVolumeChanged();
  int GetActiveChannel();
  bool IsPlaying() override { return m_player.IsPlaying() != 0; }
  int GetPlayTime() { return m_player.GetPlayTime(); }
  int GetPlayRate() const { return m_player.GetPlayRate(); }
  void SetPluginName(const char name[48]) { m_player.SetPluginName(name); }
  const AVFILEGroupItem_S& GetCurrentGroup() const;
  int GetCurrentGroupIndex() const { return m_nGroupIndex; }
  int IsValidGroupIndex(int index) const;

  // ---- Commands, sliders, seeking ----
  intptr_t OnMsgCtrlBarCommand(uintptr_t id, intptr_t);
  intptr_t OnMsgSliderClick(uintptr_t bar, intptr_t);
  intptr_t OnMsgSliderChanged(uintptr_t bar, intptr_t);
  void OnTimer(int id);
  void OnPlayTick();
  void SeekTo(int ms);
  void SeekToTime(int ms, int64_t utcSeconds);
  void UpdatePlayTime(int ms);
  void UpdatePlayButton();
  void UpdatePlayBackButton();
  void UpdateSoundButton();
  void OnNextGroup();
  void OnPrevGroup();
  bool IsSeekLoopRunning() const { return m_nSeekDirection != 0; }
  void StopSeekLoop();

  // ---- Engine callbacks and end of play ----
  static int DisplayCallBack(int channel, HDC dc, int videoWidth, int videoHeight, uint32_t a, uint32_t b,
                             int clientWidth, int clientHeight, int mirror, intptr_t user);
  static void PlayMsgCallBack(int channel, int message, int param, void* user);
  static int EndCallBack(int param, void* user);
  intptr_t OnMsgInitDraw(uintptr_t channel, intptr_t);
  intptr_t OnMsgPlayEnd(uintptr_t param, intptr_t);
  intptr_t OnMsgChannelEnd(uintptr_t channel, intptr_t);
  intptr_t OnMsgChannelStepped(uintptr_t channel, intptr_t);
  int OnPlayChannelNextRecordFile(const AVFILEFileInfo_S& info, int channel, int pane);
  bool PlayNextGroup();
  bool PlayPrevGroup();
  bool PlayNextDayFile(const std::string& day);
  long DisplayCallbacksSeen() const { return m_nDisplaySeen.load(); }

  // ---- Time and day playback ----
  int PlayByTime(const lunoq::SystemTime& moment, int channel);
  int PlayFileByTime(const lunoq::SystemTime& moment, int channel);
  int PlayFileByTimeToDat(const lunoq::SystemTime& moment, int channel);
  bool FindGroupsAtTime(const lunoq::SystemTime& moment, int channel, int tolerance, std::vector<int>* exact,
                        std::vector<int>* nearBy);
  bool FindGroupsAtTimeTolerant(const lunoq::SystemTime& moment, int channel, int tolerance, std::vector<int>* out);
  bool FindGroupsAtTimeDefault(const lunoq::SystemTime& moment, int channel, std::vector<int>* out);
  int GetGroupListByErrorTime(const lunoq::SystemTime& moment, int channel, AVFILEGroupItem_S* out);
  int GetGroupFileByTime(const lunoq::SystemTime& moment, int channel, AVFILEGroupItem_S* out);
  // In .dat day mode, the day's files that cover the play clock, all
  // channels in channel order, as the group the convert dialog takes;
  // false when none covers it.
  bool BuildDayGroupForConvert(ST_GroupInfo* out);
  // The control bar's convert: in .dat day mode once the clock ran, the
  // day's files at the clock; otherwise the current group.
  void ShowConvert();
  static void AppendFileToGroup(AVFILEGroupItem_S* dst, const AVFILEGroupItem_S& src, int file);
  static void SortGroupByChannel(AVFILEGroupItem_S* group);
  void RecordDayChannels(const AVFILEGroupItem_S& group);
  bool IsDayChannelsOpen();
  void CheckChannelsAtTime(int positionMs);
  void OpenFileInFreeWnd(const ST_DayRecord& record);
  intptr_t OnMsgPlayChannelRecord(uintptr_t kind, intptr_t param);
  const std::string& GetDayString() const { return m_strDay; }
  bool IsTimeInOpenFiles(int64_t clockSeconds, int64_t targetSeconds);
  void OnSliderClickDat(int pos);

  // ---- Snapshots and report ----
  void CaptureSnapshot();
  void UpdateMagnifierPicture(int pane, int on);
  void RefreshMagnifiers();
  bool CaptureToTempFile(int channel, std::string* out);
  // The engine's picture of an open pane (empty when none): what the mosaic
  // editors over the pane take as their background.
  QImage PanePicture(int pane);
  void CaptureLayoutCells(std::vector<std::string>* out);
  void ShowReport();

  // ---- Colour parameters and mosaic ----
  void ShowVideoParam();
  intptr_t OnMsgVideoParam(uintptr_t dialog, intptr_t);
  void ShowMosaic();
  // The channels the colour dialog's values were last applied to.
  const int* AppliedVideoParamFlags() const { return m_videoParamFlags; }

  // ---- Side data, OSD, mirror, zoom ----
  void SetGpsInfo(const ST_BFrameGps& gps) { m_gpsSection = gps; }
  void SetHoverSpinHz(int spin) { m_nSpinValue = spin; }
  void SetStatusInfo(const ST_BFrameStatus& status);
  void SetGpsPosition(const std::string& longitude, const std::string& latitude);
  void SetSpeed(int v) { m_nSpeed = v; }
  void SetSpeedUnit(int v) { m_nSpeedUnit = v; }
  void SetDirection(int v) { m_nDirection = v; }
  void ShowIOOSD(const ST_BFrameStatus& status);
  void ShowStatusOSD(const ST_BFrameStatus& status);
  void ShowDriverOSD();
  void ShowGpsOSD(const ST_BFrameGps* gps);
  void ToggleMirror(int pane);
  void ToggleMirrorAll();
  bool IsAllMirrored() override;
  bool IsWndMirrored(int pane) override;
  // x, y: the cursor in screen coordinates.
  void ZoomWnd(int pane, int keys, int delta, int x, int y) override;
  void PanWnd(int pane, int dx, int dy) override;

  // ---- What the panes ask of the grid (their menu, their end-of-file notice) ----
  bool IsFullScreen() override { return m_pHost->IsFullScreen(); }
  void ArrangeWnd(int layoutType) override { SetLayout(layoutType); }
  void ShowSettings() override;
  void RefreshAllPanes() override { RefreshVideoWnds(); }
  void FlipMirror(int pane) override { ToggleMirror(pane); }
  void SetAllMirrored(bool mirrored) override;
  void ShowVideoInfo(int pane, int channel) override;
  bool GetFileInfo(int channel, AVFILEFileInfo_S* info) override;
  void AdjustedWnd() override { m_player.AdjustedWnd(); }
  bool IsDatPlugin() override { return m_pHost->IsDatPlugin(); }

  IVideoCtrlBar& CtrlBar() { return *m_pCtrlBar; }
  CVideoGridHost& Host() { return *m_pHost; }
  const AVFILEFileInfo_S& FileInfo() const { return m_fileInfo; }
  const AVFILETerminalInfo_S& TerminalInfo() const { return m_terminalInfo; }
  const ST_BFrameStatus& StatusSection() const { return m_statusSection; }
  int m_nLastSeekTime = 0;  // read by Replay and the tests

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int OpenGroupImpl(const AVFILEGroupItem_S& group, int play, bool dat);
  void RebuildChannelTable(bool newGroup);
  // Before the grid stops the player: the channels' last messages (the
  // engine reports a stopped channel as ended) reach no pane, and the
  // messages already posted for the group are dropped.
  void DetachChannels();
  // A seek while paused: the panes' stills are taken away.
  void TakeStillsAway();
  void StartSeekLoop(int direction);
  void JumpToTypedTime();
  void OnSeekLoopTick();
  RECT PaneCellScreenRect(int pane) const;
  bool IsDayMode();
  bool IsCurrentGeneration(intptr_t generation);
  std::string GetCurrentFirstFile() const;
  void Log(int code, bool withFile);
  int ShiftedStartSeconds(const AVFILEFileInfo_S& info, const char* path);

  HWND m_hWnd = nullptr;
  CCtrlBarValues m_defaultCtrlBar;
  CVideoGridHost* m_pHost;
  IVideoCtrlBar* m_pCtrlBar;
  std::array<CWndVideo*, kGridPanes> m_wndVideo{};
  CArrangeWindow m_arrange;
  int m_nActiveIndex = 0;
  int m_bCtrlBarFloating = 0;
  int m_bSoundOn = 1;
  CAVPlayer m_player;
  AVFILETerminalInfo_S m_terminalInfo{};
  AVFILEFileInfo_S m_fileInfo{};
  AVFILEIOName_S m_ioName{};
  std::vector<ST_GroupInfo>* m_pGroupList = nullptr;
  int m_nGroupIndex = -1;
  std::string m_strLongitude, m_strLatitude;
  int m_nSpeed = 0, m_nSpeedUnit = 0, m_nDirection = 0;
  int m_nPlayRate = 0;
  int m_nCarryPlayRate = 0;
  ST_BFrameGps m_gpsSection{};
  ST_BFrameStatus m_statusSection{};
  int m_nSpinValue = 0;
  std::unique_ptr<AVFILEGroupItem_S> m_ownGroup;
  std::map<std::string, std::vector<int>> m_dayChannels;
  int64_t m_llCurPts = 0;
  std::string m_strDay;
  QTimer* m_playTimer = nullptr;
  QTimer* m_seekTimer = nullptr;
  int m_nSeekDirection = 0;  // +1 forward, -1 backward, 0 idle
  int m_nSeekBase = 0;
  int m_nSeekRound = 0;
  std::atomic<long> m_nDisplaySeen{0};

  // Guards the channel table the engine callbacks read; never held across
  // an engine call.
  std::mutex m_lockGrid;
  struct ChannelPane {
    int pane = -1;
    HWND window = nullptr;
    intptr_t generation = 0;
  };
  intptr_t m_nGeneration = 0;               // counts the opened groups; posted with the callbacks' messages
  // Day mode: the channels given their next file so far, and that count
  // when the engine last reported the end of all channels. When channels
  // went on after the engine saw them all ended (their ends were queued
  // behind its end), the day plays on from their next files' begin.
  std::atomic<long> m_nNextFiles{0};
  std::atomic<long> m_nNextFilesAtEnd{0};
  lunoq::SystemTime m_stNextFilesStart{};   // the begin of the next file opened last (UI thread)
  std::vector<ChannelPane> m_channelPanes;  // by engine channel
  bool m_bGridReady = false;
  // The channels the colour dialog last applied its values to.
  int m_videoParamFlags[16] = {};
};
