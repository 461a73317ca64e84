// The main window: the top bar over three pages (file, video, log), the map
// of the video page, the side-data queue drained on its timer, the page
// switch, full screen and the close questions. CRavelleApp runs it modally.
//
// The pages are given to it as widgets (CRavelleDlg::Pages); a page the
// program does not have yet is an empty page of the window's background.
// What the main window asks of the video grid goes through IVideoGridLink,
// which the video page gives.
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "LunoqPlayer/services/GMap.h"
#include "LunoqPlayer/services/SideDataQueue.h"
#include "platform/WindowHandle.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "recplug_common/AVFileDefine.h"

class CCxImg;
namespace lunoq::ui {
class CWindowTimers;
}

// What the main window asks of the video grid; the program's pages give
// the real grid.
class IVideoGridLink {
 public:
  virtual ~IVideoGridLink() = default;
  virtual HWND Window() = 0;  // WM_CTRLBAR_COMMAND goes here
  virtual bool IsPlaying() = 0;
  virtual bool IsConverting() = 0;
  virtual void JumpBackward() = 0;
  virtual void PlayBackward() = 0;
  virtual void StopPlay() = 0;
  virtual void StepForward() = 0;
  virtual void PlayPause() = 0;
  virtual void PlayGroupByIndex(int group, int flag) = 0;
  virtual void PlayGroupFile(int group, int file) = 0;
  virtual void PlayRecord(const AVFILEGroupItem_S& record) = 0;
};

class CRavelleDlg;

// The main window's pages; a missing one is an empty page.
struct CRavelleDlgPages {
  QWidget* file = nullptr;
  QWidget* video = nullptr;
  QWidget* log = nullptr;
  QWidget* mapParent = nullptr;  // the video page's map window
  // The video page's grid (not owned); none: nothing plays.
  IVideoGridLink* grid = nullptr;
};

// The pages the main window holds, the source search behind them and the
// dialogs of its top bar; the program gives its real ones (CMainPages),
// tests fakes.
class IMainPages {
 public:
  virtual ~IMainPages() = default;
  virtual CRavelleDlgPages Create(CRavelleDlg* main) = 0;
  // The command line's files (';'-separated) or folder.
  virtual void OpenStartupSource(const std::string& files, const std::string& folder) = 0;
  // One folder, UTF-8.
  virtual void OpenFolder(const std::string& folder) = 0;
  // Cancels a running search and stops playback (the window is closing).
  virtual void Destroy() = 0;
  // The top bar's dialogs: settings, About, the current user's password.
  virtual void ShowSettings() = 0;
  virtual void ShowAbout() = 0;
  virtual void ChangePassword() = 0;
  // Saved settings take effect: the video page lays out its panels again.
  virtual void OnSettingsSaved() = 0;
};

class CRavelleDlg : public QDialog, private CDlgTop::IActions {
 public:
  static constexpr int kPageFile = 0;
  static constexpr int kPageVideo = 1;
  static constexpr int kPageLog = 2;
  static constexpr int kTopBarHeight = 50;
  static constexpr int kCornerRadius = 6;
  static constexpr int kNameCount = 12;
  // Timers and their periods.
  static constexpr uintptr_t kTimerMapLoaded = 1, kTimerMapRetry = 2, kTimerStartupSource = 3, kTimerSideData = 5,
                             kTimerDurations = 6;
  // The map's page is looked at every 100 ms until it has loaded: the
  // command line's folder waits for it, and a second's poll made the user
  // wait up to a second more for the list.
  static constexpr unsigned kMapPollMs = 100, kMapRetryMs = 60000, kDrainPeriodMs = 100;
  static constexpr uint32_t kDrainBudgetMs = 25;

  using Pages = CRavelleDlgPages;

  // The window builds its pages through these when it is first shown
  // (required: std::invalid_argument without them).
  explicit CRavelleDlg(std::unique_ptr<IMainPages> pages, QWidget* parent = nullptr);
  IMainPages* MainPages() const { return m_pMainPages.get(); }
  ~CRavelleDlg() override;

  int DoModal() { return exec(); }
  HWND Handle();

  bool OnInitDialog();
  void Relayout();
  void SwitchPage(int buttonId);
  int CurrentPage() const { return m_nPage; }
  QWidget* Page(int index) const;

