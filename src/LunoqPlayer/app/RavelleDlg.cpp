#include "LunoqPlayer/app/RavelleDlg.h"

#include <QCloseEvent>
#include <QPointer>
#include <QScreen>

#include <atomic>
#include <stdexcept>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/GroupInfo.h"
#include "LunoqPlayer/app/RavelleApp.h"
#include "LunoqPlayer/dialogs/AccountDialogs.h"
#include "LunoqPlayer/accounts/SqliteDB.h"
#include "helper/LogFile.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramDir.h"
#include "LunoqPlayer/playback/DlgTop.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/ShowLoading.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/ui/MessageBox.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/ui/WindowTimers.h"
#include "LunoqPlayer/windows/CxImg.h"

namespace {

// The window the map page's callback reaches; cleared when it goes.
std::atomic<CRavelleDlg*> s_mapOwner{nullptr};

constexpr int kTextLoadingFiles = 70005;
constexpr int kTextRestartForMap = 10606;
constexpr int kTextStillConverting = 11083;
constexpr int kTextAskExit = 11113;
constexpr int kOpLogPageLog = 5;

// A page the program does not have yet: the window's background only.
QWidget* EmptyPage(QWidget* parent) {
  // A child widget does not paint its palette's window colour unless autoFillBackground is set;
  // without it the grey of the main window's paintEvent would show through.
  auto* page = new QWidget(parent);
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor(38, 41, 46));
  page->setPalette(palette);
  return page;
}

// The grid before the pages give theirs: nothing has been opened, so
// nothing plays or converts and there is nothing to move or start.
class CNoGridLink final : public IVideoGridLink {
 public:
  // The null window makes PostGridCommand return false without posting anything.
  HWND Window() override { return nullptr; }
  bool IsPlaying() override { return false; }
  bool IsConverting() override { return false; }
  void JumpBackward() override {}
  void PlayBackward() override {}
  void StopPlay() override {}
  void StepForward() override {}
  void PlayPause() override {}
  void PlayGroupByIndex(int, int) override {}
  void PlayGroupFile(int, int) override {}
  void PlayRecord(const AVFILEGroupItem_S&) override {}
};

}  // namespace

void CRavelleDlg::OnSettingsSaved() { m_pMainPages->OnSettingsSaved(); }

// True means that the command was queued for the grid, not that it was carried out.
bool CRavelleDlg::PostGridCommand(int id) {
  HWND grid = m_pGrid->Window();
  return grid && PostMessage(grid, WM_CTRLBAR_COMMAND, static_cast<uintptr_t>(id), 0);
}

void CRavelleDlg::ShowSettings() { m_pMainPages->ShowSettings(); }
void CRavelleDlg::ShowAbout() { m_pMainPages->ShowAbout(); }
void CRavelleDlg::ChangePassword() { m_pMainPages->ChangePassword(); }
void CRavelleDlg::ShowUserManager() { OpenUserManager(this, CDlgTop::kMenuUserManager); }
void CRavelleDlg::CloseMain() { PostCloseMain(); }

// Neither the pages nor the top bar exist after construction; they come with the first show event.
// Code that runs between the two must do without them, as Relayout does by testing m_pTop.
CRavelleDlg::CRavelleDlg(std::unique_ptr<IMainPages> pages, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window), m_pMainPages(std::move(pages)) {
  // The other methods use m_pMainPages without a check, so a null one is refused here.
  if (!m_pMainPages) throw std::invalid_argument("CRavelleDlg: no pages");
  setObjectName("CRavelleDlg");
  setAttribute(Qt::WA_NoSystemBackground);
  CSetting* settings = CSetting::GetInstance();
  // Slots 0 to 7 become I/O_1 to I/O_8 and slots 8 to 11 take the alarm texts. A slot still empty
  // afterwards gets its name in OnInitDialog.
  for (int i = 0; i < 8; ++i) m_names[static_cast<size_t>(i)] = "I/O_" + std::to_string(i + 1);
  const int alarmTexts[4] = {10024, 10025, 10026, 10038};
  for (int i = 0; i < 4; ++i) m_names[static_cast<size_t>(8 + i)] = LangText(alarmTexts[i]).toStdString();
  // The settings count from 1 and the array from 0, so slot 0 is stored under 1. OnDestroy writes
  // the states back with the same shift. Without settings a slot starts as checked.
  for (int i = 0; i < kNameCount; ++i) m_checks[static_cast<size_t>(i)] = settings ? settings->GetCheckState(i + 1) : 1;
  m_pBackground = std::make_unique<CCxImg>();
  m_pBackground->Load(lunoq::ProgramDir() + "Theme/video_bk.jpg");
  m_pNoGrid = std::make_unique<CNoGridLink>();
  m_pGrid = m_pNoGrid.get();
  m_pNoViews = std::make_unique<CNoSideDataViews>();
  m_pDispatcher = std::make_unique<CSideDataDispatcher>(m_pNoViews.get(), &m_map);
  m_pTimers = std::make_unique<lunoq::ui::CWindowTimers>(this, [this](uintptr_t id) { OnTimer(id); });
  resize(1310, 874);  // the template's 655 x 437 dialog units at the dialog font
}

