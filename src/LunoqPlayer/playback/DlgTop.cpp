/*
 * Runs the bar across the top of the main window: page tabs, caption buttons, logo, system menu
 * and dragging. The constructor creates the buttons and their pictures, and each later resize
 * places them again from the new size. The file, video and log tabs mark themselves and then send
 * WM_SWITCH_PAGE to m_hMain, while settings, About, passwords, users and closing go through
 * m_pActions; without those two the clicks change only the bar's own state. Without a parent,
 * window() would be the bar itself, so the handlers that move, size or title the main window check
 * parentWidget() first.
 */
#include "LunoqPlayer/playback/DlgTop.h"

#include <QGuiApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <sys/stat.h>

#include "LunoqPlayer/services/Messages.h"
#include "LunoqPlayer/services/Setting.h"
#include "LunoqPlayer/skin/WindowHelpers.h"
#include "LunoqPlayer/skin/CxButton.h"
#include "LunoqPlayer/skin/DrawHelpers.h"
#include "LunoqPlayer/skin/PathManager.h"
#include "LunoqPlayer/ui/ControlId.h"
#include "LunoqPlayer/ui/WindowLayer.h"
#include "LunoqPlayer/windows/CxImg.h"

namespace {

constexpr COLORREF kHighlightText = RGB(22, 111, 167);
constexpr int kCaptionButton = 18;

// stat follows links, so a link to a regular file counts; a folder or a missing path gives false.
bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Joined without a separator, so the application folder has to end in a slash.
std::string AppThemeFolder() { return CSetting::GetInstance()->GetAppDir() + "Theme/"; }

}  // namespace

// The logo is optional: when its file is missing nothing is loaded, and OnPaint asks IsLogoLoaded
// before drawing.
CDlgTop::CDlgTop(QWidget* parent) : QWidget(parent), m_pLogo(std::make_unique<CCxImg>()) {
  setFont(QFont(QStringLiteral("微软雅黑"), 8));
  const std::string logo = AppThemeFolder() + "Logo/logo_ex.png";
  if (FileExists(logo)) m_pLogo->Load(logo);
  OnInitDialog();
}

CDlgTop::~CDlgTop() = default;

void CDlgTop::OnInitDialog() {
  CreateButtons();
  m_strTitle = QString::fromStdString(CSetting::GetInstance()->GetAppTitle());
  if (QWidget* main = parentWidget() ? window() : nullptr) main->setWindowTitle(m_strTitle);
}

// `name` comes without an extension, `highlighted` with one. An empty `highlighted` falls back to
// the "_over" rule: "top_tag_btn_min" loads top_tag_btn_min.jpg and top_tag_btn_min_over.jpg.
// `folder` needs its trailing slash, and an id without a button is ignored.
void CDlgTop::LoadPictures(int id, const std::string& folder, const QString& name, const QString& highlighted) {
  CCxButton* button = Button(id);
  if (!button) return;
  const std::string normal = folder + (name + QStringLiteral(".jpg")).toStdString();
  const std::string over =
      folder + (highlighted.isEmpty() ? name + QStringLiteral("_over.jpg") : highlighted).toStdString();
  button->LoadImages(normal.c_str(), over.c_str());
  // Records the name asked for, whatever LoadImages made of it; PictureOf reports this name.
  m_pictures[id] = name + QStringLiteral(".jpg");
}

