/*
 * Builds the playback page from widgets made by the given factories, or from plain placeholders,
 * and turns group records into items of the thumbnail strip. The constructor reads the saved show
 * flags, then creates the children, so each panel and arrow starts in its stored state. Geometry
 * comes from ArrangeChildren: folding, resizing and full-screen switches first update flags,
 * settings and visibility and then call it. Groups are reached by index through a vector the page
 * does not own, and a strip item carries that index back. CPageVideoGrid also moves the control
 * bar between a child band and a floating window.
 */
#include "LunoqPlayer/playback/DlgPanelVideo.h"

#include <QKeyEvent>
#include <QPainter>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/TextHelpers.h"
#include "LunoqPlayer/services/GeneralHelpers.h"
#include "LunoqPlayer/services/Language.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/playback/DlgCtrlBar.h"
#include "LunoqPlayer/playback/DlgCurve.h"
#include "LunoqPlayer/playback/DlgFileChannel.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/playback/VideoGrid.h"
#include "LunoqPlayer/windows/CxImg.h"
#include "LunoqPlayer/windows/StaticProgress.h"
#include "LunoqPlayer/skin/WindowHelpers.h"

namespace {

bool FileExists(const std::string& path) {
  struct stat st {};
  // The empty path is refused before stat, and a folder of that name does not count as a picture.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ThemeFile(const char* name) { return CSetting::GetInstance()->GetAppDir() + "Theme/" + name; }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The parent owns the result. Without auto fill a plain child widget would not paint the palette's
// Window colour.
QWidget* MakePlaceholder(QWidget* parent, QColor colour) {
  auto* w = new QWidget(parent);
  w->setAutoFillBackground(true);
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, colour);
  w->setPalette(palette);
  return w;
}

// The grid until the program's video grid is given: a dark pane.
class CPlaceholderGrid : public IPanelVideoGrid {
 public:
  explicit CPlaceholderGrid(QWidget* parent) : m_pWidget(MakePlaceholder(parent, QColor(28, 32, 39))) {}
  QWidget* Widget() override { return m_pWidget; }
  void SetGroupList(std::vector<ST_GroupInfo>*) override {}
  // -1 stands for no current group; OnLoadPagesFinished passes it on to the strip's SelectItem as
  // it is.
  int GetCurrentGroupIndex() override { return -1; }
  void SetCtrlBarFloating(int) override {}

 private:
  QWidget* m_pWidget;
};

// Forwards the page's strip interface to a CWndPickerManager. The manager is a child widget of the
// page, so Qt deletes it and this wrapper only borrows the pointer.
class CPickerManagerStrip : public IPickerStrip {
 public:
  explicit CPickerManagerStrip(QWidget* parent) : m_pStrip(new CWndPickerManager(parent)) {}
  QWidget* Widget() override { return m_pStrip; }
  void AddItem(const ST_PickerItem& item) override { m_pStrip->AddItem(item); }
  ST_PickerItem* GetItem(int groupIndex) override { return m_pStrip->GetItem(groupIndex); }
  void UpdateItem(int groupIndex) override { m_pStrip->UpdateItem(groupIndex); }
  void RemoveAll() override { m_pStrip->RemoveAll(); }
  void SelectItem(int groupIndex) override { m_pStrip->SelectItem(groupIndex); }
  int GetPageIndex() override { return m_pStrip->GetPageIndex(); }
  void SetPageCount(int pages) override { m_pStrip->SetPageCount(pages); }
  void SetNotifyWnd(HWND window, uint32_t message) override { m_pStrip->SetNotifyWnd(window, message); }
  int ItemCount() override { return m_pStrip->Picker()->GetItemCount(); }
  const ST_PickerItem* ItemAt(int position) override { return m_pStrip->Picker()->GetItemAt(position); }

 private:
  CWndPickerManager* m_pStrip;
};

}  // namespace

// ---- the program's grid -------------------------------------------------------------------