// After a normal close OnDestroy has already run and returns at once. After reject() it has not,
// and this call does the whole tear-down.
CRavelleDlg::~CRavelleDlg() {
  OnDestroy();
  if (lunoq::ui::GetAppMainWnd() == Handle()) lunoq::ui::SetAppMainWnd(nullptr);
  // compare_exchange_strong clears the pointer only while it still names this window, so a newer
  // window that has taken over the map keeps its events. The call needs a variable it may
  // overwrite on failure, hence the local copy.
  CRavelleDlg* self = this;
  s_mapOwner.compare_exchange_strong(self, nullptr);
  CShowLoading::SetMainWnd(nullptr);
}

HWND CRavelleDlg::Handle() { return lunoq::ui::HandleOf(this); }

// The dispatcher is replaced, not changed, so whatever the old one held is gone. The message
// handlers look up m_pDispatcher at each call and therefore reach the new one. Null goes back to
// the empty views; other views must outlive their use by the dispatcher, which gets a bare
// pointer.
void CRavelleDlg::SetSideDataViews(ISideDataViews* views) {
  m_pDispatcher = std::make_unique<CSideDataDispatcher>(views ? views : m_pNoViews.get(), &m_map);
}

QWidget* CRavelleDlg::Page(int index) const {
  return index >= 0 && index < 3 ? m_pageWidgets[static_cast<size_t>(index)] : nullptr;
}

void CRavelleDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Show events come again, for instance after the window was hidden, but the set-up may run only
  // once. The flag is set before the call so that a show event during OnInitDialog does not start
  // it a second time.
  if (!m_bInitDone) {
    m_bInitDone = true;
    if (!OnInitDialog()) reject();
  }
}