void CDlgTop::CreateButtons() {
  const int ids[] = {kIdSettings, kIdVideo, kIdFile, kIdRestore, kIdMinimize, kIdExit, kIdLog, kIdAbout};
  for (int id : ids) {
    // The bar is the Qt parent and deletes the buttons; m_buttons only holds plain pointers for
    // the lookup by id.
    auto* button = new CCxButton(this);
    lunoq::ui::SetControlId(button, id);
    button->SetText(QString());
    m_buttons[id] = button;
  }
  connect(Button(kIdFile), &QPushButton::clicked, this, [this] { OnButtonFile(); });
  connect(Button(kIdVideo), &QPushButton::clicked, this, [this] { OnButtonVideo(); });
  connect(Button(kIdLog), &QPushButton::clicked, this, [this] { OnButtonLog(); });
  connect(Button(kIdSettings), &QPushButton::clicked, this, [this] { OnSettings(); });
  connect(Button(kIdAbout), &QPushButton::clicked, this, [this] { OnAbout(); });
  connect(Button(kIdMinimize), &QPushButton::clicked, this, [this] { OnMinimize(); });
  connect(Button(kIdRestore), &QPushButton::clicked, this, [this] { OnRestore(); });
  connect(Button(kIdExit), &QPushButton::clicked, this, [this] { OnCancel(); });

  // 1. The disk-data interface has no file page.
  if (CSetting::GetInstance()->ReadInt("UI", "IsDiskDatUI", 0) != 0) Button(kIdFile)->hide();
  // 2.-5. The tabs: pictures of the theme, text 50 px in, black and blue.
  const std::string theme = ThemePaths().GetThemeFolder();
  // The picture names do not follow the ids: the file tab uses the "video" picture and the video
  // tab the "record" one.
  LoadPictures(kIdFile, theme, QStringLiteral("top_tag_btn_video"));
  LoadPictures(kIdVideo, theme, QStringLiteral("top_tag_btn_record"));
  LoadPictures(kIdSettings, theme, QStringLiteral("top_tag_btn_other"));
  const std::pair<int, int> texts[] = {{kIdFile, 11115}, {kIdVideo, 11116}, {kIdSettings, 10602}, {kIdLog, 20101}};
  LoadPictures(kIdLog, theme, QStringLiteral("top_tag_btn_report"));
  for (auto [id, text] : texts) {
    CCxButton* tab = Button(id);
    tab->m_nTextX = kTextX;
    tab->SetText(LangText(text));
    tab->SetTextColor(RGB(0, 0, 0));
    tab->SetHoverTextColor(kHighlightText);
  }
  // 6. The caption buttons.
  LoadPictures(kIdMinimize, theme, QStringLiteral("top_tag_btn_min"));
  LoadPictures(kIdRestore, theme, QStringLiteral("top_tag_btn_reposition_normal"));
  LoadPictures(kIdExit, theme, QStringLiteral("top_tag_btn_exit"));
  LoadPictures(kIdAbout, theme, QStringLiteral("top_btn_config"), QStringLiteral("top_btn_config_sel.jpg"));
  // The picture buttons' tooltips (also their accessible names).
  Button(kIdAbout)->setToolTip(LangText(10204));
  Button(kIdMinimize)->setToolTip(LangText(10205));
  Button(kIdRestore)->setToolTip(LangText(10207));
  Button(kIdExit)->setToolTip(LangText(10208));
}

// Null for an unknown id; the layout code also takes null to mean that the buttons are not created
// yet.
CCxButton* CDlgTop::Button(int id) const {
  auto it = m_buttons.find(id);
  return it == m_buttons.end() ? nullptr : it->second;
}

QString CDlgTop::PictureOf(int id) const {
  auto it = m_pictures.find(id);
  return it == m_pictures.end() ? QString() : it->second;
}

bool CDlgTop::IsLogoLoaded() const { return m_pLogo && m_pLogo->IsValid(); }

// Index 0 is file, 1 video, 2 log. Exactly one of the three ends up checked; an index outside 0 to
// 2 leaves the marks as they are. The settings tab takes no part.
void CDlgTop::SetActiveTab(int index) {
  const int tabs[3] = {kIdFile, kIdVideo, kIdLog};
  if (index < 0 || index > 2) return;
  for (int i = 0; i < 3; ++i) {
    CCxButton* tab = Button(tabs[i]);
    tab->m_bChecked = i == index ? 1 : 0;
    tab->update();
  }
}

void CDlgTop::SwitchPage(int buttonId) {
  if (!parentWidget()) return;
  if (m_hMain) SendMessage(m_hMain, WM_SWITCH_PAGE, static_cast<uintptr_t>(buttonId), 0);
}

// The mark and m_nCurrentPage change before the message goes out, so they change even when
// SwitchPage has no window to send to.
void CDlgTop::OnButtonFile() {
  SetActiveTab(0);
  m_nCurrentPage = 0;
  SwitchPage(kIdFile);
}