CPageVideoGrid::CPageVideoGrid(QWidget* parent, CVideoGridHost* host) : m_pBar(new CDlgCtrlBar(nullptr)) {
  // The grid takes the bar when it is made; the bar then lives in its bottom band.
  m_pGrid = new CDlgVideo(parent, host, m_pBar);
  // The bar was made without a parent because the grid's constructor already needs it. From here
  // Qt ties its life to the grid. Changing the parent hides a widget, so show() has to follow.
  m_pBar->setParent(m_pGrid);
  const HWND grid = lunoq::ui::HandleOf(m_pGrid);
  m_pBar->SetOwnerWnd(grid);
  m_pBar->ProgressSlider()->SetNotifyWnd(grid);
  m_pBar->VolumeSlider()->SetNotifyWnd(grid);
  m_pBar->show();
  // The filter lets the bar follow the grid's size and position without any change to the grid's
  // class.
  m_pGrid->installEventFilter(this);
  PlaceBar();
}

QWidget* CPageVideoGrid::Widget() { return m_pGrid; }
void CPageVideoGrid::SetGroupList(std::vector<ST_GroupInfo>* groups) { m_pGrid->SetGroupList(groups); }
int CPageVideoGrid::GetCurrentGroupIndex() { return m_pGrid->GetCurrentGroupIndex(); }
// Floating, the bar is a half-transparent tool window on top along the
// bottom of the grid; docked, it is the grid's child in its bottom band.
// Its flags change while it is hidden, before it is shown again.
void CPageVideoGrid::SetCtrlBarFloating(int floating) {
  // Both sides are reduced to true or false, so 1 and another nonzero value count as the same
  // state and the bar's window is not rebuilt for nothing.
  if ((floating != 0) == (m_pGrid->IsCtrlBarFloating() != 0)) return;
  m_pGrid->SetCtrlBarFloating(floating);
  const bool keepBar = CSetting::GetInstance()->GetFullStreamControl() != 0;
  m_pBar->hide();
  if (floating) {
    m_pBar->setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_pBar->setWindowOpacity(0.5);
  } else {
    m_pBar->setParent(m_pGrid, Qt::Widget);
    m_pBar->setWindowOpacity(1.0);
  }
  // Must come after setParent, because PlaceBar chooses screen or parent coordinates by asking
  // whether the bar is now a window.
  PlaceBar();
  if (keepBar) m_pBar->SetFullScreenTip(floating);
  // A docked bar is shown in every case; a floating one stays hidden unless the full-stream
  // control setting is on.
  if (keepBar || !floating) m_pBar->show();
}

void CPageVideoGrid::PlaceBar() {
  if (m_pBar->isWindow()) {
    // A top-level window is placed in screen coordinates, so the grid's bottom band is mapped
    // first. A docked bar uses the grid's own coordinates.
    const QPoint bottomLeft = m_pGrid->mapToGlobal(QPoint(0, m_pGrid->height() - kCtrlBarBand));
    m_pBar->setGeometry(bottomLeft.x(), bottomLeft.y(), m_pGrid->width(), kCtrlBarBand);
  } else {
    m_pBar->setGeometry(0, m_pGrid->height() - kCtrlBarBand, m_pGrid->width(), kCtrlBarBand);
  }
  m_pBar->raise();
}

bool CPageVideoGrid::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed: the base class returns false, and the grid still handles its own
  // resize or move.
  if (watched == m_pGrid && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) PlaceBar();
  return QObject::eventFilter(watched, event);
}

std::unique_ptr<IPickerStrip> MakePickerStrip(QWidget* parent) { return std::make_unique<CPickerManagerStrip>(parent); }

// ---- the page -----------------------------------------------------------------------------