  bool IsFullScreen() const { return m_bFullScreen != 0; }
  void EnterFullScreen();
  void ExitFullScreen();
  void OnEsc();
  void StopPlaying();
  bool IsPlaying() const { return m_pGrid->IsPlaying(); }
  CCxImg* GetBackgroundImage() const { return m_pBackground.get(); }
  char* GetPluginName() { return m_szPluginName; }
  void MoveMapWindow();
  void RefreshMap();
  // The settings dialog saved: what it changed shows at once.
  void OnSettingsSaved();
  CGMap& Map() { return m_map; }
  IVideoGridLink& Grid() { return *m_pGrid; }
  // Posts a control-bar command to the grid.
  bool PostGridCommand(int id);
  CBFrameQueue& SideDataQueue() { return m_sideData; }
  CSideDataDispatcher& SideData() { return *m_pDispatcher; }
  // The grid's calls when playback starts and when it is closed: the map
  // track (with the track switch on); the map's vehicle and track, the
  // queued side data, the sensor curves and the panes.
  void CreateMapTrack() { m_pDispatcher->CreateMapTrack(); }
  void ClearPlaybackInfo() { m_pDispatcher->ClearPlaybackInfo(m_sideData); }
  CDlgTop* TopBar() const { return m_pTop; }
  // The names of the 8 IO inputs and the 4 status alarms, and their checks.
  const std::array<std::string, kNameCount>& Names() const { return m_names; }
  const std::array<int, kNameCount>& CheckStates() const { return m_checks; }
  // The file search's choice of inputs; kept in the settings at the end.
  void SetCheckStates(const std::array<int, kNameCount>& states) { m_checks = states; }

  // A command line handed over by a later start: its folder or files are opened now.
  void OpenCommandLine(const std::string& commandLine);
  void PostCloseMain();
  // The close questions (converting, then leaving); true when both agree.
  bool CanClose();
  void OnTimer(uintptr_t id);
  // The map page's callback (any thread): event 8 with a map type asks, on
  // the UI thread, to restart with it.
  void OnMapMarker(int event, const void* data);
  void OnMapTypeChosen(int type);

  // Message handlers.
  intptr_t OnMsgSwitchPage(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgAskPassword(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgEnableMainWnd(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgBringToFront(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgCloseMain(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgFileListPlay(uintptr_t wParam, intptr_t lParam);
  intptr_t OnMsgPlayGroup(uintptr_t wParam, intptr_t lParam);

  // The side-data views (the video page's windows); null: nothing is shown.
  void SetSideDataViews(ISideDataViews* views);

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  // ---- the top bar's commands ----
  void ShowSettings() override;
  void ShowAbout() override;
  void ChangePassword() override;
  void ShowUserManager() override;
  void CloseMain() override;

  void CreatePages();
  void ShowPage(int index);
  void InitMainMap();
  void OpenStartupSource();
  void OnDestroy();

  std::array<std::string, kNameCount> m_names;
  std::array<int, kNameCount> m_checks{};
  std::unique_ptr<IMainPages> m_pMainPages;
  Pages m_pages;
  std::array<QWidget*, 3> m_pageWidgets{};
  CDlgTop* m_pTop = nullptr;
  std::unique_ptr<CCxImg> m_pBackground;
  int m_bFullScreen = 0;
  QRect m_rcBeforeFullScreen;  // the window's place before full screen
  int m_bSearchDays = 1;
  int m_nPage = kPageFile;
  int m_nFlags = 0;  // bit 0: centre the map on the next position
  CGMap m_map;
  char m_szPluginName[48] = {};
  AVFILEIOName_S m_ioNames{};
  AVFILETerminalInfo_S m_terminal{};
  std::unique_ptr<IVideoGridLink> m_pNoGrid;  // before the pages give theirs
  IVideoGridLink* m_pGrid = nullptr;
  CBFrameQueue m_sideData;
  // The views of a window made without its pages (see RavelleDlg.cpp).
  std::unique_ptr<ISideDataViews> m_pNoViews;
  std::unique_ptr<CSideDataDispatcher> m_pDispatcher;
  std::unique_ptr<lunoq::ui::CWindowTimers> m_pTimers;
  bool m_bInitDone = false;
  bool m_bDestroyed = false;
  bool m_bClosing = false;
};