void CDlgTop::OnButtonVideo() {
  SetActiveTab(1);
  m_nCurrentPage = 1;
  SwitchPage(kIdVideo);
}

void CDlgTop::OnButtonLog() {
  SetActiveTab(2);
  m_nCurrentPage = 2;
  SwitchPage(kIdLog);
}

// Settings opens through m_pActions and not as a switched page, so the tab checked before stays
// checked while m_nCurrentPage becomes 3.
void CDlgTop::OnSettings() {
  m_nCurrentPage = 3;
  if (m_pActions) m_pActions->ShowSettings();
}

void CDlgTop::OnAbout() {
  if (m_pActions) m_pActions->ShowAbout();
}

// kMenuFindFiles is not handled here: contextMenuEvent passes it to the main window, and this
// switch would ignore it.
void CDlgTop::OnMenuCommand(int id) {
  switch (id) {
    case kMenuAbout:
      OnAbout();
      break;
    case kMenuChangePassword:
      if (m_pActions) m_pActions->ChangePassword();
      break;
    case kMenuUserManager:
      if (m_pActions) m_pActions->ShowUserManager();
      break;
    default:
      break;
  }
}

// The bar's system menu (right button): finding files (the main window's
// command), user management, the current user's password and About.
void CDlgTop::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const std::pair<int, int> items[] = {
      {kMenuFindFiles, 11104}, {kMenuUserManager, 20197}, {kMenuChangePassword, 64037}, {kMenuAbout, 10201}};
  for (const auto& [id, text] : items) {
    QAction* action = menu.addAction(LangText(text));
    action->setData(id);
  }
  // exec blocks until the menu closes and returns null when it is dismissed without a choice.
  QAction* chosen = menu.exec(event->globalPos());
  if (!chosen) return;
  // Posted, not sent, so this handler and its stack-held menu are finished before the command
  // runs.
  if (chosen->data().toInt() == kMenuFindFiles) PostMessage(m_hMain, lunoq::ui::kWmCommand, kMenuFindFiles, 0);
  else OnMenuCommand(chosen->data().toInt());
}

void CDlgTop::OnMinimize() {
  if (parentWidget()) window()->showMinimized();
}

void CDlgTop::OnCancel() {
  if (parentWidget() && m_pActions) m_pActions->CloseMain();
}

// OnRestore passes true when it shrinks the window and false when it fills the work area, so the
// "max" picture belongs to the smaller window.
void CDlgTop::SetRepositionPicture(bool maximised) {
  LoadPictures(
      kIdRestore, AppThemeFolder(),
      maximised ? QStringLiteral("top_tag_btn_reposition_max") : QStringLiteral("top_tag_btn_reposition_normal"));
  PlaceCaptionButtons();
}

// The button's name says what a click does (the pictures keep their own
// rule): "Maximize" while the window is narrower than the work area.
void CDlgTop::NameRestoreButton() {
  if (!Button(kIdRestore) || !parentWidget()) return;
  RECT work{};
  GetWorkArea(&work);
  // The same width test as in OnRestore, so the tooltip matches what the click will do. A window
  // exactly as wide as the work area gets 10207.
  Button(kIdRestore)->setToolTip(LangText(window()->width() < work.right - work.left ? 10206 : 10207));
}

// The width alone decides, with no stored state: a narrower window grows to the work area, any
// other shrinks to three quarters of it.
void CDlgTop::OnRestore() {
  if (!parentWidget()) return;
  QWidget* main = window();
  RECT work{};
  GetWorkArea(&work);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  if (main->width() < workWidth) {
    SetRepositionPicture(false);
    main->setGeometry(work.left, work.top, workWidth, workHeight);
  } else {
    SetRepositionPicture(true);
    // A work area of 1920 x 1040 at 0,0 gives 1440 x 780, centred at 240,130.
    const int w = workWidth * 3 / 4, h = workHeight * 3 / 4;
    main->setGeometry(0, 0, w, h);
    main->move(work.left + (workWidth - w) / 2, work.top + (workHeight - h) / 2);
  }
  update();
}