CDlgPanelVideo::CDlgPanelVideo(QWidget* parent, IMainCalls* main, Parts parts)
    : QWidget(parent), m_parts(std::move(parts)), m_pMainCalls(main) {
  CSetting* settings = CSetting::GetInstance();
  // These flags have to be read before OnInitDialog, since CreateChildren uses them to choose
  // arrow pictures and the strip's visibility.
  m_bShowPicker = settings->GetShowPicker();
  m_bShowCurve = settings->GetShowCurve();
  m_bDiskDataUI = settings->ReadInt("UI", "IsDiskDatUI", 0) != 0 ? 1 : 0;
  lunoq::ui::AddMessage(this, WM_PICKER_FILLED, &CDlgPanelVideo::OnPickerFilled);
  lunoq::ui::AddMessage(this, WM_DATE_CHANGED, &CDlgPanelVideo::OnDateChanged);
  lunoq::ui::AddMessage(this, WM_PAGE_SHOWN, &CDlgPanelVideo::OnPageShown);
  OnInitDialog();
}

CDlgPanelVideo::~CDlgPanelVideo() {
  ResetView();
  // The popup is created without a parent, so no Qt parent deletes it.
  delete m_pCapture;
}

void CDlgPanelVideo::OnInitDialog() {
  CreateChildren();
  FillPickerPlaceholders(0);
  CSetting* settings = CSetting::GetInstance();
  if (settings->GetShowCurve() == 0) m_pCurve->hide();
  if (settings->GetShowMap() == 0) m_pMap->hide();
  // This setting outranks the fold state: the arrow goes as well, leaving the user no button to
  // bring the strip back.
  if (settings->GetHidePicker() == 1) {
    m_pPicker->Widget()->hide();
    m_pPickerButton->hide();
  }
}

// Siblings made later are stacked above earlier ones in Qt, so the arrow buttons come last and
// stay on top of the panels they touch.
void CDlgPanelVideo::CreateChildren() {
  // 1. The source selector of the disk-data interface.
  if (m_bDiskDataUI) {
    m_pSource = m_parts.sourceSelector ? m_parts.sourceSelector(this) : MakePlaceholder(this, Qt::white);
    m_pSource->show();
  }
  // 2. The grid.
  m_pGrid = m_parts.grid ? m_parts.grid(this) : std::make_unique<CPlaceholderGrid>(this);
  m_pGrid->Widget()->show();
  // 3. The map container.
  m_pMap = MakePlaceholder(this, QColor(232, 236, 240));
  lunoq::ui::SetControlId(m_pMap, kIdMap);
  // 4. The curve panel.
  m_pCurve = new CDlgCurve(this);
  m_pCurve->show();
  // 5. The strip, notifying the main window.
  m_pPicker = m_parts.picker ? m_parts.picker(this) : MakePickerStrip(this);
  lunoq::ui::SetControlId(m_pPicker->Widget(), kIdPicker);
  // During construction m_hMain is still null; SetMainWnd repeats this call once the main window
  // is known.
  m_pPicker->SetNotifyWnd(m_hMain, WM_PICKER_PLAY_GROUP);
  m_pPicker->Widget()->setVisible(m_bShowPicker != 0);
  // 6. The capture popup.
  if (m_parts.capturePopup) m_pCapture = m_parts.capturePopup();
  // 7. The arrow buttons.
  auto makeButton = [this](int id) {
    auto* button = new CCxButton(this);
    lunoq::ui::SetControlId(button, id);
    button->SetText(QString());
    // The id is captured by value because the click comes long after this local parameter is gone.
    connect(button, &QPushButton::clicked, this, [this, id] { OnToggle(id); });
    return button;
  };
  m_pPickerButton = makeButton(kIdPickerButton);
  m_pPickerButton->setToolTip(LangText(10209));
  SetArrowPictures(kIdPickerButton, m_bShowPicker != 0);
  // Outside the disk-data interface these two buttons stay null, so code that uses them must test
  // the interface flag or the pointer first.
  if (m_bDiskDataUI) {
    m_pCurveButton = makeButton(kIdCurveButton);
    m_pCurveButton->setToolTip(LangText(10210));
    SetArrowPictures(kIdCurveButton, m_bShowCurve != 0);
    m_pSourceButton = makeButton(kIdSourceButton);
    m_pSourceButton->setToolTip(LangText(10211));
    SetArrowPictures(kIdSourceButton, m_bShowSource != 0);
  }
}