bool CRavelleDlg::OnInitDialog() {
  CSetting* settings = CSetting::GetInstance();
  HWND self = Handle();
  CShowLoading::SetMainWnd(self);
  lunoq::ui::SetAppMainWnd(self);
  using Self = CRavelleDlg;
  lunoq::ui::AddMessage(this, WM_SWITCH_PAGE, &Self::OnMsgSwitchPage);
  lunoq::ui::AddMessage(this, WM_ASK_PASSWORD, &Self::OnMsgAskPassword);
  lunoq::ui::AddMessage(this, WM_ENABLE_MAIN_WND, &Self::OnMsgEnableMainWnd);
  lunoq::ui::AddMessage(this, WM_BRING_TO_FRONT, &Self::OnMsgBringToFront);
  lunoq::ui::AddMessage(this, WM_CLOSE_MAIN, &Self::OnMsgCloseMain);
  lunoq::ui::AddMessage(this, WM_FILE_LIST_PLAY, &Self::OnMsgFileListPlay);
  lunoq::ui::AddMessage(this, WM_PREVIEW_PLAY_ITEM, &Self::OnMsgPlayGroup);
  lunoq::ui::AddMessage(this, WM_PICKER_PLAY_GROUP, &Self::OnMsgPlayGroup);
  // The handlers get only the two parameters and not the message number, so each lambda keeps its
  // own copy of m to tell the dispatcher which section arrived.
  for (uint32_t m : {WM_MSG_GPS_INFO, WM_MSG_STATUS_INFO, WM_MSG_SENSOR_INFO, WM_MSG_NEW_GYRO_SENSOR_INFO}) {
    lunoq::ui::HandleOf(this)->SetHandler(
        m, [this, m](uintptr_t w, intptr_t l) { return m_pDispatcher->DispatchSection(m, w, l); });
  }

  if (settings) settings->WriteInt("MOSAIC", "Enable", 0);
  GetLogFile()->WriteLog(kLogError, "IsAdmin=%d", settings && settings->IsConfigInAppDir() ? 1 : 0);
  GetLogFile()->WriteLog(kLogError, "AppIniPath=%s", settings ? settings->GetConfigDir().c_str() : "");

  CreatePages();
  // The pages get their places before the map takes its window's id. The
  // map's browser is made once the window is on the screen: its engine may
  // still be starting, and the window does not wait for it.
  Relayout();
  // The window can be closed before this runs, and m_bDestroyed then keeps a new map from being
  // made after the tear-down. Giving this as the context drops the call if the window has been
  // deleted.
  QTimer::singleShot(0, this, [this] {
    if (!m_bDestroyed) InitMainMap();
  });
  // These fallback names count from 0, unlike those of the constructor: an alarm text missing in
  // slot 8 gives IO_8.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i].empty()) m_names[i] = "IO_" + std::to_string(i);

  const int start = settings && settings->ReadInt("UI", "IsDiskDatUI", 0) ? kPageVideo : kPageFile;
  m_pTop->SetActiveTab(start);
  ShowPage(start);

  RECT area{};
  GetWorkArea(&area);
  // Shrinks the window to the work area if needed and centres it. In an area of 1920 x 1040 at 0,0
  // a window of 1310 x 874 goes to x = (1920 - 1310) / 2 = 305 and y = (1040 - 874) / 2 = 83. An
  // empty area leaves the geometry alone.
  if (area.right > area.left && area.bottom > area.top) {
    const int w = std::min(width(), static_cast<int>(area.right - area.left));
    const int h = std::min(height(), static_cast<int>(area.bottom - area.top));
    setGeometry(static_cast<int>(area.left) + (static_cast<int>(area.right - area.left) - w) / 2,
                static_cast<int>(area.top) + (static_cast<int>(area.bottom - area.top) - h) / 2, w, h);
  }

  const std::string title =
      lunoq::profile::GetString("settings", "app_title", "PentarPlayer", lunoq::ProgramDir() + "custom.def");
  setWindowTitle(QString::fromStdString(title));

  if (settings && (!settings->m_strCmdLineFile.empty() || !settings->m_strCmdLineFolder.empty())) {
    if (CShowLoading* loading = CShowLoading::Instance()) {
      loading->SetTextId(kTextLoadingFiles);
      loading->Show();
    }
    // The file or folder normally waits for the map: kTimerMapLoaded opens it and
    // OpenStartupSource stops this timer. If the map takes longer than the timeout, or there is no
    // map, this timer opens it instead. The setting is in seconds, the timer in milliseconds.
    m_pTimers->SetTimer(kTimerStartupSource, static_cast<unsigned>(settings->GetLoadMapTimeoutSeconds()) * 1000u);
  }
  m_pTimers->SetTimer(kTimerSideData, kDrainPeriodMs);
  m_pTimers->SetTimer(kTimerDurations, kDrainPeriodMs);
  Relayout();
  return true;
}

// Fills every page slot, with an empty page where none was given, because ShowPage and Relayout
// use the slots without a null check.
void CRavelleDlg::CreatePages() {
  m_pages = m_pMainPages->Create(this);
  if (m_pages.grid) m_pGrid = m_pages.grid;
  m_pageWidgets[kPageFile] = m_pages.file ? m_pages.file : EmptyPage(this);
  m_pageWidgets[kPageVideo] = m_pages.video ? m_pages.video : EmptyPage(this);
  m_pageWidgets[kPageLog] = m_pages.log ? m_pages.log : EmptyPage(this);
  for (QWidget* page : m_pageWidgets) {
    // The window becomes the Qt parent, so it deletes the pages with itself.
    page->setParent(this);
    page->hide();
  }
  m_pageWidgets[kPageVideo]->show();
  // Made after the pages: Relayout takes a non-null m_pTop as the sign that the page slots can be
  // used.
  m_pTop = new CDlgTop(this);
  m_pTop->SetMainWnd(Handle());
  m_pTop->SetActions(this);
  m_pTop->show();
}