void CDlgTop::PlaceCaptionButtons() {
  CCxButton* file = Button(kIdFile);
  if (!file) return;
  const int R = width(), B = height();
  // Runs from the right edge leftwards in steps of 20: on a bar 800 wide, exit is at 778, restore
  // at 758, minimize at 738 and About at 718.
  int x = R - 4 - kCaptionButton;
  for (int id : {kIdExit, kIdRestore, kIdMinimize, kIdAbout}) {
    Button(id)->setGeometry(x, 5, kCaptionButton, kCaptionButton);
    x -= kCaptionButton + 2;
  }
  // Only the top corners are rounded: the region reaches 6 px below the bar.
  setMask(RoundRectRegion(0, 0, R + 1, B + 6, 6, 6));
  update();
}

void CDlgTop::ArrangeTabs() {
  CCxButton* file = Button(kIdFile);
  if (!file) return;
  const int w = file->width();
  // Centres four tabs of the file tab's width with three gaps. On a bar narrower than the row x
  // turns negative and the row overhangs both ends.
  int x = (width() - 4 * w - 3 * kTabGap) / 2;
  // A hidden file tab still takes its place.
  for (int id : {kIdFile, kIdVideo, kIdLog, kIdSettings}) {
    MoveWindowTo(x, 2, Button(id));
    x += w + kTabGap;
  }
}

void CDlgTop::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!Button(kIdMinimize) || width() <= 0 || height() <= 0) return;
  PlaceCaptionButtons();
  ArrangeTabs();
  NameRestoreButton();
}

void CDlgTop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnPaint(&painter);
}

void CDlgTop::OnPaint(QPainter* painter) {
  const QRect client = rect();
  if (ThemePaths().GetUIStyle() == 2) FillRectFast(painter, client, RGB(30, 144, 255));
  else GradientFillV(painter, client, RGB(225, 225, 225), RGB(177, 177, 177));
  // The height test also guards the division below.
  if (IsLogoLoaded() && m_pLogo->GetHeight() > 0) {
    const int h = client.height();
    // Scales the logo to the bar's height and keeps its proportions: 200 x 50 on a bar 40 high is
    // drawn 160 wide. Multiplying first keeps the integer division from losing the ratio.
    const int w = m_pLogo->GetWidth() * h / m_pLogo->GetHeight();
    m_pLogo->Draw(painter, QRect(0, 0, w, h));
  }
  DrawLine(painter, QPoint(0, client.bottom()), QPoint(client.right() + 1, client.bottom()), RGB(112, 112, 112));
}

void CDlgTop::mousePressEvent(QMouseEvent* event) {
  QWidget* main = parentWidget() ? window() : nullptr;
  QScreen* screen = QGuiApplication::primaryScreen();
  const int fullWidth = screen ? screen->availableGeometry().width() : 0;
  // A window as wide as the screen's available area cannot be dragged; without a screen the width
  // is 0 and no drag starts.
  if (main && event->button() == Qt::LeftButton && main->width() < fullWidth) {
    // The platform moves the window where it can; elsewhere the bar drags it.
    QWindow* handle = main->windowHandle();
    if (!(handle && handle->startSystemMove())) {
      m_bDragging = true;
      m_dragStart = event->globalPosition().toPoint();
      m_windowStart = main->pos();
    }
  }
  QWidget::mousePressEvent(event);
}

void CDlgTop::mouseMoveEvent(QMouseEvent* event) {
  if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
    // Worked out from the positions at the press, not from the last move, so rounding or skipped
    // events cannot add up. Window at 100,100, press at 300,110, pointer now at 350,130: the
    // window goes to 150,120.
    window()->move(m_windowStart + event->globalPosition().toPoint() - m_dragStart);
  } else {
    // A drag ends here, at the first move without the left button.
    m_bDragging = false;
  }
  QWidget::mouseMoveEvent(event);
}

void CDlgTop::mouseDoubleClickEvent(QMouseEvent* event) {
  // The first press of the double click may have begun a drag; left on, the next move would pull
  // the resized window back to its old place.
  m_bDragging = false;
  OnRestore();
  QWidget::mouseDoubleClickEvent(event);
}

void CDlgTop::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    OnCancel();
    return;
  }
  // Returning without the base call leaves the event accepted, so Enter does not travel on to the
  // parent.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;  // OnOK: nothing
  QWidget::keyPressEvent(event);
}