CCxButton* CDlgPanelVideo::Button(int id) const {
  switch (id) {
    case kIdPickerButton:
      return m_pPickerButton;
    case kIdCurveButton:
      return m_pCurveButton;
    case kIdSourceButton:
      return m_pSourceButton;
    default:
      return nullptr;
  }
}

// The curve panel folds vertically and uses the down and up arrows; the other two fold sideways
// and use left and right. A button that was not created is ignored.
void CDlgPanelVideo::SetArrowPictures(int buttonId, bool on) {
  CCxButton* button = Button(buttonId);
  if (!button) return;
  const char* normal;
  const char* pressed;
  if (buttonId == kIdCurveButton) {
    normal = on ? "picker/btn_blue_down.png" : "picker/btn_blue_up.png";
    pressed = on ? "picker/btn_blue_down_hl.png" : "picker/btn_blue_up_hl.png";
  } else {
    normal = on ? "picker/btn_blue_left.png" : "picker/btn_blue_right.png";
    pressed = on ? "picker/btn_blue_left_hl.png" : "picker/btn_blue_right_hl.png";
  }
  const std::string n = ThemeFile(normal), p = ThemeFile(pressed);
  // The button's rectangle is put back after LoadImages, so changing the arrow keeps the place
  // that ArrangeChildren gave it.
  const QRect keep = button->geometry();
  button->LoadImages(n.c_str(), p.c_str());
  if (!keep.isEmpty()) button->setGeometry(keep);
}

void CDlgPanelVideo::SetMainWnd(HWND main) {
  m_hMain = main;
  m_pPicker->SetNotifyWnd(main, WM_PICKER_PLAY_GROUP);
}

void CDlgPanelVideo::SetGroupList(std::vector<ST_GroupInfo>* groups) {
  m_pGroups = groups;
  m_pGrid->SetGroupList(groups);
}

// Flips one panel's flag, stores it, changes its arrow, shows or hides the panel and lays the page
// out again. An unknown id does nothing.
void CDlgPanelVideo::OnToggle(int buttonId) {
  int* member = buttonId == kIdPickerButton   ? &m_bShowPicker
                : buttonId == kIdCurveButton  ? &m_bShowCurve
                : buttonId == kIdSourceButton ? &m_bShowSource
                                              : nullptr;
  if (!member) return;
  const int state = *member ? 0 : 1;
  if (state == *member) return;
  *member = state;
  CSetting* settings = CSetting::GetInstance();
  // Stored before the layout below, because ArrangeChildren asks the settings, not m_bShowCurve,
  // whether the curve takes space. The source selector's state is not stored, so it starts
  // unfolded in a new page.
  if (buttonId == kIdPickerButton) settings->SetShowPicker(state);
  if (buttonId == kIdCurveButton) settings->SetShowCurve(state);
  SetArrowPictures(buttonId, state != 0);
  QWidget* panel = buttonId == kIdPickerButton  ? m_pPicker->Widget()
                   : buttonId == kIdCurveButton ? static_cast<QWidget*>(m_pCurve)
                                                : m_pSource;
  if (panel) panel->setVisible(state != 0);
  ArrangeChildren();
  if (buttonId == kIdPickerButton) m_pMainCalls->MoveMap();
}