// Also called by the retry timer, so it first frees what an earlier attempt left. When it returns
// early or InitMap fails, no map timer is started, and a start-up file or folder then depends on
// kTimerStartupSource alone.
void CRavelleDlg::InitMainMap() {
  m_map.FreeMap();
  CSetting* settings = CSetting::GetInstance();
  if (!settings) return;
  QWidget* mapParent = m_pages.mapParent ? m_pages.mapParent : nullptr;
  if (!mapParent) return;  // the video page brings the map window
  int type = 0;
  std::string page, lng, lat;
  settings->GetMapParam(type, page, lng, lat);
  m_map.SetRedrawFunction([](HWND window) {
    auto* handle = dynamic_cast<lunoq::ui::CQtWindowHandle*>(window);
    QWidget* widget = handle ? handle->Widget() : nullptr;
    if (!widget) return;
    widget->update();
    for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
  });
  if (m_map.InitMap(type, lunoq::ui::HandleOf(mapParent), lng, lat)) {
    // The page's events come on the browser's thread: only the map type is
    // read there, the question is asked on the UI thread.
    s_mapOwner = this;
    // The callback captures nothing and finds the window through s_mapOwner, which is set first so
    // that an early event is not lost. Once the destructor has cleared it, events are dropped.
    m_map.SetMarkerCallBack(0, [](int event, const void* data, int, int, void*) {
      if (CRavelleDlg* owner = s_mapOwner.load()) owner->OnMapMarker(event, data);
    });
    // One timer polls for the end of loading, the other gives up on this attempt. The retry calls
    // InitMainMap, which starts both again, so attempts go on until the map has loaded or the
    // window is torn down.
    m_pTimers->SetTimer(kTimerMapLoaded, kMapPollMs);
    m_pTimers->SetTimer(kTimerMapRetry, kMapRetryMs);
  }
}

// Runs on the browser's thread. The type is taken out of data here, and only that number travels
// to the UI thread, so data need not outlive the callback. A negative type means that the event
// chose no map type.
void CRavelleDlg::OnMapMarker(int event, const void* data) {
  const int type = MapTypeFromMarkerEvent(event, data);
  if (type < 0) return;
  QMetaObject::invokeMethod(
      this, [this, type] { OnMapTypeChosen(type); }, Qt::QueuedConnection);
}

// The new type is stored only after the user agrees to the restart. Setting m_bRestart before the
// close matters: CanClose then leaves out the exit question, since the user has just confirmed.
void CRavelleDlg::OnMapTypeChosen(int type) {
  CSetting* settings = CSetting::GetInstance();
  if (type < 0 || !settings || type == settings->m_nMapType) return;
  if (lunoq::ui::ShowMessageBox(this, LangText(kTextRestartForMap), QString(), MB_OKCANCEL) != IDOK) return;
  settings->SetMapType(type, settings->m_nTrackGps, settings->m_nFixGps);
  settings->m_bRestart = 1;
  PostCloseMain();
}

void CRavelleDlg::OpenStartupSource() {
  CSetting* settings = CSetting::GetInstance();
  if (!settings || (settings->m_strCmdLineFile.empty() && settings->m_strCmdLineFolder.empty())) return;
  // The map's loading, the timer and a handed-over command line all lead here. Stopping the timer
  // keeps it from opening the source again later.
  m_pTimers->KillTimer(kTimerStartupSource);
  CShowLoading* loading = CShowLoading::Instance();
  // The start-up's loading phase ends; the open has its own.
  if (loading) loading->Finish();
  if (loading) loading->SetTextId(kTextLoadingFiles);
  GetLogFile()->WriteLog(
      kLogError, "CRavelleDlg::OpenStartupSource: %s",
      (settings->m_strCmdLineFile.empty() ? settings->m_strCmdLineFolder : settings->m_strCmdLineFile).c_str());
  m_pMainPages->OpenStartupSource(settings->m_strCmdLineFile, settings->m_strCmdLineFolder);
  if (loading) loading->Finish();
}

// Both fields are emptied first so that the previous source is not opened again. If they are still
// empty after parsing, the window just comes to the front, because OpenStartupSource returns at
// once.
void CRavelleDlg::OpenCommandLine(const std::string& commandLine) {
  CSetting* settings = CSetting::GetInstance();
  if (!settings) return;
  settings->m_strCmdLineFile.clear();
  settings->m_strCmdLineFolder.clear();
  settings->ParseCommandLine(commandLine);
  OnMsgBringToFront(0, 0);
  OpenStartupSource();
}