void CDlgPanelVideo::ArrangeChildren() {
  if (!m_pGrid || rect().isEmpty()) return;
  const RECT client{0, 0, width(), height()};
  QWidget* grid = m_pGrid->Widget();
  // The other panels keep their old rectangles here; SetFullScreenMode has already hidden them
  // through ShowPanels.
  if (m_bFullScreen) {
    grid->setGeometry(ToQRect(client));
    return;
  }
  CSetting* settings = CSetting::GetInstance();
  RECT W = client;
  if (m_bDiskDataUI) {
    // A folded selector takes no width, but its arrow button below still does, so it can be
    // unfolded again.
    const int s = !m_bShowSource ? 0 : settings->GetMoniParam() == 1 ? 500 : 350;
    if (m_pSource) m_pSource->setGeometry(ToQRect(RECT{W.left, W.top, W.left + s, W.bottom}));
    W.left += s;
    m_pSourceButton->setGeometry(W.left + 1, W.bottom / 2, 10, 150);
    // W now covers what is left for the other panels. With a 350 pixel selector the button starts
    // at x 351, is 10 wide, and the rest begins at 361.
    W.left = W.left + 1 + 10;
  }
  const int b = m_bDiskDataUI ? 15 : 0;
  const double f = settings->GetProductVersion() == 3 ? 0.2 : 0.3;
  // Curve height. A 1000 pixel page gives 300 - 69 = 231, or 216 in the disk-data interface;
  // product version 3 takes a fifth instead, giving 131 in the ordinary interface.
  int h = static_cast<int>((W.bottom - W.top) * f) - 69 - b;
  if (settings->GetShowCurve() == 0) {
    h = 0;
    m_pCurve->hide();
  } else {
    m_pCurve->setGeometry(ToQRect(RECT{W.left, W.bottom - h, W.right, W.bottom}));
    m_pCurve->show();
    // The button is 10 high and ends at the curve's top edge, inside the 15 pixel band b that the
    // grid leaves free.
    if (m_bDiskDataUI) m_pCurveButton->setGeometry(W.right / 2 - 5, (W.bottom - h) - 10, 150, 10);
  }
  const bool hidePicker = settings->GetHidePicker() == 1;
  const int p = hidePicker ? 0 : kPickerSlot;
  int g = static_cast<int>((W.right - W.left) * 0.65);
  if (settings->GetShowMap() == 0) {
    // Without the map the grid takes all the width but the strip's slot. For 1000 pixels that is
    // 778 unfolded and 989 folded, where the 11 pixels left hold the arrow. With the map shown it
    // is 650 either way.
    g = m_bShowPicker ? (W.right - W.left) - p : (W.right - W.left) - kPickerGap;
    m_pMap->hide();
  } else {
    m_pMap->show();
  }
  const RECT G{W.left, W.top, W.left + g, W.bottom - h - b};
  grid->setGeometry(ToQRect(G));
  grid->update();
  // The slot starts at the grid's right edge, and its first 11 pixels belong to the arrow button,
  // so the strip itself begins at P.left + kPickerGap.
  m_rcPickerSlot = RECT{G.right, W.top + 2, G.right + p, G.bottom};
  const RECT& P = m_rcPickerSlot;
  m_pPicker->Widget()->setGeometry(ToQRect(RECT{P.left + kPickerGap, P.top, P.right, P.bottom}));
  // With the strip unfolded the map starts one pixel after the slot, and OnPaint draws its
  // dividing line in that pixel. A grid of 650 from x 0 puts the map at 873, or at 661 when
  // folded.
  const int mapLeft = m_bShowPicker ? P.right + 1 : W.left + g + kPickerGap;
  m_pMap->setGeometry(ToQRect(RECT{mapLeft, W.top, W.right, G.bottom}));
  m_pPickerButton->setGeometry(P.left, (P.top + P.bottom - 8) / 2, 10, 150);
  RedrawAll();
}

void CDlgPanelVideo::Relayout() {
  // The container takes its new place first; only then is the main window asked to move the map to
  // it.
  ArrangeChildren();
  m_pMainCalls->MoveMap();
}

void CDlgPanelVideo::RedrawAll() {
  update();
  // update() only queues a repaint, so repeated calls within one event merge into a single paint.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
}

// Hides the panels for full screen and brings them back afterwards. The map, strip and curve are
// touched only where the settings allow them, so a folded strip stays folded on return.
void CDlgPanelVideo::ShowPanels(bool show) {
  CSetting* settings = CSetting::GetInstance();
  if (settings->GetShowMap() == 1) m_pMap->setVisible(show);
  if (settings->GetHidePicker() == 0 && m_pPickerButton) {
    if (m_bShowPicker) m_pPicker->Widget()->setVisible(show);
    m_pPickerButton->setVisible(show);
  }
  if (settings->GetShowCurve() == 1) {
    m_pCurve->setVisible(show);
    if (m_bDiskDataUI && m_pCurveButton) m_pCurveButton->setVisible(show);
  }
  // The capture popup is only hidden here; leaving full screen does not reopen it.
  if (!show && m_pCapture) m_pCapture->hide();
  if (m_bDiskDataUI && m_pSource) m_pSource->setVisible(show);
}

void CDlgPanelVideo::SetFullScreenMode(int fullScreen) {
  m_pGrid->SetCtrlBarFloating(fullScreen);
  ShowPanels(!fullScreen);
  // Set before ArrangeChildren, which reads this flag to choose between the full-page grid and the
  // normal layout. Pass 0 or 1: resizeEvent compares the stored value with exactly those.
  m_bFullScreen = fullScreen;
  ArrangeChildren();
}

void CDlgPanelVideo::ClearPicker() {
  ResetView();
  m_pPicker->RemoveAll();
}

void CDlgPanelVideo::FillPickerPlaceholders(int realItems) {
  // Tops the strip up to kPlaceholders items: three real items get five placeholders, while eight
  // or more get none.
  if (realItems > kPlaceholders - 1) return;
  const std::string picture = ThemeFile("video_bk_small_ex.jpg");
  for (int i = realItems; i < kPlaceholders; ++i) {
    ST_PickerItem item;
    item.SetPicturePath(picture);
    m_pPicker->AddItem(item);
  }
}

int CDlgPanelVideo::FillPickerItem(int groupIndex, ST_PickerItem* item) {
  if (!item || groupIndex < 0 || !m_pGroups || groupIndex >= static_cast<int>(m_pGroups->size())) return 0;
  const ST_GroupInfo& group = (*m_pGroups)[groupIndex];
  // strnlen bounds the read, so a path that fills its array without a terminator does not run past
  // it.
  const std::string thumbnail(group.szThumbnail, strnlen(group.szThumbnail, sizeof group.szThumbnail));
  item->SetPicturePath(FileExists(thumbnail) ? thumbnail : ThemeFile("video_bk_small_ex.jpg"));
  // Milliseconds are cut to whole seconds: 61900 gives 61, so a group starting at 10:00:00 is
  // titled as ending at 10:01:01.
  const int seconds = group.item.nDuration / 1000;
  const lunoq::SystemTime& begin = group.item.stStart;
  const lunoq::SystemTime end = AddSecondsToSystemTime(begin, seconds);
  // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  const std::string duration = FormatDuration(static_cast<uint32_t>(std::max(0, seconds)));
  char title[128];
  std::snprintf(title, sizeof title, "%02d:%02d:%02d - %02d:%02d:%02d [%s]", begin.wHour, begin.wMinute, begin.wSecond,
                end.wHour, end.wMinute, end.wSecond, duration.c_str());
  item->strCaption = title;
  // Assigned, not appended, so refilling an existing item does not pile up old file lines.
  item->strTooltip = SystemTimeToText(begin) + " -- " + SystemTimeToText(end) + " [" + duration + "]\r\n";
  const std::string channel = CLanguage::GetInstance()->GetString(10004);
  // The count comes from the group record, so it is held within the file arrays before the loop
  // indexes them.
  const int count = group.item.nCount < 0                        ? 0
                    : group.item.nCount > AVFILE_MAX_GROUP_FILES ? AVFILE_MAX_GROUP_FILES
                                                                 : group.item.nCount;
  for (int i = 0; i < count; ++i) {
    const std::string path(group.item.szFiles[i], strnlen(group.item.szFiles[i], AVFILE_MAX_PATH));
    // Channels are stored from zero and shown from one, so channel 0 appears as number 1.
    item->strTooltip += "[" + channel + std::to_string(group.item.nChannels[i] + 1) + "] " + path + "\r\n";
  }
  item->nNumber = group.item.nCount;
  item->nGroupIndex = groupIndex;
  return 1;
}