void CRavelleDlg::OnTimer(uintptr_t id) {
  switch (id) {
    case kTimerMapLoaded:
      if (m_map.IsLoadComplete()) {
        CSetting* settings = CSetting::GetInstance();
        if (settings && settings->GetLanguageFileName() != "english") m_map.ShowToolbar();
        m_pTimers->KillTimer(kTimerMapLoaded);
        m_pTimers->KillTimer(kTimerMapRetry);
        OpenStartupSource();
        RefreshMap();
      }
      break;
    case kTimerMapRetry:
      m_pTimers->KillTimer(kTimerMapLoaded);
      m_pTimers->KillTimer(kTimerMapRetry);
      // A map that has not loaded by now is thrown away and built anew.
      if (!m_map.IsLoadComplete()) InitMainMap();
      break;
    case kTimerStartupSource:
      m_pTimers->KillTimer(kTimerStartupSource);
      OpenStartupSource();
      break;
    case kTimerSideData:
      // SendMessage brings each section back to this window's own handlers, registered in
      // OnInitDialog, which pass it to the dispatcher. The budget limits the time one tick spends
      // on the UI thread.
      DrainBFrameQueue(
          m_sideData, kDrainBudgetMs,
          [this](uint32_t m, uintptr_t w, intptr_t l) { return SendMessage(Handle(), m, w, l); }, DefaultMillisClock());
      break;
    case kTimerDurations:
      break;  // the group loader's durations arrive with the file page
    default:
      break;
  }
}

void CRavelleDlg::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (width() > 0 && height() > 0) {
    m_nFlags |= 1;
    m_pDispatcher->RequestMapCentre();
    Relayout();
  }
}

// Places the top bar, the pages and the map for the current size and mode. It may be called at any
// time: before CreatePages, or with no room inside the one-pixel border, it does nothing.
void CRavelleDlg::Relayout() {
  if (!m_pTop) return;
  const QRect client = rect().adjusted(1, 1, -1, -1);
  if (client.isEmpty()) return;
  if (m_bFullScreen) {
    // Only the video page fills the screen; the others keep their old places until ExitFullScreen
    // lays everything out again.
    m_pageWidgets[kPageVideo]->setGeometry(client);
  } else {
    m_pTop->setGeometry(client.left(), client.top(), client.width(), kTopBarHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a window 874 high
    // client.bottom() is 872, so the page gets 873 - kTopBarHeight rows and ends on row 872.
    const QRect pageRect(client.left(), kTopBarHeight, client.width(), client.bottom() + 1 - kTopBarHeight);
    for (QWidget* page : m_pageWidgets) page->setGeometry(pageRect);
  }
  MoveMapWindow();
  QPainterPath path;
  // addRoundedRect takes radii, so halving makes kCornerRadius the diameter of the corner.
  path.addRoundedRect(QRectF(client.left(), client.top(), client.width() + 1, client.height() + 1), kCornerRadius / 2.0,
                      kCornerRadius / 2.0);
  // In full screen the mask would cut off the corners of the picture; EnterFullScreen has removed
  // it and it must not come back here.
  if (!isFullScreen()) setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CRavelleDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_NoSystemBackground stops Qt from clearing the window, so the fill has to cover all of it.
  painter.fillRect(rect(), QColor(127, 127, 127));
}

// Sent, not posted: the page has changed by the time this returns.
void CRavelleDlg::SwitchPage(int buttonId) {
  SendMessage(Handle(), WM_SWITCH_PAGE, static_cast<uintptr_t>(buttonId), 0);
}

intptr_t CRavelleDlg::OnMsgSwitchPage(uintptr_t wParam, intptr_t) {
  switch (static_cast<int>(wParam)) {
    case CDlgTop::kIdFile:
      ShowPage(kPageFile);
      m_pTop->SetActiveTab(kPageFile);
      break;
    case CDlgTop::kIdVideo:
      m_pTop->SetActiveTab(kPageVideo);
      ShowPage(kPageVideo);
      break;
    case CDlgTop::kIdLog:
      ShowPage(kPageLog);
      m_pTop->SetActiveTab(kPageLog);
      // Choosing the log page is the one switch recorded here. The start page is shown by ShowPage
      // directly and does not pass this way.
      WriteOperationLog(kOpLogPageLog);
      break;
    default:
      break;
  }
  return 0;
}

// Leaves the top bar's tab alone, so callers set it themselves with SetActiveTab. WM_PAGE_SHOWN is
// posted after the visibility of all three pages is settled.
void CRavelleDlg::ShowPage(int index) {
  if (index < 0 || index > 2) return;
  m_nPage = index;
  for (int i = 0; i < 3; ++i) m_pageWidgets[static_cast<size_t>(i)]->setVisible(i == index);
  PostMessage(lunoq::ui::HandleOf(m_pageWidgets[static_cast<size_t>(index)]), WM_PAGE_SHOWN, 0, 0);
}

void CRavelleDlg::EnterFullScreen() {
  if (m_bFullScreen) return;
  // Set before the window changes size, because the resize events run Relayout, which must already
  // choose the full-screen layout. ExitFullScreen clears it first for the same reason.
  m_bFullScreen = 1;
  m_pTop->hide();
  clearMask();
  // The window takes the screen itself (without a window manager nobody else
  // does) and comes back to where it was.
  m_rcBeforeFullScreen = geometry();
  showFullScreen();
  if (QScreen* shown = screen()) setGeometry(shown->geometry());
  Relayout();
}

void CRavelleDlg::ExitFullScreen() {
  if (!m_bFullScreen) return;
  m_bFullScreen = 0;
  m_pTop->show();
  showNormal();
  if (m_rcBeforeFullScreen.isValid()) setGeometry(m_rcBeforeFullScreen);
  // Needed even if the size did not change and no resize event came: it puts the pages back under
  // the top bar and restores the rounded mask.
  Relayout();
}

void CRavelleDlg::OnEsc() {
  GetLogFile()->WriteLog(kLogError, "CRavelleDlg::OnEsc(m_bFullScreen=%d)", m_bFullScreen);
  if (m_bFullScreen) ExitFullScreen();
}

void CRavelleDlg::StopPlaying() {
  if (m_pGrid->IsPlaying()) PostGridCommand(1116);
}

void CRavelleDlg::MoveMapWindow() {
  if (m_map.HasMap()) m_map.MoveWnd();
}

void CRavelleDlg::RefreshMap() {
  if (!m_map.HasMap()) return;
  m_map.MoveWnd();
  m_map.Redraw();
}

void CRavelleDlg::keyPressEvent(QKeyEvent* e) {
  // Esc never cancels the main window; Enter has no default button.
  switch (e->key()) {
    case Qt::Key_Escape:
      OnEsc();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Returning without calling the base class keeps QDialog from acting on these keys.
    case Qt::Key_F1:
      return;
    case Qt::Key_Left:
      m_pGrid->PlayBackward();
      return;
    case Qt::Key_Up:
      m_pGrid->StopPlay();
      return;
    case Qt::Key_Right:
      m_pGrid->StepForward();
      return;
    case Qt::Key_Down:
      m_pGrid->PlayPause();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

void CRavelleDlg::PostCloseMain() { PostMessage(Handle(), WM_CLOSE_MAIN, 0, 0); }

void CRavelleDlg::closeEvent(QCloseEvent* e) {
  // The first close is refused and becomes WM_CLOSE_MAIN, whose handler asks the questions. Once
  // m_bClosing is set the decision has been made, and a further close event goes through.
  if (m_bClosing) {
    e->accept();
    return;
  }
  e->ignore();
  PostCloseMain();
  GetLogFile()->WriteLog(kLogError, "CRavelleApp::OnClose");
}

void CRavelleDlg::reject() {
  // Esc is routed to OnEsc; a reject that comes here is the platform's
  // cancel (closing the window through its manager goes to closeEvent).
  GetLogFile()->WriteLog(kLogError, "CRavelleApp::OnCancel");
  // This way out asks nothing, and showEvent uses it too when the set-up fails. With the flag set,
  // a WM_CLOSE_MAIN still in the queue does nothing.
  m_bClosing = true;
  QDialog::reject();
}

// A running conversion is asked about in every case, even for a restart or a minimised window. The
// plain exit question is left out in those two cases. Any answer but OK keeps the window open.
bool CRavelleDlg::CanClose() {
  if (m_pGrid->IsConverting() &&
      lunoq::ui::ShowMessageBox(this, LangText(kTextStillConverting), QString(), MB_OKCANCEL) != IDOK)
    return false;
  CSetting* settings = CSetting::GetInstance();
  const bool restart = settings && settings->m_bRestart;
  if (!restart && !isMinimized() &&
      lunoq::ui::ShowMessageBox(this, LangText(kTextAskExit), QString(), MB_OKCANCEL) != IDOK)
    return false;
  return true;
}

intptr_t CRavelleDlg::OnMsgCloseMain(uintptr_t, intptr_t) {
  // Several close requests may be queued; those handled after the first success find m_bClosing
  // set and return.
  if (m_bClosing || !CanClose()) return 0;
  m_bClosing = true;
  // The tear-down comes before done(), which ends the modal loop and gives control back to the
  // code that ran the window.
  OnDestroy();
  done(QDialog::Accepted);
  return 0;
}

// Both parameters are pointers into the sender's memory and lParam receives the answer, so the
// message must be sent, not posted. Returns 1 with the password in *out, or 0 with *out untouched
// when the user cancels.
intptr_t CRavelleDlg::OnMsgAskPassword(uintptr_t wParam, intptr_t lParam) {
  auto* file = reinterpret_cast<const char*>(wParam);
  auto* out = reinterpret_cast<std::string*>(lParam);
  CShowLoading* loading = CShowLoading::Instance();
  if (loading) loading->ShowOverlay(0);
  CRavelleApp* app = CRavelleApp::Instance();
  const int wrong = app ? app->GetWrongPasswordFlag() : 0;
  bool ok = false;
  std::string password;
  {
    CDlgPassword dialog(this);
    dialog.SetRecordingText(QString::fromUtf8(file ? file : ""));
    dialog.SetAppFlag(wrong);
    ok = dialog.exec() == QDialog::Accepted;
    if (ok) password = dialog.GetPassword().toStdString();
  }
  if (ok && out) *out = password;
  // The flag was read before the dialog opened and applies to that prompt alone. It is cleared on
  // cancel too, so the next file's prompt does not start with it.
  if (app) app->ClearWrongPasswordFlag();
  if (loading) loading->ShowOverlay(1);
  return ok ? 1 : 0;
}

// Comes to the front in both cases, when the window is disabled as well as when it is enabled.
intptr_t CRavelleDlg::OnMsgEnableMainWnd(uintptr_t wParam, intptr_t) {
  setEnabled(wParam != 0);
  OnMsgBringToFront(0, 0);
  return 0;
}

intptr_t CRavelleDlg::OnMsgBringToFront(uintptr_t, intptr_t) {
  raise();
  activateWindow();
  return 0;
}

// The meaning of lParam depends on wParam: a group index for 1021, group and file packed into one
// number for 1036, and a pointer to a record for 1037. That record must stay valid until the
// handler returns; a null pointer is ignored.
intptr_t CRavelleDlg::OnMsgFileListPlay(uintptr_t wParam, intptr_t lParam) {
  switch (wParam) {
    case 1021:
      m_pGrid->PlayGroupByIndex(static_cast<int>(lParam), 1);
      break;
    case 1036: {
      int group = -1, file = -1;
      SplitGroupFileParam(lParam, &group, &file);
      m_pGrid->PlayGroupFile(group, file);
      break;
    }
    case 1037:
      if (lParam) m_pGrid->PlayRecord(*reinterpret_cast<const AVFILEGroupItem_S*>(lParam));
      break;
    default:
      break;
  }
  return 0;
}

// Serves two messages without being told which one came, so the value 1002 in wParam marks the
// preview's form. The parameters (1002, 4) and (4, 0) both play group 4.
intptr_t CRavelleDlg::OnMsgPlayGroup(uintptr_t wParam, intptr_t lParam) {
  // WM_PREVIEW_PLAY_ITEM carries the group in lParam, WM_PICKER_PLAY_GROUP in wParam.
  m_pGrid->PlayGroupByIndex(static_cast<int>(wParam == 1002 ? lParam : static_cast<intptr_t>(wParam)), 1);
  return 0;
}

void CRavelleDlg::OnDestroy() {
  // Both OnMsgCloseMain and the destructor come here, and the second call must not free or save
  // anything again.
  if (m_bDestroyed) return;
  m_bDestroyed = true;
  GetLogFile()->WriteLog(kLogError, "CRavelleApp::OnDestroy");
  // Timers stop first, so that no tick reaches the pages or the map while they are being taken
  // down.
  if (m_pTimers) m_pTimers->KillAll();
  m_pMainPages->Destroy();
  StopPlaying();
  m_map.FreeMap();
  if (CSetting* settings = CSetting::GetInstance()) {
    for (int i = 0; i < kNameCount; ++i) settings->SetCheckState(i + 1, m_checks[static_cast<size_t>(i)]);
  }
  CleanTempFolder();
}