void CDlgPanelVideo::AddPickerItem(int groupIndex) {
  ST_PickerItem item;
  if (FillPickerItem(groupIndex, &item)) m_pPicker->AddItem(item);
}

int CDlgPanelVideo::OnLoadPagesFinished(const std::vector<int>& groupIndexes) {
  // Read before RemoveAll empties the strip, and handed back through SetPageCount once the new
  // items are in.
  const int page = m_pPicker->GetPageIndex();
  m_pPicker->RemoveAll();
  if (!m_pGroups || m_pGroups->empty() || groupIndexes.empty()) {
    FillPickerPlaceholders(0);
    return 0;
  }
  int counted = 0;
  for (int index : groupIndexes) {
    if (index < 0 || index >= static_cast<int>(m_pGroups->size())) continue;
    // A continuation group gets no item of its own and is not counted, so four indexes with one
    // continuation give three items and five placeholders.
    if ((*m_pGroups)[index].bPlayed == kGroupContinuation) continue;
    ++counted;
    AddPickerItem(index);
  }
  FillPickerPlaceholders(counted);
  // The selection must follow the filling, since the items it looks for were removed above.
  m_pPicker->SelectItem(m_pGrid->GetCurrentGroupIndex());
  m_pPicker->SetPageCount(page);
  // Posted, not called, so the map refresh runs only after this call has returned to the message
  // loop.
  PostMessage(lunoq::ui::HandleOf(this), WM_PICKER_FILLED, 0, 0);
  return 0;
}

void CDlgPanelVideo::RefreshPickerItem(int groupIndex) {
  ST_PickerItem* item = m_pPicker->GetItem(groupIndex);
  // A group without an item in the strip, such as a skipped continuation, needs no refresh.
  if (!item) return;
  FillPickerItem(groupIndex, item);
  m_pPicker->UpdateItem(groupIndex);
}

intptr_t CDlgPanelVideo::OnPickerFilled(uintptr_t, intptr_t) {
  m_pPicker->Widget()->update();
  m_pMainCalls->RefreshMap();
  return 0;
}

intptr_t CDlgPanelVideo::OnDateChanged(uintptr_t text, intptr_t) {
  // wParam: a date text from new[] that this handler owns.
  char* date = reinterpret_cast<char*>(text);
  if (date) {
    if (m_pCurve && m_pCurve->ChannelStrip()) m_pCurve->ChannelStrip()->SetDate(std::string(date));
    // Freed even when there is no channel strip to take the date; SetDate was given its own string
    // copy.
    delete[] date;
  }
  return 0;
}

intptr_t CDlgPanelVideo::OnPageShown(uintptr_t, intptr_t) {
  RedrawAll();
  return OnPickerFilled(0, 0);
}

void CDlgPanelVideo::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int fullScreen = m_pMainCalls->IsFullScreen() ? 1 : 0;
  if (fullScreen != m_bFullScreen) SetFullScreenMode(fullScreen);  // arranges the children too
  else ArrangeChildren();
}

void CDlgPanelVideo::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The popup is a separate top-level window, so hiding the page does not hide it.
  if (m_pCapture) m_pCapture->hide();
}

void CDlgPanelVideo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CDlgPanelVideo::OnPaint(QPainter* painter) {
  FillRectColor(painter, rect(), RGB(242, 242, 242));
  if (m_pMap && m_pMap->isVisible()) {
    const QRect map = m_pMap->geometry();
    GradientFillV(painter, QRect(map.left() - 1, map.top(), 1, map.height()), RGB(128, 128, 128), RGB(122, 122, 122));
  }
}

void CDlgPanelVideo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (m_bFullScreen) {
      // The page leaves full screen first, so the main window's OnEsc already finds it in its
      // normal layout.
      SetFullScreenMode(0);
      m_pMainCalls->OnEsc();
    }
    return;
  }
  // Returning without the base class keeps the key from travelling on to the parent window. Escape
  // is swallowed above in the same way.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QWidget::keyPressEvent(event);
}
